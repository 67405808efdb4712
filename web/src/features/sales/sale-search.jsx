// Finding what is sold: the mode and category chips, the search field that a
// barcode scanner types into, and the pick list.
import { useEffect, useMemo, useRef } from 'react';
import { ChoiceChips } from '../../components/choice.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { format_number } from '../../lib/format.js';
import { item_category_labels, unit_labels } from '../../lib/lists.js';
import { use_debounced } from '../../lib/use-debounced.js';
import { pick_list, search_path } from './sale-cart.js';

const kModes = [
  { value: 'item', label: 'إكسسوارات / عطور / ساعات' },
  { value: 'phone', label: 'موبايل' },
];
const kCategories = ['accessory', 'perfume', 'watch', 'other'].map((c) => ({ value: c, label: item_category_labels[c] }));

function ItemPick({ item, onPick }) {
  return (
    <button type="button" className="pick" disabled={Number(item.quantity) <= 0} onClick={() => onPick('item', item)}>
      {item.name}{' '}
      <span className="muted">
        {`(${item_category_labels[item.category] ?? item.category} · متوفر ${format_number(item.quantity)} ${unit_labels[item.unit] ?? ''})`}
      </span>
    </button>
  );
}

function PhonePick({ phone, onPick }) {
  return (
    <button type="button" className="pick" onClick={() => onPick('phone', phone)}>
      {`${phone.brand} ${phone.model} `}
      <bdi dir="ltr" className="muted">
        {phone.imei}
      </bdi>{' '}
      <span className="muted">
        {`(${phone.condition === 'used' ? 'مستعمل' : 'جديد'} · ${format_number(phone.price_min)}–${format_number(phone.price_max)})`}
      </span>
    </button>
  );
}

export function SaleSearch({ mode, onMode, category, onCategory, text, onText, cart, error, onPick }) {
  const input = useRef(null);
  const settled = use_debounced(text, 250);
  const found = use_load(() => api_get(search_path(mode, settled)).then((rows) => ({ mode, rows })), [mode, settled]);
  // An answer of the other mode, still there while the new one loads, is
  // never offered. The empty search answers the whole stock: filtered once
  // per answer, not on every render of the form.
  const picks = useMemo(
    () => (found.data?.mode === mode ? pick_list(found.data.rows, { mode, category, cart }) : []),
    [found.data, mode, category, cart],
  );

  useEffect(() => {
    input.current?.focus();
  }, []);

  async function enter(e) {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    const typed = text.trim();
    if (!typed) return;
    let rows;
    try {
      rows = await api_get(search_path(mode, typed));
    } catch {
      return;
    }
    const matches = pick_list(rows, { mode, cart, for_enter: true });
    if (matches.length === 1) onPick(mode, matches[0]);
  }

  return (
    <>
      <ChoiceChips value={mode} onChange={onMode} options={kModes} />
      {mode === 'item' ? <ChoiceChips value={category} onChange={onCategory} options={kCategories} clearable /> : null}
      <Field
        label={mode === 'item' ? 'ابحث عن الصنف أو امسح الباركود' : 'ابحث بالـ IMEI أو الموديل'}
        error={field_error(error, 'اختر صنفًا', 'هذا الجهاز مباع', 'الصنف غير موجود', 'الجهاز غير موجود', 'أضف ما تبيعه')}
      >
        <input
          ref={input}
          name="sale_search"
          className="scan-input"
          autoComplete="off"
          dir="auto"
          value={text}
          onChange={(e) => onText(e.target.value)}
          onKeyDown={enter}
        />
      </Field>
      {picks.length > 0 ? (
        <div className="pick-list">
          {picks.map((row) =>
            mode === 'phone' ? (
              <PhonePick key={row.id} phone={row} onPick={onPick} />
            ) : (
              <ItemPick key={row.id} item={row} onPick={onPick} />
            ),
          )}
        </div>
      ) : null}
    </>
  );
}

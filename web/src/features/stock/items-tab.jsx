// The stock items: category cards, search, the item table and its dialogs.
import { memo, useCallback, useState } from 'react';
import { ChunkedTable } from '../../components/chunked-table.jsx';
import { Card, EmptyNote, LoadingNote } from '../../components/notes.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { format_money, format_number } from '../../lib/format.js';
import { item_category_labels, unit_labels } from '../../lib/lists.js';
import { user_can } from '../../lib/perms.js';
import { use_session } from '../../lib/session.js';
import { CountForm } from './count-form.jsx';
import { EditItemForm } from './edit-item-form.jsx';
import { NewItemForm } from './new-item-form.jsx';
import { ReceiveForm } from './receive-form.jsx';
import { CATEGORY_FILTERS, category_totals } from './stock-totals.js';

const ItemRow = memo(function ItemRow({ item, manage, onOpen }) {
  const active = item.active === 1 || item.active === true;
  const cls = !active ? 'voided' : Number(item.quantity) === 0 ? 'late' : undefined;
  return (
    <tr className={cls}>
      <td>{item.name}</td>
      <td>{item_category_labels[item.category] ?? item.category}</td>
      <td className="num">{`${format_number(item.quantity)} ${unit_labels[item.unit] ?? ''}`}</td>
      <td className="num">{format_money(item.unit_cost)}</td>
      <td className="num">{Number(item.sale_price) ? format_money(item.sale_price) : '—'}</td>
      <td className="num">{format_money(item.value)}</td>
      <td className="row-actions">
        <button type="button" className="small ghost" onClick={() => onOpen('receive', item)}>
          استلام بضاعة
        </button>
        {manage ? (
          <>
            <button type="button" className="small ghost" onClick={() => onOpen('count', item)}>
              جرد/تسوية
            </button>
            <button type="button" className="small ghost" onClick={() => onOpen('edit', item)}>
              تعديل
            </button>
          </>
        ) : null}
      </td>
    </tr>
  );
});

// A few screens of rows per part: opening the tab lays out only the first.
const kItemsPart = 100;

function ItemsHead({ manage }) {
  return (
    <>
      <colgroup>
        <col />
        <col className="w-kind" />
        <col className="w-count" />
        <col className="w-money" />
        <col className="w-money" />
        <col className="w-money" />
        <col className={manage ? 'w-actions-3' : 'w-actions-1'} />
      </colgroup>
      <thead>
        <tr>
          <th>الصنف</th>
          <th>النوع</th>
          <th>الكمية</th>
          <th>كلفة الوحدة</th>
          <th>سعر البيع</th>
          <th>القيمة</th>
          <th aria-label="إجراءات" />
        </tr>
      </thead>
    </>
  );
}

function CategoryCards({ all, filter, onFilter }) {
  return (
    <div className="stats category-cards">
      {CATEGORY_FILTERS.map((c) => {
        const t = category_totals(all, c.value);
        return (
          <button
            key={c.value || 'all'}
            type="button"
            className={filter === c.value ? 'stat stat-link stat-on' : 'stat stat-link'}
            aria-pressed={filter === c.value}
            onClick={() => onFilter(c.value)}
          >
            <strong>{c.label}</strong>
            <span className="stat-value">{`${format_number(t.n)} صنف`}</span>
            <span className="small muted num">{`شراء ${format_money(t.buy)}`}</span>
            <span className="small muted num">{`بيع ${format_money(t.sell)}`}</span>
          </button>
        );
      })}
    </div>
  );
}

export function ItemsTab() {
  const { user } = use_session();
  const manage = user_can(user, 'stock.manage');
  const [filter, set_filter] = useState('');
  const [text, set_text] = useState('');
  const [dialog, set_dialog] = useState(null);
  const all = use_load(() => api_get('/api/items'));
  const list = use_load(
    () => api_get(`/api/items?category=${filter}&q=${encodeURIComponent(text)}`),
    [filter, text],
  );
  const rows = list.data;
  const shown = category_totals(rows);
  const close = () => set_dialog(null);
  const open = useCallback((kind, item) => set_dialog({ kind, item }), []);

  return (
    <>
      <CategoryCards all={all.data} filter={filter} onFilter={set_filter} />
      <Card>
        <div className="toolbar">
          <input
            type="search"
            className="search"
            aria-label="ابحث باسم الصنف"
            placeholder="ابحث باسم الصنف…"
            value={text}
            onChange={(e) => set_text(e.target.value)}
          />
          <button type="button" className="primary" onClick={() => set_dialog({ kind: 'new' })}>
            + صنف جديد
          </button>
        </div>
        {rows === undefined ? (
          <LoadingNote error={list.error} />
        ) : rows.length === 0 ? (
          <EmptyNote text="لا توجد أصناف بعد — أضف الأصناف مع العدد الفعلي الموجود في المحل" />
        ) : (
          <>
            <ChunkedTable
              rows={rows}
              className="list items-table"
              head={<ItemsHead manage={manage} />}
              size={kItemsPart}
              row={(item) => <ItemRow key={item.id} item={item} manage={manage} onOpen={open} />}
            />
            <p className="muted small num shown-totals">
              {`الظاهر: مجموع الشراء ${format_money(shown.buy)} · مجموع البيع ${format_money(shown.sell)} · الربح المتوقع ${format_money(shown.sell - shown.buy)}`}
            </p>
          </>
        )}
      </Card>
      {dialog?.kind === 'new' ? <NewItemForm onClose={close} /> : null}
      {dialog?.kind === 'receive' ? <ReceiveForm item={dialog.item} onClose={close} /> : null}
      {dialog?.kind === 'count' ? <CountForm item={dialog.item} onClose={close} /> : null}
      {dialog?.kind === 'edit' ? <EditItemForm item={dialog.item} onClose={close} /> : null}
    </>
  );
}

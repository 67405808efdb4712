// The side bar's search over customers, phones and items: Ctrl+K or "/" to
// focus, arrows and Enter to open a hit.
import { Search } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { api_get } from '../../lib/api.js';
import { format_number } from '../../lib/format.js';
import { item_category_labels } from '../../lib/lists.js';
import { use_debounced } from '../../lib/use-debounced.js';

const kPerGroup = 5;
const kLtrIsolate = '\u2066';
const kPopIsolate = '\u2069';

// The lowest and highest price, kept left to right inside Arabic text, so the
// range reads "120,000–150,000" and never loses a side.
function price_range(phone) {
  return `${kLtrIsolate}${format_number(phone.price_min)}–${format_number(phone.price_max)}${kPopIsolate}`;
}

function list_or_empty(promise) {
  return promise.then((rows) => (Array.isArray(rows) ? rows : []), () => []);
}

export function search_hits(customers, phones, items) {
  return [
    ...customers.slice(0, kPerGroup).map((c) => ({
      group: 'العملاء',
      label: c.name,
      detail: `${c.phone || ''} · ${c.debts ?? 0} دين`,
      target: `#/customers/${c.id}`,
    })),
    ...phones.slice(0, kPerGroup).map((p) => ({
      group: 'الموبايلات',
      label: `${p.brand} ${p.model}`,
      detail: `${p.imei} · ${p.status === 'sold' ? 'مباع' : price_range(p)}`,
      target: `#/stock/phones/${encodeURIComponent(p.imei)}`,
    })),
    ...items.slice(0, kPerGroup).map((i) => ({
      group: 'الأصناف',
      label: i.name,
      detail: `${item_category_labels[i.category] ?? i.category} · متوفر ${format_number(i.quantity)}`,
      target: '#/stock',
    })),
  ];
}

function typing_in_text(target) {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target.tagName === 'TEXTAREA') return true;
  return target.tagName === 'INPUT';
}

export function QuickSearch() {
  const input = useRef(null);
  const [text, set_text] = useState('');
  const [hits, set_hits] = useState([]);
  const [active, set_active] = useState(0);
  const [open, set_open] = useState(false);
  const close_timer = useRef(0);
  const settled = use_debounced(text, 200);
  const query = settled.trim();

  useEffect(() => {
    const on_key = (e) => {
      const ctrl_k = e.ctrlKey && (e.key === 'k' || e.key === 'K');
      if (ctrl_k || (e.key === '/' && !typing_in_text(e.target))) {
        e.preventDefault();
        input.current?.focus();
        input.current?.select();
      }
    };
    window.addEventListener('keydown', on_key);
    return () => window.removeEventListener('keydown', on_key);
  }, []);

  useEffect(() => {
    if (query.length < 2) {
      set_hits([]);
      return undefined;
    }
    let current = true;
    const q = encodeURIComponent(query);
    Promise.all([
      list_or_empty(api_get(`/api/customers?q=${q}`)),
      list_or_empty(api_get(`/api/phones?status=all&q=${q}`)),
      list_or_empty(api_get(`/api/items?q=${q}`)),
    ]).then(([customers, phones, items]) => {
      if (!current) return;
      set_hits(search_hits(customers, phones, items));
      set_active(0);
    });
    return () => {
      current = false;
    };
  }, [query]);

  useEffect(() => () => clearTimeout(close_timer.current), []);

  function open_hit(hit) {
    window.location.hash = hit.target;
    set_text('');
    set_open(false);
    input.current?.blur();
  }

  function on_key(e) {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      set_active((i) => Math.min(i + 1, Math.max(hits.length - 1, 0)));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      set_active((i) => Math.max(i - 1, 0));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (hits[active]) open_hit(hits[active]);
    } else if (e.key === 'Escape') {
      set_text('');
      set_open(false);
      input.current?.blur();
    }
  }

  const shown = open && text.trim().length >= 2;
  return (
    <div className="quick-search">
      <span className="quick-search-box">
        <Search size={18} aria-hidden="true" />
        <input
          ref={input}
          type="search"
          value={text}
          placeholder="بحث سريع (Ctrl+K)"
          aria-label="بحث عن عميل أو موبايل أو صنف"
          role="combobox"
          aria-expanded={shown}
          aria-controls="quick-search-list"
          aria-activedescendant={shown && hits[active] ? `quick-hit-${active}` : undefined}
          autoComplete="off"
          onChange={(e) => {
            set_text(e.target.value);
            set_open(true);
          }}
          onFocus={() => {
            clearTimeout(close_timer.current);
            set_open(true);
          }}
          onBlur={() => {
            close_timer.current = setTimeout(() => set_open(false), 150);
          }}
          onKeyDown={on_key}
        />
      </span>
      {shown ? (
        <ul className="suggestions" id="quick-search-list" role="listbox">
          {hits.length === 0 ? (
            <li className="empty">لا توجد نتائج</li>
          ) : (
            hits.map((hit, i) => (
              <li
                key={`${hit.group}-${i}`}
                id={`quick-hit-${i}`}
                role="option"
                aria-selected={i === active}
                className={i === active ? 'suggestion on' : 'suggestion'}
                onMouseEnter={() => set_active(i)}
                onMouseDown={(e) => {
                  e.preventDefault();
                  open_hit(hit);
                }}
              >
                <span className="small">{hit.group}</span>
                <strong>{hit.label}</strong>
                <span dir="auto">{hit.detail}</span>
              </li>
            ))
          )}
        </ul>
      ) : null}
    </div>
  );
}

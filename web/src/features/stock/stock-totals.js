// The category filters of the items tab and the figures over a list.
import { item_category_labels } from '../../lib/lists.js';

export const CATEGORY_FILTERS = [
  { value: '', label: 'الكل' },
  ...Object.entries(item_category_labels).map(([value, label]) => ({ value, label })),
];

const is_active = (row) => row.active === 1 || row.active === true;

// Count, buying value and selling value of the active rows (of one category
// when given).
export function category_totals(rows, category = '') {
  let n = 0;
  let buy = 0;
  let sell = 0;
  for (const row of rows || []) {
    if (!is_active(row) || (category && row.category !== category)) continue;
    n += 1;
    buy += Number(row.value) || 0;
    sell += (Number(row.quantity) || 0) * (Number(row.sale_price) || 0);
  }
  return { n, buy, sell };
}

export function in_stock_totals(phones) {
  const rows = (phones || []).filter((p) => p.status === 'in_stock');
  const cost = rows.reduce((s, p) => s + (Number(p.cost) || 0), 0);
  const price = rows.reduce((s, p) => s + (Number(p.price_max) || 0), 0);
  return { count: rows.length, cost, price, profit: price - cost };
}

export const as_amount = (value) => (value === '' || value === null || value === undefined ? 0 : Number(value));

// A save refused because another computer saved first (409) reloads the
// lists, so reopening the record shows that save.
export function reload_when_overtaken(bump) {
  return (err) => {
    if (err?.status === 409) bump();
    throw err;
  };
}

// The sale being entered: its lines, what they come to and the invoice body
// the server takes. Pure functions of the form's state.

export const kPickListSize = 12;

const as_number = (value) => (value === '' || value === null || value === undefined ? 0 : Number(value));

export function line_key(kind, row) {
  return `${kind === 'phone' ? 'p' : 'i'}${row.id}`;
}

export function line_name(line) {
  return line.kind === 'phone' ? `${line.row.brand} ${line.row.model}` : line.row.name;
}

// One line per item or phone: a second pick raises the quantity instead.
export function add_to_cart(cart, kind, row) {
  const key = line_key(kind, row);
  if (cart.some((l) => l.key === key)) {
    return cart.map((l) => (l.key === key ? { ...l, quantity: as_number(l.quantity) + 1 } : l));
  }
  const start = kind === 'phone' ? row.price_max : row.sale_price;
  const price = start ? Number(start) : '';
  return [...cart, { key, kind, row, quantity: 1, price, bottle: '' }];
}

export function line_quantity(line) {
  return line.kind === 'phone' ? 1 : as_number(line.quantity);
}

export function line_total(line) {
  return line_quantity(line) * as_number(line.price);
}

export function line_cost(line, boxes) {
  if (line.kind === 'phone') return as_number(line.row.cost);
  const bottle = line.bottle ? (boxes || []).find((b) => String(b.id) === String(line.bottle)) : null;
  return as_number(line.row.unit_cost) * line_quantity(line) + (bottle ? as_number(bottle.unit_cost) : 0);
}

export function sale_totals(cart, boxes) {
  const total = cart.reduce((sum, l) => sum + line_total(l), 0);
  const cost = cart.reduce((sum, l) => sum + line_cost(l, boxes), 0);
  return { total, profit: total - cost };
}

// Every line priced (0 counts, empty does not) and with something to sell.
export function sale_ready(cart) {
  return cart.length > 0 && cart.every((l) => l.price !== '' && l.price !== null && line_quantity(l) > 0);
}

export function out_of_range(line) {
  if (line.kind !== 'phone' || line.price === '' || line.price === null) return false;
  const price = Number(line.price);
  return price < as_number(line.row.price_min) || price > as_number(line.row.price_max);
}

// What the pick list offers of a search answer. `for_enter` is the stricter
// filter of a scanned code: every category, and only what is in stock.
export function pick_list(rows, { mode, category, cart, for_enter = false }) {
  if (!Array.isArray(rows)) return [];
  const in_cart = new Set(cart.map((l) => l.key));
  const kept =
    mode === 'phone'
      ? rows.filter((p) => !in_cart.has(line_key('phone', p)))
      : rows.filter(
          (i) =>
            (i.active === 1 || i.active === true) &&
            i.category !== 'box' &&
            (for_enter ? Number(i.quantity) > 0 : !category || i.category === category),
        );
  return kept.slice(0, kPickListSize);
}

export function search_path(mode, text) {
  const q = encodeURIComponent(text);
  return mode === 'phone' ? `/api/phones?status=in_stock&q=${q}` : `/api/items?q=${q}`;
}

export function invoice_body({ cart, payment, seller, note, credit }) {
  const body = {
    lines: cart.map((l) => ({
      item_id: l.kind === 'item' ? l.row.id : null,
      phone_id: l.kind === 'phone' ? l.row.id : null,
      quantity: line_quantity(l),
      unit_price: as_number(l.price),
      components: l.kind === 'item' && l.row.category === 'perfume' && l.bottle ? [{ item_id: Number(l.bottle), quantity: 1 }] : [],
    })),
    payment,
    seller_id: seller ? Number(seller) : null,
    note,
    paid_now: 0,
  };
  if (payment === 'credit' && credit) Object.assign(body, credit);
  return body;
}

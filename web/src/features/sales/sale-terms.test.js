import { describe, expect, it } from 'vitest';
import { credit_check, credit_defaults, credit_fields, sale_plan_terms, sale_preview_plan } from './credit-state.js';
import { add_to_cart, invoice_body, pick_list, sale_ready, sale_totals } from './sale-cart.js';
import { day_totals } from './day-sales-card.jsx';
import { excess_amount, left_to_return } from './return-dialog.jsx';

const cover = { id: 7, name: 'كفر', category: 'accessory', unit: 'piece', quantity: 3, unit_cost: 1000, sale_price: 2500, active: 1 };
const perfume = { id: 8, name: 'عطر', category: 'perfume', unit: 'ml', quantity: 500, unit_cost: 100, sale_price: 0, active: 1 };
const phone = { id: 3, brand: 'LG', model: 'K', imei: '35', cost: 90000, price_min: 100000, price_max: 0 };

describe('cart', () => {
  it('keeps one line per item and starts a price only from a price that is set', () => {
    let cart = add_to_cart([], 'item', cover);
    cart = add_to_cart(cart, 'item', cover);
    cart = add_to_cart(cart, 'item', perfume);
    cart = add_to_cart(cart, 'phone', phone);
    expect(cart.map((l) => [l.key, l.quantity, l.price])).toEqual([['i7', 2, 2500], ['i8', 1, ''], ['p3', 1, '']]);
    expect(sale_ready(cart)).toBe(false);
    cart = cart.map((l) => ({ ...l, price: l.price === '' ? 0 : l.price }));
    expect(sale_ready(cart)).toBe(true);
    expect(sale_ready([{ ...cart[0], quantity: '' }])).toBe(false);
  });

  it('counts a phone as one and the chosen bottle into the cost', () => {
    const boxes = [{ id: 9, unit_cost: 750, active: 1 }];
    const cart = [
      { key: 'i8', kind: 'item', row: perfume, quantity: 50, price: 300, bottle: '9' },
      { key: 'p3', kind: 'phone', row: phone, quantity: 4, price: 120000, bottle: '' },
    ];
    expect(sale_totals(cart, boxes)).toEqual({ total: 15000 + 120000, profit: 135000 - (5000 + 750 + 90000) });
    // A bottle that is not in the loaded list costs nothing.
    expect(sale_totals(cart, []).profit).toBe(135000 - (5000 + 90000));
    expect(invoice_body({ cart, payment: 'cash', seller: '', note: '' }).lines).toEqual([
      { item_id: 8, phone_id: null, quantity: 50, unit_price: 300, components: [{ item_id: 9, quantity: 1 }] },
      { item_id: null, phone_id: 3, quantity: 1, unit_price: 120000, components: [] },
    ]);
  });

  it.each([
    ['a scanned code takes only what is in stock, of any category', { for_enter: true, category: 'perfume' }, [7, 8]],
    ['the list keeps the chosen category', { category: 'perfume' }, [8, 10]],
    ['the list shows what is out of stock', {}, [7, 8, 10]],
  ])('%s', (_, options, ids) => {
    const rows = [cover, perfume, { ...cover, id: 10, category: 'perfume', quantity: 0 }, { ...cover, id: 11, active: 0 }, { ...cover, id: 12, category: 'box' }];
    expect(pick_list(rows, { mode: 'item', cart: [], ...options }).map((r) => r.id)).toEqual(ids);
  });
});

describe('credit fields', () => {
  const base = { ...credit_defaults(), first: '2027-03' };

  it.each([
    ['a customer chosen, debts still loading', { customer: { id: 4 }, target: 'pending' }, { customer_id: 4, new_customer: null, add_to_debt_id: null, new_debt: null, paid_now: 0 }],
    ['an addition onto an open debt', { customer: { id: 4 }, target: '12', paid_now: 5000 }, { customer_id: 4, add_to_debt_id: 12, new_debt: null, paid_now: 5000 }],
    ['a new customer on an open account', { newCustomer: { name: 'سجى', phone: '0780' }, plan: 'open' }, {
      customer_id: null, new_customer: { name: 'سجى', phone: '0780' }, add_to_debt_id: null, paid_now: 0,
      new_debt: { down_payment: 0, giver_id: 2, plan: 'open', due_date: null },
    }],
  ])('%s', (_, state, fields) => {
    expect(credit_fields({ ...base, ...state }, '2')).toMatchObject(fields);
  });

  it('takes March as month 3 of its year, and previews only a plan with a total and an instalment', () => {
    expect(sale_plan_terms({ ...base, monthly: '' })).toEqual({ plan: 'installments', monthly: 0, alert_day: 25, due_day: 27, first_year: 2027, first_month: 3 });
    expect(sale_preview_plan({ ...base, monthly: '' }, 5000)).toBeNull();
    expect(sale_preview_plan({ ...base, monthly: 1000 }, 0)).toBeNull();
    expect(sale_preview_plan({ ...base, monthly: 1000, plan: 'open' }, 5000)).toBeNull();
    expect(sale_preview_plan({ ...base, monthly: 1000, down_payment: '' }, 5000)).toMatchObject({ total: 5000, down_payment: 0, monthly: 1000 });
  });

  it('asks for a customer before sending', () => {
    expect(credit_check(base)).toBe('اختر الزبون للبيع بالآجل');
    expect(credit_check({ ...base, newCustomer: { name: '  ', phone: '' } })).toBe('اختر الزبون للبيع بالآجل');
    expect(credit_check({ ...base, customer: { id: 1 } })).toBeNull();
  });
});

describe('day and return figures', () => {
  it('counts returned amounts out of the day, net of their cost', () => {
    const rows = [
      { total: 10000, profit: 4000, returned_amount: 0, returned_cost: 0 },
      { total: 9000, profit: 3000, returned_amount: 3000, returned_cost: 2000 },
    ];
    expect(day_totals(rows)).toEqual({ total: 16000, profit: 6000 });
  });

  it.each([
    [{ excess_needed: 3000, given_back: null }, 3000],
    [{ excess_needed: null, given_back: { amount: 3000, source: 'cash' } }, 3000],
    [{ excess_needed: null, given_back: null }, 0],
  ])('takes the excess from %o as %s', (preview, amount) => {
    expect(excess_amount(preview)).toBe(amount);
  });

  it('leaves what earlier returns did not take', () => {
    expect(left_to_return({ quantity: 5, returned_quantity: 2 })).toBe(3);
    expect(left_to_return({ quantity: 1 })).toBe(1);
  });
});

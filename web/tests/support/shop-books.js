// Shop data made through the server's own routes, and the few changes only
// another tool could make (an old mark, a past lock), written with sqlite3
// into the running server's database.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { call } from './browser.js';

export function sql(server, statement) {
  return execFileSync('sqlite3', [path.join(server.data_dir, 'dremo.db'), statement], { encoding: 'utf8' }).trim();
}

async function ok(server, token, method, route, body) {
  const answer = await call(server, method, route, body, token);
  if (answer.status !== 200) throw new Error(`${method} ${route}: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
}

export const add_person = (server, token, name) => ok(server, token, 'POST', '/api/people', { name });

export const add_item = (server, token, { name, quantity, unit_cost, sale_price = 0, category = 'accessory' }) =>
  ok(server, token, 'POST', '/api/items', { category, name, unit: 'piece', quantity, unit_cost, sale_price });

export const add_phone = (server, token, { imei, cost, price_min, price_max, brand = 'Samsung', model = 'A15' }) =>
  ok(server, token, 'POST', '/api/phones', {
    imei, brand, model, specs: '', condition: 'new', cost, price_min, price_max,
    seller_name: '', seller_phone: '', opening: false,
  });

export const cash_sale = (server, token, item_id, quantity, unit_price) =>
  ok(server, token, 'POST', '/api/sales/invoice', {
    lines: [{ item_id, phone_id: null, quantity, unit_price, components: [] }],
    payment: 'cash', seller_id: null, note: '',
  });

export const open_debt = (server, token, { name, total, down_payment = 0 }) =>
  ok(server, token, 'POST', '/api/debts', {
    customer_id: null, new_customer: { name, phone: '07701234567' }, kind: 'موبايل', description: '',
    total, down_payment, plan: 'open', due_date: null, giver_id: null, notes: '', opening: false, paid_before: 0,
  });

export const add_expense = (server, token, category, amount, note = '') =>
  ok(server, token, 'POST', '/api/expenses', { category, amount, note });

export const add_withdrawal = (server, token, person_id, amount, note = '') =>
  ok(server, token, 'POST', '/api/withdrawals', { person_id, amount, note });

export const dashboard = (server, token) => ok(server, token, 'GET', '/api/dashboard');

// The day of the page's own clock, as the screens write it.
export function page_today(page) {
  return page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
}

// Holds the requests to `pattern` until release() is called (after the first
// has arrived); later requests pass at once.
export async function hold_requests(page, pattern) {
  const waiting = [];
  let released = false;
  await page.route(pattern, async (route) => {
    if (!released) await new Promise((r) => waiting.push(r));
    await route.continue();
  });
  return {
    async release() {
      while (!waiting.length) await new Promise((r) => setTimeout(r, 20));
      released = true;
      while (waiting.length) waiting.shift()();
    },
  };
}

// Customers and debts made through the API for the debt screens' tests.
import { expect } from 'vitest';
import { call } from './browser.js';

export async function ok(server, token, method, route, body) {
  const answer = await call(server, method, route, body, token);
  if (answer.status !== 200) throw new Error(`${method} ${route}: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
}

export function customer(server, token, name, phone = '') {
  return ok(server, token, 'POST', '/api/customers', { name, phone, notes: '' });
}

// The year and month `n` months from today's (negative: in the past).
export function month_from_now(n) {
  const now = new Date();
  const d = new Date(now.getFullYear(), now.getMonth() + n, 1);
  return { first_year: d.getFullYear(), first_month: d.getMonth() + 1 };
}

// A debt paid in instalments from `from` months from now. A debt meant to be
// late is due on the 1st (`due_day: 1`): then this month's instalment is due
// already, whatever day of the month the tests run on.
export function instalment_debt(
  server,
  token,
  customer_id,
  { total, down_payment = 0, monthly, from = 1, kind = 'موبايل', description = '', alert_day = 25, due_day = 27 },
) {
  return ok(server, token, 'POST', '/api/debts', {
    customer_id,
    kind,
    description,
    total,
    down_payment,
    plan: 'installments',
    monthly,
    alert_day,
    due_day,
    ...month_from_now(from),
  });
}

export function open_debt(server, token, customer_id, { total, down_payment = 0, kind = 'عطور', description = '', due_date = null }) {
  return ok(server, token, 'POST', '/api/debts', { customer_id, kind, description, total, down_payment, plan: 'open', due_date });
}

export function pay(server, token, debt_id, amount) {
  return ok(server, token, 'POST', `/api/debts/${debt_id}/payments`, { amount, source: 'cash', received_by: null, note: '' });
}

// Opens a hash route of the signed-in interface and waits for its title.
export async function open_screen(page, front, hash, title) {
  await page.goto(`${front.url}#/${hash}`);
  if (title) await page.getByRole('heading', { level: 2, name: title }).waitFor();
}

export function requests_to(sent, prefix, method = 'GET') {
  return sent.filter((r) => r.method === method && r.path.startsWith(prefix));
}

export async function expect_text(locator, text) {
  await expect.poll(() => locator.textContent()).toContain(text);
}

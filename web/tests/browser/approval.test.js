// The manager approval dialog: an employee voids a payment, a manager at the
// same computer lends the permission with their PIN, and the refused request
// runs again exactly once. Real routes on a real dremo-server.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  add_user,
  call,
  harness_dir,
  launch_browser,
  manager,
  open_page,
  record_api,
  set_pin,
  setup_shop,
  start_pages,
  start_server,
} from '../support/browser.js';

let server;
let front;
let browser;
let manager_token;
let employee;
let debt_id;

beforeAll(async () => {
  server = await start_server();
  manager_token = (await setup_shop(server)).token;
  employee = await add_user(server, manager_token, {
    username: 'sara', display_name: 'سارة', role: 'employee', password: 'green-window-river-7',
  });
  const customer = await call(server, 'POST', '/api/customers', { name: 'نور', phone: '' }, manager_token);
  const debt = await call(server, 'POST', '/api/debts', {
    customer_id: customer.body.id, total: 100000, kind: 'عطر', plan: 'open',
  }, manager_token);
  debt_id = debt.body.id;
  front = await start_pages(server, { root: harness_dir });
  browser = await launch_browser();
});

afterAll(async () => {
  await browser?.close();
  front?.server.close();
  await server?.close();
});

async function new_payment() {
  const paid = await call(server, 'POST', `/api/debts/${debt_id}/payments`, { amount: 1000 }, manager_token);
  expect(paid.status).toBe(200);
  return paid.body.payment.id;
}

async function voided(payment) {
  const detail = await call(server, 'GET', `/api/debts/${debt_id}`, undefined, manager_token);
  return detail.body.payments.find((p) => p.id === payment).voided;
}

async function open_void(payment, extra = '') {
  const opened = await open_page(browser, front.url, { token: employee.token });
  const sent = record_api(opened.page);
  await opened.page.goto(`${front.url}approval.html?payment=${payment}${extra}`);
  return { ...opened, sent };
}

const void_requests = (sent, payment) => sent.filter((r) => r.path === `/api/payments/${payment}/void`);

describe('Approval.dialog', () => {
  it('says that nobody can approve yet, and the refused action fails with its text', async () => {
    const payment = await new_payment();
    const { page, context, sent } = await open_void(payment);
    await page.getByRole('button', { name: 'إلغاء الدفعة' }).click();
    const dialog = page.getByRole('dialog', { name: 'موافقة المدير' });
    await dialog.getByText('لا يوجد مدير وضع رقمًا سريًا بعد. يضعه المدير من «حسابي»، ثم تُعاد العملية.').waitFor();
    expect(await dialog.locator('input[name=approval-pin]').count()).toBe(0);
    expect(await dialog.getByRole('button', { name: 'موافقة' }).isDisabled()).toBe(true);
    const refusal = await dialog.locator('p').first().textContent();
    expect(refusal).toContain('«إلغاء دفعة أو دين»');

    await dialog.getByRole('button', { name: 'إلغاء' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await page.locator('.form-error').textContent()).toBe(refusal);
    expect(void_requests(sent, payment)).toHaveLength(1);
    expect(await voided(payment)).toBe(0);
    await context.close();
  });

  it('takes a manager PIN, keeps the approver after a wrong one, and repeats once with the same key', async () => {
    await set_pin(server, manager_token, manager.password, '246813');
    const payment = await new_payment();
    const { page, context, sent } = await open_void(payment);
    const tokens = [];
    page.on('response', async (res) => {
      if (new URL(res.url()).pathname === '/api/approvals' && res.ok()) tokens.push((await res.json()).token);
    });
    await page.getByRole('button', { name: 'إلغاء الدفعة' }).click();
    const dialog = page.getByRole('dialog', { name: 'موافقة المدير' });
    const chip = dialog.getByRole('button', { name: manager.display_name });
    await chip.waitFor();
    await page.waitForFunction(() => document.querySelector('[aria-pressed=true]'));
    expect(await chip.getAttribute('aria-pressed')).toBe('true');

    const pin = dialog.locator('input[name=approval-pin]');
    expect(await page.evaluate(() => document.activeElement.name)).toBe('approval-pin');
    await page.keyboard.type('١٣٥z٧٩٠٨');
    expect(await pin.inputValue()).toBe('135790');
    await dialog.getByRole('button', { name: 'موافقة' }).click();
    await dialog.locator('.form-error').waitFor();
    expect(await dialog.locator('.form-error').textContent()).toMatch(/ غير صحيح$/);
    expect(await pin.inputValue()).toBe('');
    expect(await chip.getAttribute('aria-pressed')).toBe('true');

    await pin.click();
    await page.keyboard.type('٢٤٦٨١٣');
    await dialog.getByRole('button', { name: 'موافقة' }).click();
    await page.getByText('أُلغيت الدفعة').waitFor();
    expect(await dialog.count()).toBe(0);

    const voids = void_requests(sent, payment);
    expect(voids).toHaveLength(2);
    expect(voids[0].headers['x-approval']).toBeUndefined();
    expect(voids[1].headers['x-approval']).toBe(tokens[0]);
    expect(voids[1].headers['idempotency-key']).toBe(voids[0].headers['idempotency-key']);
    expect(voids[1].headers['idempotency-key']).toMatch(/^[0-9a-f]{32}$/);
    expect(await voided(payment)).toBe(1);
    await context.close();
  });

  it('lists two approvers, managers first, and waits for a choice', async () => {
    await add_user(server, manager_token, {
      username: 'omar', display_name: 'عمر', role: 'supervisor', password: 'amber-lake-pillow-58', pin: '358024',
    });
    const payment = await new_payment();
    const { page, context } = await open_void(payment);
    await page.getByRole('button', { name: 'إلغاء الدفعة' }).click();
    const dialog = page.getByRole('dialog', { name: 'موافقة المدير' });
    await dialog.getByRole('button', { name: 'عمر' }).waitFor();
    const chips = await dialog.locator('.chip').allTextContents();
    expect(chips).toEqual([manager.display_name, 'عمر']);
    expect(await dialog.locator('.chip-on').count()).toBe(0);
    await dialog.locator('input[name=approval-pin]').fill('358024');
    const confirm = dialog.getByRole('button', { name: 'موافقة' });
    expect(await confirm.isDisabled()).toBe(true);
    await dialog.getByRole('button', { name: 'عمر' }).click();
    await confirm.click();
    await page.getByText('أُلغيت الدفعة').waitFor();
    expect(await voided(payment)).toBe(1);
    await context.close();
  });

  it('closes only itself on Escape when it stands over another dialog', async () => {
    const payment = await new_payment();
    const { page, context, sent } = await open_void(payment, '&in_dialog=1');
    await page.getByRole('button', { name: 'تفاصيل الدفعة' }).click();
    const outer = page.getByRole('dialog', { name: 'الدفعة' });
    await outer.getByRole('button', { name: 'إلغاء الدفعة' }).click();
    const approval = page.getByRole('dialog', { name: 'موافقة المدير' });
    await approval.locator('input[name=approval-pin]').waitFor();
    // Once drawn, the dialog underneath is out of reach like the page.
    const outer_button = outer.getByRole('button', { name: 'إلغاء الدفعة' });
    const takes_focus = (locator) =>
      locator.evaluate((el) => {
        const before = document.activeElement;
        el.focus();
        const took = document.activeElement === el;
        before?.focus();
        return took;
      });
    await expect.poll(() => takes_focus(outer_button)).toBe(false);
    await page.keyboard.press('Escape');
    await approval.waitFor({ state: 'detached' });
    expect(await outer.isVisible()).toBe(true);
    await outer.locator('.form-error').waitFor();
    expect(void_requests(sent, payment)).toHaveLength(1);
    // The focus stays in the dialog underneath (on its error line), which
    // takes it again; the page behind it still does not.
    await page.waitForFunction(
      () => document.activeElement?.closest('[role=dialog]')?.querySelector('h3')?.textContent === 'الدفعة',
    );
    expect(await takes_focus(outer_button)).toBe(true);
    const page_button = page.getByRole('button', { name: 'تفاصيل الدفعة' });
    expect(await takes_focus(page_button)).toBe(false);
    await page.keyboard.press('Escape');
    await outer.waitFor({ state: 'detached' });
    expect(await takes_focus(page_button)).toBe(true);
    await context.close();
  });
});

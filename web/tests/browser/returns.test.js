// Returns from the day's sales in real Chromium against a real dremo-server:
// cash and credit returns with their previews, the excess choice, a manager's
// approval for a user who holds only `write`, and a lost answer sent again.
import { describe, expect, it } from 'vitest';
import { add_user, call, manager, set_pin } from '../support/browser.js';
import { add_customer, add_item, get, posts_to, shop_for_file } from '../support/shop-data.js';

async function sell(server, token, body) {
  const made = await call(server, 'POST', '/api/sales/invoice', { seller_id: null, note: '', paid_now: 0, ...body }, token);
  if (made.status !== 200) throw new Error(JSON.stringify(made.body));
  return made.body;
}

const line = (item, quantity, unit_price) => ({ item_id: item.id, phone_id: null, quantity, unit_price, components: [] });

const shop = shop_for_file(async (server, token) => {
  await set_pin(server, token, manager.password, '135792');
  const cover = await add_item(server, token, { name: 'كفر جلد', quantity: 40, unit_cost: 2000, sale_price: 5000 });
  const watch = await add_item(server, token, { name: 'ساعة رقمية', category: 'watch', quantity: 10, unit_cost: 30000, sale_price: 60000 });
  const ring = await add_item(server, token, { name: 'خاتم فضة', quantity: 10, unit_cost: 10000, sale_price: 40000 });
  const charger = await add_item(server, token, { name: 'شاحن سريع', quantity: 10, unit_cost: 4000, sale_price: 9000 });
  const customer = await add_customer(server, token, 'كرار حسن');
  return {
    lost: await sell(server, token, { lines: [line(charger, 2, 9000)], payment: 'cash' }),
    cover,
    cash: await sell(server, token, { lines: [line(cover, 3, 5000)], payment: 'cash' }),
    credit: await sell(server, token, {
      lines: [line(watch, 2, 60000)], payment: 'credit', customer_id: customer.id, new_customer: null, add_to_debt_id: null,
      new_debt: { down_payment: 0, giver_id: null, plan: 'installments', monthly: 30000, alert_day: 25, due_day: 27, first_year: 2027, first_month: 1 },
    }),
    paid_up: await sell(server, token, {
      lines: [line(ring, 1, 40000)], payment: 'credit', customer_id: customer.id, new_customer: null, add_to_debt_id: null,
      new_debt: { down_payment: 30000, giver_id: null, plan: 'open', due_date: null },
    }),
    clerk: await add_user(server, token, { username: 'hayder', display_name: 'حيدر', role: 'employee', password: 'silver-canal-meadow-64' }),
  };
});

const sale_row = (page, label) => page.locator('table.day-list tr', { hasText: label });

async function open_return(label, token) {
  const opened = await shop.open('sales', { token });
  const row = sale_row(opened.page, label);
  await row.getByRole('button', { name: 'إرجاع' }).click();
  const dialog = opened.page.getByRole('dialog', { name: `إرجاع: ${label}` });
  await dialog.waitFor();
  return { ...opened, dialog };
}

describe('Returns.money', () => {
  it('returns part of a cash sale from the drawer, and previews again after the quantity is cleared', async () => {
    const { page, dialog, sent } = await open_return('كفر جلد');
    const quantity = dialog.locator('input[name=quantity]');
    expect(await quantity.inputValue()).toBe('3');
    expect(await dialog.getByText('الكمية المُرجعة (من 3 قطعة)').count()).toBe(1);
    const preview = dialog.locator('.preview-lines');
    await preview.waitFor();
    expect(await preview.innerText()).toContain('قيمة المُرجع 15,000 د.ع');
    expect(await preview.innerText()).toContain('تُعاد للعميل نقدًا من الصندوق، وتظهر في إغلاق اليوم.');
    const confirm = dialog.getByRole('button', { name: 'تأكيد الإرجاع' });
    await quantity.fill('');
    await preview.waitFor({ state: 'detached' });
    await dialog.locator('input[name=reason]').fill('عيب مصنعي');
    expect(await confirm.isDisabled()).toBe(true);
    await quantity.fill('1');
    await page.waitForFunction(() => document.querySelector('.preview-lines')?.textContent.includes('5,000 د.ع'));
    const previews = posts_to(sent, `/api/sales/${shop.cash.lines[0].id}/returns/preview`).map((r) => JSON.parse(r.body));
    expect(previews.at(-1)).toEqual({ quantity: 1, reason: '', excess: null });
    expect(previews.some((b) => b.quantity === 0)).toBe(false);

    await confirm.dblclick();
    const receipt = page.getByRole('dialog', { name: 'وصل إرجاع' });
    await receipt.waitFor();
    const text = await receipt.innerText();
    expect(text).toContain('كفر جلد: 1 قطعة');
    expect(text).toContain('قيمة المُرجع: 5,000 د.ع');
    expect(text).toContain('أُعيدت نقدًا');
    expect(text).toContain('السبب: عيب مصنعي');
    expect(posts_to(sent, `/api/sales/${shop.cash.lines[0].id}/returns`)).toHaveLength(1);
    await receipt.getByRole('button', { name: 'إغلاق', exact: true }).last().click();
    await sale_row(page, 'كفر جلد').getByText('أُرجع 1 (5,000 د.ع)').waitFor();
    // The till goes on: the scanner's next code lands in the search field.
    await page.waitForFunction(() => document.activeElement?.name === 'sale_search');
    await page.keyboard.type('1111');
    expect(await page.locator('input[name=sale_search]').inputValue()).toBe('1111');
  });

  it("shows a credit return's debt before and after, and lowers the debt", async () => {
    const { page, dialog } = await open_return('ساعة رقمية');
    await dialog.locator('input[name=quantity]').fill('1');
    const preview = dialog.locator('.preview-lines');
    await page.waitForFunction(() => document.querySelector('.preview-lines')?.textContent.includes('60,000 د.ع'));
    expect(await preview.innerText()).toContain('دين العميل: الباقي كان 120,000 د.ع، يصير 60,000 د.ع · الأشهر 4 ← 2');
    await dialog.locator('input[name=reason]').fill('لم يعجبه');
    await dialog.getByRole('button', { name: 'تأكيد الإرجاع' }).click();
    const receipt = page.getByRole('dialog', { name: 'وصل إرجاع' });
    await receipt.waitFor();
    expect(await receipt.innerText()).toContain('خُصمت من الدين');
    expect(await receipt.innerText()).toContain('الباقي على الدين: 60,000 د.ع');
    expect(await receipt.innerText()).toContain('العميل: كرار حسن');
    expect((await get(shop.server, shop.token, `/api/debts/${shop.credit.debt_id}`)).remaining).toBe(60000);
  });

  it('asks what to do with what the customer paid beyond the debt, and prints the choice', async () => {
    const { page, dialog, sent } = await open_return('خاتم فضة');
    expect(await dialog.locator('input[name=quantity]').count()).toBe(0);
    const question = dialog.getByRole('group', { name: 'دفع العميل 30,000 د.ع أكثر مما عليه بعد الإرجاع. ماذا نفعل بها؟' });
    await question.waitFor();
    await dialog.locator('input[name=reason]').fill('إرجاع كامل');
    const confirm = dialog.getByRole('button', { name: 'تأكيد الإرجاع' });
    expect(await confirm.isDisabled()).toBe(true);
    await question.getByRole('button', { name: 'أبقِها رصيدًا للعميل' }).click();
    await page.waitForFunction(
      () => document.querySelector('[role=dialog] .chip-on')?.textContent === 'أبقِها رصيدًا للعميل',
    );
    await page.waitForResponse((r) => r.url().endsWith('/returns/preview') && r.request().postData().includes('"credit"'));
    expect(await question.isVisible()).toBe(true);
    await confirm.click();
    const receipt = page.getByRole('dialog', { name: 'وصل إرجاع' });
    await receipt.waitFor();
    expect(await receipt.innerText()).toContain('زيادة 30,000 د.ع: أُضيفت لرصيد العميل');
    const body = JSON.parse(posts_to(sent, `/api/sales/${shop.paid_up.lines[0].id}/returns`)[0].body);
    expect(body).toEqual({ quantity: 1, reason: 'إرجاع كامل', excess: 'credit' });
    await receipt.getByRole('button', { name: 'إغلاق', exact: true }).last().click();
    const row = sale_row(page, 'خاتم فضة');
    await row.getByText('مُرجع').waitFor();
    expect(await row.getByRole('button', { name: 'إرجاع' }).count()).toBe(0);
    expect(await row.getAttribute('class')).toBe('voided');
  });
});

describe('Returns.guards', () => {
  it("asks a user holding only write for a manager's approval at the preview and again at the confirm", async () => {
    const { page, dialog, sent } = await open_return('كفر جلد', shop.clerk.token);
    const approve = async () => {
      const approval = page.getByRole('dialog', { name: 'موافقة المدير' });
      await approval.locator('input[name=approval-pin]').waitFor();
      await approval.locator('input[name=approval-pin]').fill('135792');
      await approval.getByRole('button', { name: 'موافقة' }).click();
      await approval.waitFor({ state: 'detached' });
    };
    await dialog.locator('input[name=quantity]').fill('1');
    await approve();
    await dialog.locator('.preview-lines').waitFor();
    await dialog.locator('input[name=reason]').fill('خدش');
    await dialog.getByRole('button', { name: 'تأكيد الإرجاع' }).click();
    await approve();
    await page.getByRole('dialog', { name: 'وصل إرجاع' }).waitFor();
    const path = `/api/sales/${shop.cash.lines[0].id}/returns`;
    const confirms = posts_to(sent, path);
    expect(confirms).toHaveLength(2);
    expect(confirms[0].headers['x-approval']).toBeUndefined();
    expect(confirms[1].headers['x-approval']).toBeTruthy();
    expect(confirms[1].headers['idempotency-key']).toBe(confirms[0].headers['idempotency-key']);
    expect(posts_to(sent, `${path}/preview`).some((r) => r.headers['x-approval'])).toBe(true);
  });

  it('gives one return when a lost answer is sent again with the same key', async () => {
    const { page, dialog, sent } = await open_return('شاحن سريع');
    const path = `/api/sales/${shop.lost.lines[0].id}/returns`;
    let dropped = false;
    await page.route(`**${path}`, async (route) => {
      if (dropped) return route.continue();
      dropped = true;
      await route.fetch(); // the server saves it; the answer never arrives
      return route.abort('connectionreset');
    });
    await dialog.locator('input[name=quantity]').fill('1');
    await dialog.locator('input[name=reason]').fill('مكرر');
    const before = (await get(shop.server, shop.token, '/api/sales')).find((r) => r.id === shop.lost.lines[0].id).returned_quantity;
    await dialog.getByRole('button', { name: 'تأكيد الإرجاع' }).click();
    await dialog.locator('.form-error').waitFor();
    expect(await dialog.locator('.form-error').textContent()).toBe('لا يوجد اتصال بالخادم');
    await dialog.getByRole('button', { name: 'تأكيد الإرجاع' }).click();
    await page.getByRole('dialog', { name: 'وصل إرجاع' }).waitFor();
    const sends = posts_to(sent, path);
    expect(sends).toHaveLength(2);
    expect(sends[1].headers['idempotency-key']).toBe(sends[0].headers['idempotency-key']);
    const after = (await get(shop.server, shop.token, '/api/sales')).find((r) => r.id === shop.lost.lines[0].id).returned_quantity;
    expect(after).toBe(before + 1);
  });
});

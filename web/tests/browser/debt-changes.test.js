// Payments, additions, discounts, corrections and postponements from the
// debt page, with their previews and slips; voids; approvals for a user who
// holds only `write`.
import { beforeAll, describe, expect, it } from 'vitest';
import { add_user, call, file_shop, manager, open_page, record_api, set_pin } from '../support/browser.js';
import { customer, instalment_debt, ok, open_debt, open_screen, pay, requests_to } from '../support/debts.js';

const shop = file_shop();

let employee;
let n = 0;

beforeAll(async () => {
  await set_pin(shop.server, shop.token, manager.password, '482615');
  employee = await add_user(shop.server, shop.token, { username: 'sara', display_name: 'سارة', role: 'employee', password: 'green-window-river-7' });
});

// A new customer's instalment debt of 1,000,000 at 100,000 a month from next month.
async function fresh_debt(options = {}) {
  n += 1;
  const c = await customer(shop.server, shop.token, `زبون ${n}`, '');
  return instalment_debt(shop.server, shop.token, c.id, { total: 1000000, monthly: 100000, from: 1, ...options });
}

async function on_debt_page(debt, user_token = shop.token) {
  const opened = await open_page(shop.browser, shop.front.url, { token: user_token });
  const sent = record_api(opened.page);
  await open_screen(opened.page, shop.front, `debts/${debt.id}`, `دين رقم ${debt.id} — ${debt.customer_name}`);
  return { ...opened, sent };
}

const previews = (sent, debt) => requests_to(sent, `/api/debts/${debt.id}/preview`, 'POST').map((r) => JSON.parse(r.body));

describe('AdditionForm', () => {
  it('keeps the save disabled for an empty amount and 0, previews more months, and prints the slip', async () => {
    const debt = await fresh_debt();
    const { page, context, sent } = await on_debt_page(debt);
    await page.getByRole('button', { name: 'إضافة على الدين' }).click();
    const dialog = page.getByRole('dialog', { name: `إضافة على دين ${debt.customer_name}` });
    const save = dialog.getByRole('button', { name: 'حفظ وطباعة الوصل' });
    await dialog.locator('input[name=description]').fill('كفر وشاحن');
    expect(await save.isDisabled()).toBe(true);
    await dialog.locator('input[name=amount]').fill('0');
    expect(await save.isDisabled()).toBe(true);
    await dialog.locator('input[name=amount]').fill('150000');
    await dialog.locator('.preview-lines').waitFor();
    expect(await dialog.locator('.preview-lines p').allTextContents()).toEqual([
      'القسط 100,000 د.ع · كان 10 أشهر، يصير 12 أشهر',
      'الباقي كان 1,000,000 د.ع، يصير 1,150,000 د.ع',
    ]);
    expect(previews(sent, debt)).toEqual([{ kind: 'addition', amount: 150000 }]);
    await save.dblclick();
    const slip = page.getByRole('dialog', { name: 'وصل إضافة على دين' }).locator('.receipt');
    await slip.waitFor();
    expect(requests_to(sent, `/api/debts/${debt.id}/additions`, 'POST').length).toBe(1);
    expect(await slip.textContent()).toContain('أُضيف: 150,000 د.ع (كفر وشاحن)');
    expect(await slip.textContent()).toContain('الباقي: 1,150,000 د.ع');
    await context.close();
  });
});

describe('DebtPaymentForm', () => {
  it('shows the server refusal under the amount and sends one payment for a double click', async () => {
    const debt = await fresh_debt();
    const { page, context, sent } = await on_debt_page(debt);
    await page.getByRole('button', { name: 'تسجيل دفعة' }).click();
    const dialog = page.getByRole('dialog', { name: `دفعة — ${debt.customer_name}` });
    expect(await dialog.locator('.chips').first().locator('.chip').allTextContents()).toEqual(['القسط 100,000', 'كامل الباقي 1,000,000']);
    expect(await dialog.locator('input[name=amount]').inputValue()).toBe('100,000');
    await dialog.locator('input[name=amount]').fill('');
    expect(await dialog.getByRole('button', { name: 'حفظ وطباعة الوصل' }).isDisabled()).toBe(true);
    await dialog.locator('input[name=amount]').fill('2000000');
    await dialog.getByRole('button', { name: 'حفظ وطباعة الوصل' }).click();
    const refusal = 'المبلغ أكبر من الباقي (1000000 د.ع)';
    await dialog.locator('.field-error').waitFor();
    expect(await dialog.locator('.field', { has: page.locator('input[name=amount]') }).locator('.field-error').textContent()).toBe(refusal);
    expect(await dialog.getByRole('alert').textContent()).toBe(refusal);
    const first_key = requests_to(sent, `/api/debts/${debt.id}/payments`, 'POST')[0].headers['idempotency-key'];
    expect(first_key).toMatch(/^[0-9a-f]{32}$/);

    await dialog.locator('input[name=amount]').fill('100000');
    await dialog.getByRole('button', { name: 'حفظ وطباعة الوصل' }).dblclick();
    await page.getByRole('dialog', { name: 'وصل استلام' }).waitFor();
    const posts = requests_to(sent, `/api/debts/${debt.id}/payments`, 'POST');
    expect(posts.length).toBe(2);
    expect(posts[1].headers['idempotency-key']).toBe(first_key);
    await context.close();
  });
});

describe('CorrectionForm', () => {
  it('lowers the amount by 20,000 and prints "نُقص"', async () => {
    const debt = await fresh_debt();
    const { page, context, sent } = await on_debt_page(debt);
    await page.getByRole('button', { name: 'تصحيح أو تأجيل' }).click();
    const dialog = page.getByRole('dialog', { name: `تصحيح أو تأجيل — دين ${debt.id}` });
    const save = dialog.getByRole('button', { name: 'حفظ التصحيح' });
    await dialog.locator('input[name=reason]').fill('سُجّل أكثر');
    await dialog.locator('input[name=amount]').fill('0');
    expect(await save.isDisabled()).toBe(true);
    await dialog.locator('input[name=amount]').fill('20000');
    await dialog.locator('.preview-lines').waitFor();
    expect(await dialog.locator('.preview-lines p').nth(1).textContent()).toBe('الباقي كان 1,000,000 د.ع، يصير 980,000 د.ع');
    await save.click();
    const slip = page.getByRole('dialog', { name: 'وصل تصحيح دين' }).locator('.receipt');
    await slip.waitFor();
    expect(await slip.textContent()).toContain('نُقص: 20,000 د.ع');
    const body = JSON.parse(requests_to(sent, `/api/debts/${debt.id}/corrections`, 'POST')[0].body);
    expect(body).toEqual({ amount: -20000, reason: 'سُجّل أكثر' });
    await context.close();
  });

  it('changes the terms, postpones by 1, 2, 3 or 6 months and clears the postponement', async () => {
    const debt = await fresh_debt();
    const { page, context, sent } = await on_debt_page(debt);
    await page.getByRole('button', { name: 'تصحيح أو تأجيل' }).click();
    let dialog = page.getByRole('dialog', { name: `تصحيح أو تأجيل — دين ${debt.id}` });
    await dialog.getByRole('button', { name: 'القسط والأيام' }).click();
    await dialog.locator('input[name=monthly]').fill('200000');
    await dialog.locator('.preview-lines').waitFor();
    expect(await dialog.locator('.preview-lines p').first().textContent()).toBe('القسط 200,000 د.ع · كان 10 أشهر، يصير 5 أشهر');
    const terms = previews(sent, debt).at(-1).terms;
    expect(terms).toMatchObject({ plan: 'installments', monthly: 200000, alert_day: 25, due_day: 27 });

    await dialog.getByRole('button', { name: 'تأجيل الأقساط' }).click();
    expect(await dialog.locator('fieldset').nth(1).locator('.chip').allTextContents()).toEqual(['شهر واحد', 'شهران', '3 أشهر', '6 أشهر']);
    for (const [label, months] of [['شهر واحد', 1], ['6 أشهر', 6], ['3 أشهر', 3], ['شهران', 2]]) {
      await dialog.getByRole('button', { name: label }).click();
      await expect.poll(() => previews(sent, debt).at(-1)).toEqual({ kind: 'correction', postpone_months: months });
    }
    await dialog.locator('input[name=reason]').fill('سفر الزبون');
    await dialog.getByRole('button', { name: 'حفظ التصحيح' }).click();
    const slip = page.getByRole('dialog', { name: 'تعديل الدين' });
    await slip.waitFor();
    expect(await slip.locator('.receipt').textContent()).not.toContain('بواسطة');
    await slip.locator('.actions').getByRole('button', { name: 'إغلاق' }).click();
    await page.getByText('أشهر مؤجلة (بلا قسط):').waitFor();

    await page.getByRole('button', { name: 'تصحيح أو تأجيل' }).click();
    dialog = page.getByRole('dialog', { name: `تصحيح أو تأجيل — دين ${debt.id}` });
    await dialog.getByRole('button', { name: 'تأجيل الأقساط' }).click();
    await dialog.getByRole('button', { name: 'إلغاء التأجيل' }).click();
    await dialog.locator('input[name=reason]').fill('رجع الزبون');
    await dialog.getByRole('button', { name: 'حفظ التصحيح' }).click();
    await page.getByRole('dialog', { name: 'تعديل الدين' }).waitFor();
    const bodies = requests_to(sent, `/api/debts/${debt.id}/corrections`, 'POST').map((r) => JSON.parse(r.body));
    expect(bodies).toEqual([
      { postpone_months: 2, reason: 'سفر الزبون' },
      { clear_postponed: true, reason: 'رجع الزبون' },
    ]);
    const after = await ok(shop.server, shop.token, 'GET', `/api/debts/${debt.id}`);
    expect(after.skipped_months ?? '').toBe('');
    await context.close();
  });
});

describe('DiscountForm', () => {
  it('asks a user holding only write for a manager approval and saves once approved', async () => {
    const debt = await fresh_debt();
    const { page, context, sent } = await on_debt_page(debt, employee.token);
    await page.getByRole('button', { name: 'خصم', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: `خصم من دين ${debt.customer_name}` });
    await dialog.locator('input[name=amount]').fill('50000');
    await dialog.locator('input[name=reason]').fill('تسديد مبكر');
    await dialog.getByRole('button', { name: 'حفظ الخصم' }).click();
    const approval = page.getByRole('dialog', { name: 'موافقة المدير' });
    await approval.waitFor();
    await approval.locator('input[name=approval-pin]').fill('482615');
    await approval.getByRole('button', { name: 'موافقة' }).click();
    await page.getByRole('dialog', { name: 'وصل خصم' }).waitFor();
    const posts = requests_to(sent, `/api/debts/${debt.id}/discounts`, 'POST');
    expect(posts.length).toBe(2);
    expect(posts[1].headers['idempotency-key']).toBe(posts[0].headers['idempotency-key']);
    expect(posts[1].headers['x-approval']).toBeTruthy();
    await context.close();
  });
});

describe('PaymentVoidDialog', () => {
  it('warns that a cash payment counted by the latest close lowers today\'s expected cash', async () => {
    const debt = await fresh_debt();
    await pay(shop.server, shop.token, debt.id, 100000);
    const day = await ok(shop.server, shop.token, 'GET', '/api/close');
    const closed = await call(shop.server, 'POST', '/api/close', { counted: day.expected, opening_cash: 0, note: '' }, shop.token);
    expect(closed.status).toBe(200);
    const { page, context } = await on_debt_page(debt);
    await page.getByRole('button', { name: 'إلغاء', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: /^إلغاء الدفعة رقم/ });
    await dialog.getByText('يوم هذه الدفعة أُغلق وعُدّ صندوقه، فإلغاؤها يُنقص المتوقع في صندوق اليوم بـ 100,000 د.ع.').waitFor();
    const confirm = dialog.getByRole('button', { name: 'تأكيد' });
    await dialog.locator('input[name=reason]').fill('   ');
    expect(await confirm.isDisabled()).toBe(true);
    await dialog.locator('input[name=reason]').fill('دفعة مكررة');
    await confirm.click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('ملغاة: دفعة مكررة').waitFor();
    await context.close();
  });
});

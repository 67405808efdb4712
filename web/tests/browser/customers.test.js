// The customers list and a customer's page: the statement's running balance,
// the account payment, the clearance certificate and a stale edit.
import { describe, expect, it } from 'vitest';
import { file_shop, open_page, record_api, shot_path } from '../support/browser.js';
import { customer, ok, open_debt, open_screen, pay, requests_to } from '../support/debts.js';

const shop = file_shop();

async function screen(hash, title, viewport) {
  const opened = await open_page(shop.browser, shop.front.url, { token: shop.token, ...(viewport ? { viewport } : {}) });
  const sent = record_api(opened.page);
  await open_screen(opened.page, shop.front, hash, title);
  return { ...opened, sent };
}

const statement_rows = (page) => page.locator('table.statement tbody tr');

describe('CustomersScreen', () => {
  it('lists every customer by name on an empty search, searches what was typed and adds a customer', async () => {
    await customer(shop.server, shop.token, 'ألف بداية', '0770');
    await customer(shop.server, shop.token, 'نسبة 100% زبون', '');
    await customer(shop.server, shop.token, 'نسبة 1000 زبون', '');
    const { page, context, sent } = await screen('customers', 'العملاء');
    await page.locator('table.list tbody tr').first().waitFor();
    expect(requests_to(sent, '/api/customers?')[0].path).toBe('/api/customers?q=');
    await page.getByPlaceholder('ابحث بالاسم أو الهاتف…').fill('100%');
    await expect.poll(() => page.locator('table.list tbody tr').allTextContents()).toEqual(['نسبة 100% زبون0']);

    await page.getByRole('button', { name: '+ عميل جديد' }).click();
    const dialog = page.getByRole('dialog', { name: 'عميل جديد' });
    await dialog.locator('input[name=name]').fill('   ');
    await dialog.getByRole('button', { name: 'حفظ' }).click();
    await dialog.locator('.field-error').waitFor();
    expect(await dialog.locator('.field-error').textContent()).toBe('اسم العميل مطلوب');
    await dialog.locator('input[name=name]').fill('علي الجديد');
    await dialog.getByRole('button', { name: 'حفظ' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(requests_to(sent, '/api/customers', 'POST')[1].headers['idempotency-key']).toBeUndefined();
    await page.getByPlaceholder('ابحث بالاسم أو الهاتف…').fill('علي الجديد');
    await page.locator('table.list tbody tr', { hasText: 'علي الجديد' }).click();
    await page.getByRole('heading', { level: 2, name: 'علي الجديد' }).waitFor();
    expect(await page.getByText('لا توجد ديون').count()).toBe(1);
    await context.close();
  });
});

describe('CustomerPage', () => {
  it('runs the balance over the statement, leaving voided lines out, and takes a payment on the account', async () => {
    const c = await customer(shop.server, shop.token, 'عباس فاضل', '07701234567');
    const first = await ok(shop.server, shop.token, 'POST', '/api/debts', {
      customer_id: c.id, kind: 'موبايل', description: 'A15', total: 1000000, down_payment: 200000, plan: 'open', due_date: null,
    });
    const voided = await pay(shop.server, shop.token, first.id, 50000);
    await ok(shop.server, shop.token, 'POST', `/api/payments/${voided.payment.id}/void`, { reason: 'خطأ' });
    const dropped = await open_debt(shop.server, shop.token, c.id, { total: 90000 });
    await ok(shop.server, shop.token, 'POST', `/api/debts/${dropped.id}/cancel`, { reason: 'سُجّل خطأ' });
    await open_debt(shop.server, shop.token, c.id, { total: 100000 });

    const { page, context, sent } = await screen(`customers/${c.id}`, 'عباس فاضل');
    const rows = statement_rows(page);
    await expect.poll(() => rows.count()).toBe(4);
    const cells = async (i) => rows.nth(i).locator('td').allTextContents();
    expect((await cells(0)).slice(1)).toEqual(['دين: موبايل — A15 (مع المقدمة)', '1,000,000 د.ع', '200,000 د.ع', '800,000 د.ع']);
    expect((await cells(1)).slice(1)).toEqual(['دفعة — ملغى', '', '50,000 د.ع', '800,000 د.ع']);
    expect((await cells(2)).slice(1)).toEqual(['دين: عطور — ملغى', '90,000 د.ع', '', '800,000 د.ع']);
    expect((await cells(3))[4]).toBe('900,000 د.ع');
    expect(await rows.nth(1).getAttribute('class')).toContain('voided');
    expect(await page.getByRole('button', { name: 'براءة ذمة' }).count()).toBe(0);
    const debts = page.locator('table.customer-debts tbody tr');
    expect(await debts.filter({ hasText: 'ملغى' }).getByRole('button', { name: 'إضافة' }).count()).toBe(0);
    await page.screenshot({ path: shot_path('customer-page-1280.png'), fullPage: true });

    await page.getByRole('button', { name: 'دفعة على الحساب' }).click();
    const dialog = page.getByRole('dialog', { name: 'دفعة على حساب عباس فاضل' });
    expect(await dialog.locator('p.muted').textContent()).toBe('عليه 900,000 د.ع في 2 ديون');
    await dialog.getByRole('button', { name: 'كل ما عليه 900,000' }).click();
    await dialog.getByRole('button', { name: 'حفظ وطباعة الوصل' }).click();
    const receipt = page.getByRole('dialog', { name: 'وصل استلام' }).locator('.receipt');
    await receipt.waitFor();
    const text = await receipt.textContent();
    expect(text).toContain('الباقي على العميل كله: 0 د.ع');
    expect(text).toContain('تم السداد كاملًا — براءة ذمة');
    expect(JSON.parse(requests_to(sent, `/api/customers/${c.id}/payments`, 'POST')[0].body)).toMatchObject({ amount: 900000, debt_id: null, source: 'cash' });
    await page.getByRole('dialog', { name: 'وصل استلام' }).locator('.actions').getByRole('button', { name: 'إغلاق' }).click();

    await page.getByRole('button', { name: 'براءة ذمة' }).click();
    const paper = page.getByRole('dialog', { name: 'براءة ذمة' }).locator('.receipt');
    expect(await paper.textContent()).toContain('سدّد كامل ما عليه من 2 ديون البالغ 1,100,000 د.ع');
    expect(await page.getByRole('button', { name: 'دفعة على الحساب' }).count()).toBe(0);
    await context.close();
  });

  it('shows the 409 text when another device saved the customer first', async () => {
    const c = await customer(shop.server, shop.token, 'مريم', '');
    const { page, context } = await screen(`customers/${c.id}`, 'مريم');
    await ok(shop.server, shop.token, 'PUT', `/api/customers/${c.id}`, { name: 'مريم حسن', phone: '', notes: '', version: 1 });
    await page.getByRole('button', { name: 'تعديل' }).click();
    const dialog = page.getByRole('dialog', { name: 'تعديل العميل' });
    await dialog.locator('input[name=notes]').fill('جارة المحل');
    await dialog.getByRole('button', { name: 'حفظ' }).click();
    await expect.poll(() => dialog.getByRole('alert').textContent()).toBe(
      'حفظ جهاز آخر تعديلًا على هذا السجل للتو؛ أعد فتحه لترى التعديل ثم احفظ من جديد',
    );
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { level: 2, name: 'مريم حسن' }).waitFor();
    await page.getByRole('button', { name: 'تعديل' }).click();
    const again = page.getByRole('dialog', { name: 'تعديل العميل' });
    await again.locator('input[name=notes]').fill('جارة المحل');
    await again.getByRole('button', { name: 'حفظ' }).click();
    await again.waitFor({ state: 'detached' });
    await page.getByText('· جارة المحل').waitFor();
    await context.close();
  });

  it('prints the statement on A4 without the action column', async () => {
    const c = await customer(shop.server, shop.token, 'طباعة الكشف', '');
    await open_debt(shop.server, shop.token, c.id, { total: 120000, down_payment: 20000 });
    const { page, context } = await screen(`customers/${c.id}`, 'طباعة الكشف', { width: 600, height: 900 });
    await statement_rows(page).first().waitFor();
    await page.screenshot({ path: shot_path('customer-page-600.png'), fullPage: true });
    await page.emulateMedia({ media: 'print' });
    expect(await page.locator('table.customer-debts .row-actions').first().isVisible()).toBe(false);
    expect(await page.locator('.print-head').isVisible()).toBe(true);
    await context.close();
  });
});

// The debt page: its figures, the schedule with paid and late lines, the
// changes and payments, and what a viewer, a cancelled and a settled debt
// leave out.
import { beforeAll, describe, expect, it } from 'vitest';
import { add_user, file_shop, open_page, record_api, shot_path } from '../support/browser.js';
import { customer, instalment_debt, ok, open_debt, open_screen, pay, requests_to } from '../support/debts.js';

const shop = file_shop();

let viewer;
let late;
let cancelled;
let settled;

beforeAll(async () => {
  viewer = await add_user(shop.server, shop.token, { username: 'noor', display_name: 'نور', role: 'viewer', password: 'amber-meadow-falcon-31' });
  const c = await customer(shop.server, shop.token, 'حسين علي', '0770 123 4567');
  late = await instalment_debt(shop.server, shop.token, c.id, { total: 700000, down_payment: 100000, monthly: 100000, from: -2, alert_day: 1, due_day: 1, description: 'سامسونك A15' });
  await pay(shop.server, shop.token, late.id, 100000);
  await ok(shop.server, shop.token, 'POST', `/api/debts/${late.id}/additions`, { amount: 50000, description: 'كفر وشاحن' });
  await ok(shop.server, shop.token, 'POST', `/api/debts/${late.id}/discounts`, { amount: 10000, reason: 'زبون قديم' });
  const other = await customer(shop.server, shop.token, 'سارة جاسم', '07801112222');
  cancelled = await open_debt(shop.server, shop.token, other.id, { total: 90000 });
  await ok(shop.server, shop.token, 'POST', `/api/debts/${cancelled.id}/cancel`, { reason: 'سُجّل خطأ' });
  settled = await open_debt(shop.server, shop.token, other.id, { total: 300000, down_payment: 100000 });
  await pay(shop.server, shop.token, settled.id, 200000);
});

async function debt_page(id, title, options = {}) {
  const opened = await open_page(shop.browser, shop.front.url, { token: shop.token, ...options });
  const sent = record_api(opened.page);
  await open_screen(opened.page, shop.front, `debts/${id}`, title);
  return { ...opened, sent };
}

const tile = (page, label) => page.locator('.stat', { has: page.getByText(label, { exact: true }) }).locator('.stat-value');

describe('DebtPage', () => {
  it('shows the figures, the schedule with paid and late lines, the changes and the payments', async () => {
    const { page, context } = await debt_page(late.id, `دين رقم ${late.id} — حسين علي`);
    expect(await tile(page, 'المبلغ الكلي').textContent()).toBe('740,000 د.عكان 700,000 د.ع عند البيع');
    expect(await tile(page, 'الباقي').textContent()).toBe('540,000 د.ع');
    expect(await tile(page, 'المتأخر').textContent()).toBe('200,000 د.ع');
    expect(await page.locator('.stat-bad').count()).toBe(1);

    const schedule = page.locator('table.schedule tbody tr');
    expect(await schedule.nth(0).getAttribute('class')).toBe('done');
    expect(await schedule.nth(0).getByRole('img', { name: 'مدفوع' }).count()).toBe(1);
    expect(await schedule.nth(1).getAttribute('class')).toBe('late');
    expect(await schedule.nth(1).locator('td').nth(2).textContent()).toBe('100,000');
    expect(await schedule.last().getAttribute('class')).toBeNull();

    const changes = page.locator('.card', { has: page.getByRole('heading', { name: 'ما تغيّر على الدين' }) });
    const amounts = await changes.locator('tbody tr td:nth-child(3)').allTextContents();
    expect(amounts).toEqual(['+50,000 د.ع', '\u221210,000 د.ع']);
    expect(await changes.getByText('السبب: زبون قديم').count()).toBe(1);
    expect(await changes.getByRole('button', { name: 'إلغاء' }).count()).toBe(2);

    const payments = page.locator('.card', { has: page.getByRole('heading', { name: 'الدفعات' }) });
    expect(await payments.locator('tbody tr').count()).toBe(1);
    expect(await page.getByText('الهاتف: 0770 123 4567 · أعطاها: —').count()).toBe(1);
    const wa = page.getByRole('link', { name: 'تذكير واتساب' });
    expect(await wa.getAttribute('rel')).toContain('noreferrer');
    await page.screenshot({ path: shot_path('debt-page-1280.png'), fullPage: true });
    await page.setViewportSize({ width: 600, height: 900 });
    await page.screenshot({ path: shot_path('debt-page-600.png'), fullPage: true });
    await context.close();
  });

  it('reprints a receipt marked as a copy with what is left today', async () => {
    const { page, context, sent } = await debt_page(late.id, `دين رقم ${late.id} — حسين علي`);
    await page.getByRole('button', { name: 'الوصل' }).click();
    const receipt = page.getByRole('dialog', { name: 'وصل استلام' }).locator('.receipt');
    await receipt.waitFor();
    expect(requests_to(sent, '/api/payments/').length).toBe(1);
    const text = await receipt.textContent();
    expect(text).toContain('نسخة');
    expect(text).toContain('الباقي حتى اليوم: 540,000 د.ع');
    await page.emulateMedia({ media: 'print' });
    await page.waitForTimeout(300);
    const box = await receipt.boundingBox();
    expect(Math.round(box.width)).toBeLessThanOrEqual(273);
    expect(await page.locator('.sidebar').isVisible()).toBe(false);
    await page.screenshot({ path: shot_path('receipt-print.png') });
    await context.close();
  });

  it('offers a viewer the payment and the addition but no correction, discount, cancel or void', async () => {
    const { page, context } = await debt_page(late.id, `دين رقم ${late.id} — حسين علي`, { token: viewer.token });
    await page.getByRole('button', { name: 'تسجيل دفعة' }).waitFor();
    expect(await page.getByRole('button', { name: 'إضافة على الدين' }).count()).toBe(1);
    for (const name of ['تصحيح أو تأجيل', 'خصم', 'إلغاء الدين', 'إلغاء']) {
      expect(await page.getByRole('button', { name, exact: true }).count()).toBe(0);
    }
    await page.getByRole('button', { name: 'تسجيل دفعة' }).click();
    const dialog = page.getByRole('dialog', { name: 'دفعة — حسين علي' });
    await dialog.getByRole('button', { name: 'حفظ وطباعة الوصل' }).click();
    await dialog.getByRole('alert').waitFor();
    expect(await dialog.getByRole('alert').textContent()).toContain('صلاحية');
    await context.close();
  });

  it('leaves a cancelled debt without money controls and says it is cancelled', async () => {
    const { page, context } = await debt_page(cancelled.id, `دين رقم ${cancelled.id} — سارة جاسم`);
    await page.getByText('الدين ملغى').waitFor();
    for (const name of ['تسجيل دفعة', 'إضافة على الدين', 'تصحيح أو تأجيل', 'خصم', 'إلغاء الدين', 'براءة ذمة']) {
      expect(await page.getByRole('button', { name, exact: true }).count()).toBe(0);
    }
    expect(await page.getByRole('link', { name: 'تذكير واتساب' }).count()).toBe(0);
    await context.close();
  });

  it('offers a settled debt its certificate and an addition, but no payment, discount or reminder', async () => {
    const { page, context } = await debt_page(settled.id, `دين رقم ${settled.id} — سارة جاسم`);
    await page.getByRole('button', { name: 'براءة ذمة' }).waitFor();
    expect(await page.getByRole('button', { name: 'إضافة على الدين' }).count()).toBe(1);
    for (const name of ['تسجيل دفعة', 'خصم']) expect(await page.getByRole('button', { name, exact: true }).count()).toBe(0);
    expect(await page.getByRole('link', { name: 'تذكير واتساب' }).count()).toBe(0);
    expect(await page.getByText('متى ما استطاع').count()).toBe(1);
    expect(await page.locator('.card', { has: page.getByRole('heading', { name: 'السداد' }) }).locator('p').textContent()).toBe('دُفع 300,000 د.ع من 300,000 د.ع، والباقي 0 د.ع.');

    await page.getByRole('button', { name: 'براءة ذمة' }).click();
    const paper = page.getByRole('dialog', { name: 'براءة ذمة' }).locator('.receipt');
    expect(await paper.textContent()).toContain(`نشهد أن سارة جاسم سدّد كامل ما عليه من الدين رقم ${settled.id} البالغ 300,000 د.ع، ولم يبقَ عليه شيء لنا.`);
    await page.emulateMedia({ media: 'print' });
    await page.waitForTimeout(300);
    await page.screenshot({ path: shot_path('certificate-print.png') });
    await context.close();
  });
});

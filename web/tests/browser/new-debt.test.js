// The new debt form: the live schedule preview, open plans, opening debts,
// the refusals under their fields and one idempotency key per form.
import { describe, expect, it } from 'vitest';
import { file_shop, open_page, record_api, shot_path } from '../support/browser.js';
import { customer, ok, open_debt, open_screen, requests_to } from '../support/debts.js';

const shop = file_shop();

async function form_page(hash = 'debts/new', viewport) {
  const opened = await open_page(shop.browser, shop.front.url, { token: shop.token, ...(viewport ? { viewport } : {}) });
  const sent = record_api(opened.page);
  await open_screen(opened.page, shop.front, hash, 'دين جديد');
  return { ...opened, sent };
}

const money = (page, name) => page.locator(`input[name=${name}]`);
const debt_posts = (sent) => requests_to(sent, '/api/debts', 'POST').filter((r) => r.path === '/api/debts');
const plan_previews = (sent) => requests_to(sent, '/api/debts/preview', 'POST').map((r) => JSON.parse(r.body));

async function new_customer(page, name) {
  await page.locator('input[name=customer_search]').fill(name);
  await page.getByRole('button', { name: '+ عميل جديد' }).click();
  expect(await page.locator('input[name=customer_name]').inputValue()).toBe(name);
}

describe('NewDebtForm', () => {
  it('previews 4 months ending on 150,000 and asks nothing while the monthly amount is empty', async () => {
    const { page, context, sent } = await form_page();
    await money(page, 'total').fill('1000000');
    await money(page, 'down_payment').fill('100000');
    await page.locator('input[name=first]').fill('2026-03');
    await page.waitForTimeout(500);
    expect(plan_previews(sent)).toEqual([]);
    await page.getByText('أدخل المبلغ الكلي والقسط الشهري لعرض جدول الأقساط').waitFor();

    await money(page, 'monthly').fill('250000');
    expect(await page.locator('.calc').textContent()).toBe('الباقي 900,000 د.ع ← 4 أشهر (آخر قسط 2026-06)');
    const rows = page.locator('.preview-card table.schedule tbody tr');
    await expect.poll(() => rows.count()).toBe(4);
    expect(await rows.last().locator('td').nth(2).textContent()).toBe('150,000');
    expect(plan_previews(sent)).toEqual([
      {
        plan: { monthly: 250000, alert_day: 25, due_day: 27, first_year: 2026, first_month: 3, total: 1000000, down_payment: 100000 },
        payments_after_down: 0,
      },
    ]);
    expect(requests_to(sent, '/api/debts/preview', 'POST')[0].headers['idempotency-key']).toBeUndefined();
    await page.screenshot({ path: shot_path('new-debt-1280.png'), fullPage: true });
    await context.close();
  });

  it('sends an open plan with a null due date for a new customer, then opens the new debt', async () => {
    const { page, context, sent } = await form_page();
    await new_customer(page, 'مصطفى جاسم');
    await page.locator('input[name=customer_phone]').fill('0770 555 1234');
    await page.getByRole('button', { name: 'عطور' }).click();
    await money(page, 'total').fill('75000');
    await page.getByRole('button', { name: 'على الحساب (بلا أقساط)' }).click();
    expect(await page.locator('input[name=monthly]').count()).toBe(0);
    expect(await page.locator('.calc').textContent()).toBe('الباقي 75,000 د.ع يُدفع متى ما استطاع العميل، دفعة أو أكثر.');
    await page.getByRole('button', { name: 'حفظ الدين' }).click();
    await page.getByRole('heading', { level: 2, name: /^دين رقم \d+ — مصطفى جاسم$/ }).waitFor();
    const body = JSON.parse(debt_posts(sent)[0].body);
    expect(body).toMatchObject({ plan: 'open', due_date: null, customer_id: null, new_customer: { name: 'مصطفى جاسم', phone: '0770 555 1234' }, kind: 'عطور', total: 75000, paid_before: 0, opening: false });
    expect(plan_previews(sent)).toEqual([]);
    await context.close();
  });

  it('previews an opening debt with what was paid before and saves it', async () => {
    const { page, context, sent } = await form_page();
    await new_customer(page, 'أبو علي');
    await page.getByRole('button', { name: 'موبايل' }).click();
    await money(page, 'total').fill('600000');
    await money(page, 'monthly').fill('100000');
    await page.getByLabel('دين قديم من الدفتر').check();
    await money(page, 'paid_before').fill('300000');
    await expect.poll(() => plan_previews(sent).at(-1)?.payments_after_down).toBe(300000);
    await expect.poll(() => page.locator('.preview-card tbody tr.done').count()).toBe(3);
    await page.getByRole('button', { name: 'حفظ الدين' }).click();
    await page.getByRole('heading', { level: 2, name: /— أبو علي$/ }).waitFor();
    expect(JSON.parse(debt_posts(sent)[0].body)).toMatchObject({ opening: true, paid_before: 300000 });
    await context.close();
  });

  it('checks the customer and the kind itself, then marks a down payment above the total under both amounts', async () => {
    const { page, context, sent } = await form_page();
    const save = page.getByRole('button', { name: 'حفظ الدين' });
    await save.click();
    expect(await page.getByRole('alert').textContent()).toBe('اختر العميل أو أضف عميلًا جديدًا');
    await new_customer(page, 'زينب');
    await save.click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('اختر نوع الحاجة');
    expect(debt_posts(sent)).toEqual([]);

    await page.getByRole('button', { name: 'ساعات' }).click();
    await money(page, 'total').fill('100000');
    await money(page, 'down_payment').fill('300000');
    await money(page, 'monthly').fill('50000');
    expect(await page.locator('.calc').count()).toBe(0);
    await save.click();
    const refusal = 'الدفعة الأولى لا يمكن أن تكون أكبر من المبلغ الكلي';
    await expect.poll(() => page.getByRole('alert').textContent()).toBe(refusal);
    for (const name of ['total', 'down_payment']) {
      const field = page.locator('.field', { has: page.locator(`input[name=${name}]`) });
      expect(await field.locator('.field-error').textContent()).toBe(refusal);
      expect(await money(page, name).getAttribute('aria-invalid')).toBe('true');
    }
    expect(await page.locator('.field-error').count()).toBe(2);
    await context.close();
  });

  it('sends the same key again after a lost answer, and a new form sends a new key', async () => {
    const { page, context, sent } = await form_page();
    let drop = true;
    await page.route('**/api/debts', async (route) => {
      if (route.request().method() !== 'POST' || !drop) return route.continue();
      drop = false;
      await route.fetch();
      await route.abort('connectionreset');
    });
    await new_customer(page, 'كرار حيدر');
    await page.getByRole('button', { name: 'صيانة' }).click();
    await money(page, 'total').fill('40000');
    await page.getByRole('button', { name: 'على الحساب (بلا أقساط)' }).click();
    await page.getByRole('button', { name: 'حفظ الدين' }).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('لا يوجد اتصال بالخادم');
    await page.getByRole('button', { name: 'حفظ الدين' }).click();
    await page.getByRole('heading', { level: 2, name: /— كرار حيدر$/ }).waitFor();
    const keys = debt_posts(sent).map((r) => r.headers['idempotency-key']);
    expect(keys.length).toBe(2);
    expect(keys[1]).toBe(keys[0]);
    const made = await ok(shop.server, shop.token, 'GET', '/api/debts?status=all&q=' + encodeURIComponent('كرار حيدر'));
    expect(made.length).toBe(1);

    await open_screen(page, shop.front, 'debts/new', 'دين جديد');
    await new_customer(page, 'كرار حيدر الثاني');
    await page.getByRole('button', { name: 'صيانة' }).click();
    await money(page, 'total').fill('40000');
    await page.getByRole('button', { name: 'على الحساب (بلا أقساط)' }).click();
    await page.getByRole('button', { name: 'حفظ الدين' }).dblclick();
    await page.getByRole('heading', { level: 2, name: /— كرار حيدر الثاني$/ }).waitFor();
    const all = debt_posts(sent).map((r) => r.headers['idempotency-key']);
    expect(all.length).toBe(3);
    expect(all[2]).not.toBe(keys[0]);
    await context.close();
  });

  it('opened from a customer page picks the customer and offers an addition onto an open debt', async () => {
    const c = await customer(shop.server, shop.token, 'حسن كاظم', '07705556666');
    const open = await open_debt(shop.server, shop.token, c.id, { total: 200000, kind: 'إكسسوارات', description: 'سماعة' });
    const { page, context } = await form_page(`debts/new/${c.id}`, { width: 600, height: 900 });
    await page.getByText('عليه دين مفتوح. البضاعة الجديدة تُضاف عادةً على دينه، بنفس القسط:').waitFor();
    expect(await page.getByRole('link', { name: 'رجوع' }).getAttribute('href')).toBe(`#/customers/${c.id}`);
    await page.getByRole('button', { name: 'إكسسوارات' }).click();
    await page.locator('input[name=description]').fill('شاحن');
    await money(page, 'total').fill('25000');
    await page.screenshot({ path: shot_path('new-debt-600.png'), fullPage: true });
    await page.getByRole('button', { name: 'أضف على هذا الدين' }).click();
    const dialog = page.getByRole('dialog', { name: 'إضافة على دين حسن كاظم' });
    expect(await dialog.locator('input[name=amount]').inputValue()).toBe('25,000');
    expect(await dialog.locator('input[name=description]').inputValue()).toBe('إكسسوارات — شاحن');
    await dialog.getByRole('button', { name: 'حفظ وطباعة الوصل' }).click();
    const slip = page.getByRole('dialog', { name: 'وصل إضافة على دين' });
    await slip.locator('.actions').getByRole('button', { name: 'إغلاق' }).click();
    await page.getByRole('heading', { level: 2, name: `دين رقم ${open.id} — حسن كاظم` }).waitFor();
    await context.close();
  });
});

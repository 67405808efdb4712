// The cash book, the day close and the weekly reminder, in Chromium against
// a real dremo-server.
import { describe, expect, it } from 'vitest';
import { add_user, browser_suite, call, shot_path } from '../support/browser.js';
import { add_expense, add_item, add_person, cash_sale, hold_requests, page_today, sql } from '../support/shop-books.js';

const suite = browser_suite();
const money = (n) => `${n.toLocaleString('en-US')} د.ع`;

async function open(front, token, route) {
  const opened = await suite.page(front, { token });
  await opened.page.goto(`${front.url}#/${route}`);
  return opened;
}

const card = (page, title) => page.locator('.card').filter({ has: page.getByRole('heading', { name: title, exact: true }) });

describe('Cash.withdrawals', () => {
  it('saves once per click, updates the person totals and hints when nobody is active', async () => {
    const { server, front, token } = await suite.shop();
    const ali = await add_person(server, token, 'علي حسن');
    const { page, sent } = await open(front, token, 'cash');
    const box = card(page, 'السحوبات من الصندوق');
    const save = box.getByRole('button', { name: 'حفظ السحب' });
    const ali_card = box.getByRole('button', { name: /علي حسن/ });
    await ali_card.waitFor();
    expect(await save.isDisabled()).toBe(true);

    await ali_card.click();
    const amount = box.locator('input[name=withdrawal_amount]');
    await amount.fill('0');
    expect(await save.isDisabled()).toBe(true);

    // The first click disables the button until the answer comes.
    const held = await hold_requests(page, '**/api/withdrawals');
    await amount.fill('25000');
    await box.locator('input[name=withdrawal_note]').fill('غداء');
    await save.dblclick();
    await held.release();
    await page.getByText('تم تسجيل السحب').waitFor();
    expect(sent.filter((r) => r.method === 'POST' && r.path === '/api/withdrawals')).toHaveLength(1);
    const post = sent.find((r) => r.method === 'POST' && r.path === '/api/withdrawals');
    expect(JSON.parse(post.body)).toEqual({ person_id: ali.id, amount: 25000, note: 'غداء' });
    expect(post.headers['idempotency-key']).toMatch(/^[0-9a-f]{32}$/);

    await box.getByText(`التفاصيل — مجموع الشهر ${money(25000)}`).waitFor();
    expect(await ali_card.textContent()).toBe(`علي حسن${money(25000)}`);
    expect(await ali_card.getAttribute('aria-pressed')).toBe('true');
    expect(await amount.inputValue()).toBe('');
    expect(await box.locator('tbody tr').last().innerText()).toContain(`علي حسن\t${money(25000)}\tغداء`);

    // A second entry gets a new key.
    await amount.fill('5000');
    await save.click();
    await box.getByText(`التفاصيل — مجموع الشهر ${money(30000)}`).waitFor();
    const keys = sent.filter((r) => r.method === 'POST' && r.path === '/api/withdrawals').map((r) => r.headers['idempotency-key']);
    expect(new Set(keys).size).toBe(2);
    await page.screenshot({ path: shot_path('cash.png'), fullPage: true });

    // With every person stopped the hint takes the cards' place.
    for (const p of (await call(server, 'GET', '/api/people', undefined, token)).body) {
      await call(server, 'PUT', `/api/people/${p.id}`, { name: p.name, active: false, version: p.version }, token);
    }
    await page.reload();
    await box.getByText('أضف الأسماء من الإعدادات ← الأشخاص').waitFor();
    await amount.fill('1000');
    expect(await save.isDisabled()).toBe(true);
  });
});

describe('Cash.expenses', () => {
  it('relabels the note for "أخرى", puts the refusal under it, then saves and totals by category', async () => {
    const { server, front, token } = await suite.shop();
    await add_expense(server, token, 'كهرباء', 40000);
    const { page } = await open(front, token, 'cash');
    const box = card(page, 'مصاريف المحل');
    await box.getByRole('cell', { name: 'كهرباء' }).first().waitFor();
    const save = box.getByRole('button', { name: 'حفظ المصروف' });
    await box.locator('input[name=expense_amount]').fill('12000');
    expect(await save.isDisabled()).toBe(true);

    await box.getByRole('button', { name: 'أخرى' }).click();
    expect(await box.locator('.field-label').allTextContents()).toContain('اكتب التفاصيل (مطلوب)');
    await save.click();
    const under = box.locator('.field-bad').filter({ has: page.locator('input[name=expense_note]') });
    await under.locator('.field-error').waitFor();
    expect(await under.locator('.field-error').textContent()).toMatch(/^اكتب تفاصيل المصروف عند اختيار /);
    expect(await box.locator('.form-error').textContent()).toBe(await under.locator('.field-error').textContent());
    expect(await box.locator('input[name=expense_amount]').inputValue()).toBe('12,000');

    await box.locator('input[name=expense_note]').fill('أكياس');
    await save.click();
    await page.getByText('تم تسجيل المصروف').waitFor();
    await box.getByRole('cell', { name: 'أخرى' }).first().waitFor();
    expect(await box.locator('table').first().locator('tr').allInnerTexts()).toEqual([
      `كهرباء\t${money(40000)}`, `أخرى\t${money(12000)}`,
    ]);
    expect(await box.getByRole('button', { name: 'أخرى' }).getAttribute('aria-pressed')).toBe('true');
  });
});

describe('Close.today', () => {
  it('shows the expected cash, takes an opening override, needs a reason for a difference and closes with the fingerprint', async () => {
    const { server, front, token } = await suite.shop();
    const item = await add_item(server, token, { name: 'شاحن', quantity: 10, unit_cost: 4000 });
    await cash_sale(server, token, item.id, 3, 6000);
    await add_expense(server, token, 'نقل', 2000);
    const { page, sent } = await open(front, token, 'close');
    const moves = card(page, 'الحركة النقدية لليوم');
    await moves.waitFor();
    expect(await moves.locator('tr').allInnerTexts()).toEqual([
      'رصيد بداية اليوم (من آخر إغلاق)\t\n000\nد.ع',
      `+ مبيعات نقدية\t${money(18000)}`,
      `− مرتجعات نقدية\t${money(0)}`,
      `+ مقدمات ديون جديدة\t${money(0)}`,
      `+ دفعات ديون\t${money(0)}`,
      `− مصاريف\t${money(2000)}`,
      `− سحوبات\t${money(0)}`,
      `= المفروض في الصندوق\t${money(16000)}`,
    ]);

    await page.getByLabel('رصيد بداية اليوم', { exact: true }).fill('50000');
    await moves.getByText(money(66000)).waitFor();
    expect(sent.some((r) => r.path.endsWith('&opening_cash=50000'))).toBe(true);

    const counted = page.locator('input[name=counted]');
    const close = page.getByRole('button', { name: 'إغلاق اليوم' });
    await counted.fill('66000');
    await page.getByText('مطابق').waitFor();
    await counted.fill('65500');
    await page.getByText('نقص 500 د.ع').waitFor();
    expect(await close.isDisabled()).toBe(true);
    expect(await page.locator('.field-label').allTextContents()).toContain('سبب الفرق (مطلوب)');
    await page.locator('input[name=note]').fill('   ');
    expect(await close.isDisabled()).toBe(true);
    await page.locator('input[name=note]').fill('فكة ناقصة');
    await close.click();

    const done = card(page, `اليوم ${await page_today(page)} مُغلق`);
    await done.waitFor();
    const text = await done.textContent();
    expect(text).toContain(`المفروض ${money(66000)} · الفعلي ${money(65500)} · الفرق \u2066-500\u2069 د.ع`);
    expect(text).toContain('الملاحظة: فكة ناقصة');
    const fingerprint = await done.locator('.fingerprint strong').textContent();
    expect(fingerprint).toMatch(/^[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}$/);
    const post = JSON.parse(sent.find((r) => r.method === 'POST' && r.path === '/api/close').body);
    expect(post).toEqual({ day: await page_today(page), opening_cash: 50000, counted: 65500, note: 'فكة ناقصة' });
    const list = card(page, 'الإغلاقات السابقة');
    await list.locator('tbody tr').first().waitFor();
    expect(await list.locator('tbody tr').first().innerText()).toContain(fingerprint);
    await page.screenshot({ path: shot_path('close.png'), fullPage: true });

    // Another day shows its own state, not the close just made.
    await page.getByLabel('اليوم', { exact: true }).fill('2020-03-04');
    const past = card(page, 'اليوم 2020-03-04 لم يُغلق');
    await past.waitFor();
    await past.getByRole('button', { name: 'إلى إغلاق اليوم' }).click();
    await done.waitFor();
    expect(await page.getByLabel('اليوم', { exact: true }).inputValue()).toBe(await page_today(page));
  });

  it('shows a refusal under the counted amount and keeps what was typed', async () => {
    const { server, front, token } = await suite.shop();
    const { page } = await open(front, token, 'close');
    await page.locator('input[name=counted]').waitFor();
    // Another computer closes today first.
    await call(server, 'POST', '/api/close', { day: await page_today(page), opening_cash: 0, counted: 0, note: '' }, token);
    await page.locator('input[name=counted]').fill('0');
    await page.getByRole('button', { name: 'إغلاق اليوم' }).click();
    await page.locator('.form-error').filter({ hasText: 'تم إغلاق هذا اليوم مسبقًا' }).waitFor();
    expect(await page.locator('input[name=counted]').inputValue()).toBe('0');
  });
});

describe('Reminder.weekly', () => {
  function mark_days_ago(server, key, days) {
    const stamp = new Date(Date.now() - days * 86400000).toISOString().replace(/\.\d+Z$/, '+00:00');
    sql(server, `INSERT INTO meta (key, value) VALUES ('${key}', '${stamp}') ON CONFLICT(key) DO UPDATE SET value = excluded.value`);
  }

  it('asks for what is due, and stays hidden for the day after "لاحقًا"', async () => {
    const { server, front, token } = await suite.shop();
    mark_days_ago(server, 'last_export', 9);
    mark_days_ago(server, 'last_backup_copy', 8);
    const { page } = await open(front, token, '');
    const banner = page.getByRole('region', { name: 'تذكير أسبوعي' });
    await banner.waitFor();
    expect(await banner.locator('li').allTextContents()).toEqual([
      'احفظ التقرير الشامل كملف PDF (مرّ 9 يوم على آخر مرة).',
      'احفظ نسخة احتياطية على فلاشة أو قرص آخر (مرّ 8 يوم على آخر مرة).',
    ]);
    expect(await banner.getByRole('link', { name: 'حفظ التقرير PDF' }).getAttribute('href')).toBe('#/report/save');
    await page.screenshot({ path: shot_path('reminder.png') });

    await banner.getByRole('button', { name: 'لاحقًا' }).click();
    await banner.waitFor({ state: 'detached' });
    await page.reload();
    await page.locator('.stat').first().waitFor();
    expect(await banner.count()).toBe(0);

    // On a later day it asks again.
    await page.evaluate(() => localStorage.setItem('dremo_reminder_snoozed', '2000-01-01'));
    await page.reload();
    await banner.waitFor();
  });

  it('shows no backup line to a user without backups, and a saved copy ends the backup line', async () => {
    const { server, front, token } = await suite.shop();
    mark_days_ago(server, 'last_export', 7);
    mark_days_ago(server, 'last_backup_copy', 7);
    const sara = await add_user(server, token, {
      username: 'sara', display_name: 'سارة', role: 'employee', password: 'amber-lake-pillow-58',
    });
    const employee = await open(front, sara.token, '');
    const banner = employee.page.getByRole('region', { name: 'تذكير أسبوعي' });
    await banner.waitFor();
    expect(await banner.locator('li').count()).toBe(1);
    expect(await banner.getByRole('button', { name: 'حفظ نسخة احتياطية' }).count()).toBe(0);

    const { page } = await open(front, token, '');
    const mine = page.getByRole('region', { name: 'تذكير أسبوعي' });
    await mine.waitFor();
    const download = page.waitForEvent('download');
    await mine.getByRole('button', { name: 'حفظ نسخة احتياطية' }).click();
    const file = (await download).suggestedFilename();
    expect(file).toMatch(/^dremo-\d{8}-\d{6}-manual\.db$/);
    await page.getByText(`تم حفظ النسخة: ${file}`).waitFor();
    await expect.poll(() => mine.locator('li').count()).toBe(1);
    expect(await mine.locator('li').textContent()).toContain('التقرير الشامل');
  });
});

// The home screen and the full report, in Chromium against a real
// dremo-server: the start checklist, the tiles and cards against the
// dashboard's figures, and the report that saves itself once.
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { browser_suite, call, fake_shell, manager, shot_path } from '../support/browser.js';
import {
  add_expense, add_item, add_person, add_phone, add_withdrawal, cash_sale, dashboard, open_debt, page_today, sql,
} from '../support/shop-books.js';

const suite = browser_suite();
const money = (n) => `${n < 0 ? '\u2066-' : ''}${Math.abs(n).toLocaleString('en-US')}${n < 0 ? '\u2069' : ''} د.ع`;

async function home(front, token) {
  const opened = await suite.page(front, { token });
  await opened.page.goto(front.url);
  await opened.page.getByRole('heading', { name: `أهلًا ${manager.display_name}` }).waitFor();
  return opened;
}

const tile = (page, label) => page.locator('.stat').filter({ has: page.getByText(label, { exact: true }) }).locator('.stat-value');
const card = (page, title) =>
  page.locator('.card').filter({ has: page.getByRole('heading', { name: title, exact: typeof title === 'string' }) });

describe('Home.start checklist', () => {
  it('ticks its steps from the shop, counts phones as stock, and stays hidden after signing out', async () => {
    const { server, front, token } = await suite.shop();
    // Setup names the manager as the shop's first person; a shop whose list
    // is empty starts with no step done.
    sql(server, 'DELETE FROM people');
    const { page } = await home(front, token);
    const checklist = page.locator('.start-card');
    await checklist.getByRole('heading', { name: 'خطوات البدء (0 من 4)' }).waitFor();
    expect(await checklist.getByRole('link').evaluateAll((links) => links.map((a) => a.getAttribute('href')))).toEqual([
      '#/settings', '#/stock', '#/debts/new', '#/close',
    ]);

    // An item worth nothing is not stock yet; one phone is.
    await add_person(server, token, 'علي حسن');
    await add_item(server, token, { name: 'كفر', quantity: 3, unit_cost: 0 });
    await page.reload();
    await checklist.getByRole('heading', { name: 'خطوات البدء (1 من 4)' }).waitFor();
    expect(await checklist.getByRole('link', { name: 'أدخل البضاعة الموجودة مع عددها' }).count()).toBe(1);
    await add_phone(server, token, { imei: '356789012345671', cost: 400000, price_min: 450000, price_max: 480000 });
    await page.reload();
    await checklist.getByRole('heading', { name: 'خطوات البدء (2 من 4)' }).waitFor();
    expect(await checklist.getByRole('link').count()).toBe(2);
    expect(await checklist.locator('.step-done').allTextContents()).toEqual([
      'أضف أسماء الأشخاص (من يعطي ويستلم ويسحب)', 'أدخل البضاعة الموجودة مع عددها',
    ]);
    await page.emulateMedia({ media: 'print' });
    expect(await checklist.isVisible()).toBe(false);
    expect(await page.locator('.quick-tiles').isVisible()).toBe(false);
    await page.emulateMedia({ media: 'screen' });

    await checklist.getByRole('button', { name: 'إخفاء' }).click();
    await checklist.waitFor({ state: 'detached' });
    await page.locator('.sidebar').getByRole('button', { name: 'خروج' }).click();
    await page.locator('input[name=username]').fill('manager');
    await page.locator('input[name=password]').fill(manager.password);
    await page.getByRole('button', { name: 'دخول', exact: true }).click();
    await page.getByRole('heading', { name: `أهلًا ${manager.display_name}` }).waitFor();
    await page.locator('.stat').first().waitFor();
    expect(await page.locator('.start-card').count()).toBe(0);
    expect(await call(server, 'GET', '/api/dashboard', undefined, token).then((a) => a.status)).toBe(401);
  });
});

describe('Home.figures', () => {
  it('shows the tiles and cards the dashboard answers', async () => {
    const { server, front, token } = await suite.shop();
    const ali = await add_person(server, token, 'علي حسن');
    const item = await add_item(server, token, { name: 'شاحن', quantity: 10, unit_cost: 4000, sale_price: 6000 });
    await add_item(server, token, { name: 'سماعة', quantity: 0, unit_cost: 2000 });
    await cash_sale(server, token, item.id, 2, 6000);
    await open_debt(server, token, { name: 'كرار عباس', total: 250000, down_payment: 50000 });
    await add_expense(server, token, 'كهرباء', 15000);
    await add_withdrawal(server, token, ali.id, 20000);
    const d = await dashboard(server, token);

    const { page } = await home(front, token);
    await page.locator('.stat').first().waitFor();
    const expected = [
      ['مجموع الديون (الباقي)', d.debts.remaining],
      ['المطلوب هذا الشهر', d.debts.due_this_month],
      ['المحصّل هذا الشهر', d.debts.collected_this_month],
      ['المتأخر', d.debts.arrears],
      ['مبيعات اليوم', d.sales_today.total],
      ['ربح اليوم', d.sales_today.profit],
      ['مبيعات الشهر', d.sales_month.total],
      ['ربح الشهر', d.sales_month.profit],
      ['رأس المال (البضاعة بسعر الشراء)', d.capital],
      ['إجمالي أموال المحل (رأس المال + الديون)', d.shop_worth],
    ];
    for (const [label, value] of expected) expect([label, await tile(page, label).textContent()]).toEqual([label, money(value)]);
    expect(d.sales_today.total).toBe(12000);

    const cash = card(page, 'الصندوق اليوم');
    expect(await cash.locator('tr').allInnerTexts()).toEqual([
      `مبيعات نقدية\t${money(12000)}`,
      `مقدمات ديون جديدة\t${money(50000)}`,
      `دفعات ديون\t${money(0)}`,
      `مصاريف\t−${money(15000)}`,
      `سحوبات\t−${money(20000)}`,
    ]);
    expect(await cash.textContent()).toContain('لم يُغلق أي يوم بعد');
    expect(await card(page, 'المخزون').textContent()).toContain('1 صنف نفدت كميته — عرض');
    expect(await card(page, 'هذا الشهر').locator('tr').allInnerTexts()).toEqual([`سحوبات علي حسن\t${money(20000)}`]);
    expect(await card(page, /^ديون تحتاج متابعة/).textContent()).toContain('لا توجد ديون متأخرة');

    // After a close the cash card counts from it and names the close.
    const today = await page_today(page);
    const status = await call(server, 'GET', `/api/close?day=${today}`, undefined, token);
    const closed = await call(server, 'POST', '/api/close', { day: today, opening_cash: 0, counted: status.body.expected - 500, note: 'نقص' }, token);
    expect(closed.status).toBe(200);
    await page.reload();
    const since = card(page, 'الصندوق منذ آخر إغلاق');
    await since.waitFor();
    expect(await since.textContent()).toContain(`آخر إغلاق: ${today} (الفرق \u2066-500\u2069)`);
    await page.screenshot({ path: shot_path('home.png'), fullPage: true });
    await page.setViewportSize({ width: 600, height: 800 });
    await page.screenshot({ path: shot_path('home-600.png'), fullPage: true });

    // A tile with a link moves to its screen.
    await tile(page, 'مبيعات اليوم').click();
    await expect.poll(() => page.evaluate(() => location.hash)).toBe('#/sales');
  });
});

describe('Report.full', () => {
  it('lists open debts, active items and phones in stock with their totals', async () => {
    const { server, front, token } = await suite.shop();
    await add_item(server, token, { name: 'شاحن', quantity: 10, unit_cost: 4000, sale_price: 6000 });
    await add_item(server, token, { name: 'سماعة', quantity: 0, unit_cost: 2000 });
    const old = await add_item(server, token, { name: 'كفر قديم', quantity: 0, unit_cost: 1000 });
    await call(server, 'PUT', `/api/items/${old.id}`, { name: 'كفر قديم', sale_price: 0, active: false, version: old.version }, token);
    await add_phone(server, token, { imei: '356789012345671', cost: 400000, price_min: 450000, price_max: 480000 });
    await open_debt(server, token, { name: 'كرار عباس', total: 250000, down_payment: 50000 });
    await open_debt(server, token, { name: 'فاطمة جاسم', total: 90000 });

    const { page } = await suite.page(front, { token });
    await page.goto(`${front.url}#/report`);
    const debts = card(page, 'الديون المفتوحة (2)');
    await debts.waitFor();
    expect(await debts.locator('tr.total').innerText()).toBe(`المجموع\t${money(290000)}\t${money(0)}\t`);
    const items = card(page, 'الأصناف (2 · 1 نافدة)');
    expect(await items.locator('tbody tr').count()).toBe(3);
    expect(await items.locator('tr.late').innerText()).toContain('سماعة');
    expect(await items.locator('tr.total').innerText()).toBe(`المجموع\t${money(40000)}`);
    const phones = card(page, 'الموبايلات في المخزن (1)');
    expect(await phones.locator('tbody tr').first().innerText()).toBe(
      `Samsung A15\t356789012345671\tجديد\t${money(400000)}\t450,000 – 480,000`,
    );
    await page.emulateMedia({ media: 'print' });
    expect(await page.locator('.print-head').isVisible()).toBe(true);
    expect(await page.locator('.page-head').isVisible()).toBe(false);
    await page.screenshot({ path: shot_path('report-print.png'), fullPage: true });
  });

  it('prints every row of a long debt list, also the parts never scrolled to', async () => {
    const { server, front, token } = await suite.shop();
    sql(server, `WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 900)
      INSERT INTO customers (name, phone, created_at)
        SELECT 'زبون ' || i, printf('0770%07d', i), '2026-01-01T10:00:00+03:00' FROM k;
      INSERT INTO debts (customer_id, kind, total, down_payment, plan, opening, cancelled, created_by, created_at)
        SELECT id, 'عطور', 10000, 0, 'open', 0, 0, 1, '2026-01-01T10:00:00+03:00' FROM customers;`);
    const { page } = await suite.page(front, { token });
    await page.goto(`${front.url}#/report`);
    await card(page, 'الديون المفتوحة (900)').locator('tr.total').waitFor();
    const pdf = await page.pdf({ format: 'A4' });
    const text = execFileSync('pdftotext', ['-', '-'], { input: pdf, encoding: 'utf8' });
    for (const phone of ['07700000001', '07700000450', '07700000900']) expect(text).toContain(phone);
    expect(text).toContain('9,000,000');
  });

  it('opened to save, prints once in a plain browser, marks the export and shows the report', async () => {
    const { front, token } = await suite.shop();
    const { page, sent } = await suite.page(front, { token });
    await page.addInitScript(() => {
      window.__prints = 0;
      window.print = () => {
        window.__prints += 1;
      };
    });
    await page.goto(`${front.url}#/report/save`);
    await expect.poll(() => page.evaluate(() => location.hash)).toBe('#/report');
    await page.getByRole('heading', { name: 'الأرقام الرئيسية' }).waitFor();
    await page.waitForTimeout(600);
    expect(await page.evaluate(() => window.__prints)).toBe(1);
    expect(sent.filter((r) => r.path === '/api/reminders/export')).toHaveLength(1);
    expect(await page.locator('.toast').count()).toBe(0);
    // Loading the page again shows the report without saving it again.
    await page.reload();
    await page.getByRole('heading', { name: 'الأرقام الرئيسية' }).waitFor();
    await page.waitForTimeout(600);
    expect(await page.evaluate(() => window.__prints)).toBe(0);
    expect(sent.filter((r) => r.path === '/api/reminders/export')).toHaveLength(1);
  });

  it('opened to save in the desktop program, saves one PDF named by shop, title and day', async () => {
    const { server, front } = await suite.shop();
    const { page } = await suite.page(front);
    const calls = await fake_shell(page, server, { save_pdf: () => '/home/shop/Documents/report.pdf' });
    await page.goto(front.url);
    await page.locator('input[name=username]').fill('manager');
    await page.locator('input[name=password]').fill(manager.password);
    await page.getByRole('button', { name: 'دخول', exact: true }).click();
    await page.locator('.sidebar').waitFor();
    await page.evaluate(() => {
      location.hash = '#/report/save';
    });
    await page.getByText('تم حفظ الملف: /home/shop/Documents/report.pdf').waitFor();
    await expect.poll(() => page.evaluate(() => location.hash)).toBe('#/report');
    await page.waitForTimeout(600);
    const saves = calls.filter((c) => c.cmd === 'save_pdf');
    expect(saves.map((c) => c.args)).toEqual([{ name: `محل النور - التقرير الشامل - ${await page_today(page)}` }]);
    expect(calls.filter((c) => c.cmd === 'api' && c.args.path === '/api/reminders/export')).toHaveLength(1);
  });
});

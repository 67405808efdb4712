// The debts list: status tabs, the debounced search, look-ahead paging and
// the WhatsApp reminder of late and nearly due debts.
import { beforeAll, describe, expect, it } from 'vitest';
import { file_shop, open_page, record_api, shot_path } from '../support/browser.js';
import { customer, instalment_debt, ok, open_debt, open_screen, requests_to } from '../support/debts.js';

const shop = file_shop();

beforeAll(async () => {
  const many = await customer(shop.server, shop.token, 'زبون الدفتر الكبير', '0771 000 0000');
  for (let i = 0; i < 101; i += 1) {
    await open_debt(shop.server, shop.token, many.id, { total: 10000 + i, kind: 'ساعات', description: `ساعة-صفحات ${i}` });
  }
  const late = await customer(shop.server, shop.token, 'حسين علي', '0770 123 4567');
  await instalment_debt(shop.server, shop.token, late.id, { total: 600000, monthly: 100000, from: -2, alert_day: 1, due_day: 1 });
  const short = await customer(shop.server, shop.token, 'رقم ناقص', '07701');
  await instalment_debt(shop.server, shop.token, short.id, { total: 300000, monthly: 100000, from: -2, alert_day: 1, due_day: 1 });
  const paid = await customer(shop.server, shop.token, 'زينب مسددة', '');
  await open_debt(shop.server, shop.token, paid.id, { total: 50000, down_payment: 50000 });
});

async function list_page(options) {
  const opened = await open_page(shop.browser, shop.front.url, { token: shop.token, ...options });
  const sent = record_api(opened.page);
  await open_screen(opened.page, shop.front, 'debts', 'الديون والأقساط');
  return { ...opened, sent };
}

const rows = (page) => page.locator('table.debts-list tbody tr');

describe('DebtsScreen', () => {
  it('searches 250 ms after the last key, pages by look-ahead and starts again at 100 on a new search or tab', async () => {
    const { page, context, sent } = await list_page();
    await page.locator('.stats .stat').first().waitFor();
    expect(requests_to(sent, '/api/debts?').filter((r) => r.path.includes('limit='))[0].path).toBe('/api/debts?status=open&q=&limit=101');

    await page.getByPlaceholder('ابحث بالاسم أو الهاتف أو نوع الحاجة…').pressSequentially('صفحات', { delay: 40 });
    const searches = () => requests_to(sent, '/api/debts?').map((r) => decodeURIComponent(r.path)).filter((p) => p.includes('q=ص'));
    await expect.poll(searches).toEqual(['/api/debts?status=open&q=صفحات&limit=101']);
    await expect.poll(() => rows(page).first().textContent()).toContain('زبون الدفتر الكبير');
    expect(await rows(page).count()).toBe(100);

    const more = page.getByRole('button', { name: 'عرض 100 أخرى' });
    await more.click();
    await expect.poll(() => rows(page).count()).toBe(101);
    expect(decodeURIComponent(sent.at(-1).path)).toBe('/api/debts?status=open&q=صفحات&limit=201');
    expect(await more.count()).toBe(0);

    await page.getByRole('button', { name: 'الكل' }).click();
    await expect.poll(() => decodeURIComponent(sent.at(-1).path)).toBe('/api/debts?status=all&q=صفحات&limit=101');
    await expect.poll(() => rows(page).count()).toBe(100);
    await context.close();
  });

  it('shows no more button when exactly 100 debts match', async () => {
    const one = await ok(shop.server, shop.token, 'GET', '/api/debts?q=' + encodeURIComponent('ساعة-صفحات 100'));
    await ok(shop.server, shop.token, 'POST', `/api/debts/${one[0].id}/cancel`, { reason: 'تجربة' });
    const { page, context } = await list_page();
    await page.getByPlaceholder('ابحث بالاسم أو الهاتف أو نوع الحاجة…').fill('صفحات');
    await expect.poll(() => rows(page).count()).toBe(100);
    await page.locator('table.debts-list').waitFor();
    await page.waitForTimeout(400);
    expect(await page.getByRole('button', { name: 'عرض 100 أخرى' }).count()).toBe(0);
    await context.close();
  });

  it('keeps each tab to its status and says when nothing matches', async () => {
    const { page, context } = await list_page();
    await page.getByRole('button', { name: 'متأخر' }).click();
    await expect.poll(() => rows(page).count()).toBe(2);
    expect(await rows(page).locator('.badge').allTextContents()).toEqual(['متأخر', 'متأخر']);
    await page.getByRole('button', { name: 'مسدد' }).click();
    await expect.poll(() => rows(page).count()).toBe(1);
    expect(await rows(page).first().textContent()).toContain('زينب مسددة');
    expect(await rows(page).first().getByRole('button', { name: 'دفعة' }).count()).toBe(0);
    await page.getByPlaceholder('ابحث بالاسم أو الهاتف أو نوع الحاجة…').fill('لا أحد بهذا الاسم');
    await page.getByText('لا توجد ديون مطابقة').waitFor();
    await page.getByPlaceholder('ابحث بالاسم أو الهاتف أو نوع الحاجة…').fill('');
    await rows(page).filter({ hasText: 'زينب مسددة' }).locator('td').nth(1).click();
    await page.getByRole('heading', { level: 2, name: /^دين رقم \d+ — زينب مسددة$/ }).waitFor();
    await context.close();
  });

  it('links a late debt to WhatsApp with the encoded reminder, alone in a new window, and offers nothing for a short number', async () => {
    const { page, context } = await list_page();
    await page.getByRole('button', { name: 'متأخر' }).click();
    const late = rows(page).filter({ hasText: 'حسين علي' });
    await late.waitFor();
    const link = late.getByRole('link', { name: 'واتساب' });
    const href = new URL(await link.getAttribute('href'));
    expect(href.origin + href.pathname).toBe('https://wa.me/9647701234567');
    expect(href.searchParams.get('text')).toBe(
      'مرحبًا حسين علي، نذكّرك من محل النور بأن عليك قسطًا متأخرًا بمبلغ 300,000 د.ع. الباقي الكلي 600,000 د.ع. نرجو المراجعة، وشكرًا لك.',
    );
    expect(await link.getAttribute('target')).toBe('_blank');
    expect((await link.getAttribute('rel')).split(' ').sort()).toEqual(['noopener', 'noreferrer']);
    const short = rows(page).filter({ hasText: 'رقم ناقص' });
    expect(await short.getByRole('link', { name: 'واتساب' }).count()).toBe(0);
    await context.close();
  });

  it('opens a payment from a row and shows its receipt', async () => {
    const { page, context, sent } = await list_page();
    await page.getByRole('button', { name: 'متأخر' }).click();
    const late = rows(page).filter({ hasText: 'حسين علي' });
    await late.getByRole('button', { name: 'دفعة' }).click();
    const dialog = page.getByRole('dialog', { name: 'دفعة — حسين علي' });
    expect(await dialog.locator('input[name=amount]').inputValue()).toBe('300,000');
    expect(await dialog.getByText('من أين؟').count()).toBe(0);
    await dialog.getByRole('button', { name: 'حفظ وطباعة الوصل' }).dblclick();
    const receipt = page.getByRole('dialog', { name: 'وصل استلام' });
    await receipt.waitFor();
    await page.waitForTimeout(300);
    expect(requests_to(sent, '/api/debts/', 'POST').length).toBe(1);
    expect(await receipt.locator('.receipt').textContent()).toContain('المبلغ المستلم: 300,000 د.ع');
    await page.screenshot({ path: shot_path('debts-receipt.png') });
    await receipt.locator('.actions').getByRole('button', { name: 'إغلاق' }).click();
    await page.getByRole('button', { name: 'المفتوحة' }).click();
    await page.screenshot({ path: shot_path('debts-list-1280.png') });
    await context.close();
  });

  it('lays the list out as cards on a narrow window', async () => {
    const { page, context } = await list_page({ viewport: { width: 600, height: 900 } });
    await page.getByRole('button', { name: 'منتظم' }).click();
    await page.getByRole('button', { name: 'متأخر' }).click();
    await rows(page).first().waitFor();
    const cells = await rows(page).first().locator('td').evaluateAll((tds) => tds.map((td) => td.getAttribute('data-label')));
    expect(cells.slice(0, 3)).toEqual(['الحالة', 'العميل', 'الحاجة']);
    await page.screenshot({ path: shot_path('debts-list-600.png'), fullPage: true });
    await context.close();
  });
});

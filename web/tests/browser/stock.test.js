// The stock screen in real Chromium against a real dremo-server: new items
// and their units, receiving, counting, editing, phones, and who may do what.
import { describe, expect, it } from 'vitest';
import { add_user, call, shot_path } from '../support/browser.js';
import { add_item, add_phone, get, posts_to, shop_for_file } from '../support/shop-data.js';

const shop = shop_for_file(async (server, token) => ({
  cover: await add_item(server, token, { name: 'كفر شفاف', quantity: 10, unit_cost: 1000, sale_price: 2500 }),
  watch: await add_item(server, token, { name: 'ساعة كاسيو', category: 'watch', quantity: 10, unit_cost: 40000, sale_price: 65000 }),
  stopped: await add_item(server, token, { name: 'سلك قديم', quantity: 4, unit_cost: 500, sale_price: 1000 }),
  percent: await add_item(server, token, { name: 'خصم 100%', quantity: 1 }),
  thousand: await add_item(server, token, { name: 'خصم 1000', quantity: 1 }),
  phone: await add_phone(server, token, { imei: '351234567890123', brand: 'Apple', model: 'iPhone 12', specs: '128GB', cost: 500000, price_min: 600000, price_max: 650000 }),
  employee: await add_user(server, token, { username: 'zahra', display_name: 'زهراء', role: 'employee', password: 'olive-tower-candle-31' }),
}));

async function stock_page(hash = 'stock', options) {
  const opened = await shop.open(hash, options);
  await opened.page.getByRole('heading', { name: 'المخزون', exact: true }).waitFor();
  return opened;
}

const dialog = (page) => page.getByRole('dialog');
const row_of = (page, name) => page.locator('tbody tr', { hasText: name });

describe('Stock.new_item', () => {
  it('follows the category with its unit, refuses an empty count with its text, and saves a count of 0', async () => {
    const { page, sent } = await stock_page();
    await page.getByRole('button', { name: '+ صنف جديد' }).click();
    const form = dialog(page);
    const unit_on = () => form.locator('fieldset', { hasText: 'الوحدة' }).locator('.chip-on').textContent();
    expect(await unit_on()).toBe('قطعة');
    for (const [category, unit] of [['عطور', 'مل'], ['غرام', 'غرام'], ['ساعات', 'قطعة'], ['عطور', 'مل']]) {
      await form.getByRole('button', { name: category, exact: true }).click();
      expect(await unit_on()).toBe(unit);
    }
    await form.locator('input[name=name]').fill('عطر مسك');
    await form.getByRole('button', { name: 'حفظ' }).dblclick();
    await form.locator('.form-error').waitFor();
    expect(await form.locator('.form-error').textContent()).toBe('العدد مطلوب');
    expect(await form.locator('.field-bad .field-label').textContent()).toBe('العدد الموجود الآن (مطلوب)');
    const posts = posts_to(sent, '/api/items');
    expect(posts).toHaveLength(1);
    expect(JSON.parse(posts[0].body)).toEqual({ category: 'perfume', name: 'عطر مسك', unit: 'ml', quantity: null, unit_cost: 0, sale_price: 0 });

    await form.locator('input[name=quantity]').fill('0');
    await form.getByRole('button', { name: 'حفظ' }).click();
    await form.waitFor({ state: 'detached' });
    await page.getByText('تمت إضافة الصنف').waitFor();
    expect(JSON.parse(posts_to(sent, '/api/items')[1].body).quantity).toBe(0);
    // Quantity 0 of an active item: styled as needing attention.
    expect(await row_of(page, 'عطر مسك').getAttribute('class')).toBe('late');
  });
});

describe('Stock.moves', () => {
  it('receives at a weighted average cost and keeps the save off for an empty or zero quantity', async () => {
    const { page } = await stock_page();
    await row_of(page, 'كفر شفاف').getByRole('button', { name: 'استلام بضاعة' }).click();
    const form = dialog(page);
    expect(await form.locator('p.muted').textContent()).toBe('الموجود: 10 قطعة بكلفة 1,000 د.ع — تُحسب الكلفة الجديدة بالمتوسط');
    const save = form.getByRole('button', { name: 'حفظ' });
    expect(await save.isDisabled()).toBe(true);
    await form.locator('input[name=quantity]').fill('0');
    expect(await save.isDisabled()).toBe(true);
    await form.locator('input[name=quantity]').fill('10');
    expect(await form.locator('input[name=unit_cost]').inputValue()).toBe('1,000');
    await form.locator('input[name=unit_cost]').fill('2001');
    await save.click();
    await form.waitFor({ state: 'detached' });
    // (10 × 1,000 + 10 × 2,001) ÷ 20 = 1,500.5, rounded half up.
    await row_of(page, 'كفر شفاف').getByText('1,501 د.ع').waitFor();
    expect(await row_of(page, 'كفر شفاف').locator('td').nth(2).textContent()).toBe('20 قطعة');
  });

  it('sends a count as the difference: 7 against 10 is −3, an equal count saves nothing', async () => {
    const { page, sent } = await stock_page();
    await row_of(page, 'ساعة كاسيو').getByRole('button', { name: 'جرد/تسوية' }).click();
    const form = dialog(page);
    const counted = form.locator('input[name=counted]');
    const difference = form.locator('.count-difference');
    const save = form.getByRole('button', { name: 'حفظ' });
    expect(await form.locator('p.muted').textContent()).toBe('المسجّل: 10 قطعة');
    await form.locator('input[name=reason]').fill('مفقود');
    expect(await counted.inputValue()).toBe('10');
    expect(await difference.textContent()).toBe('الفرق: 0');
    expect(await save.isDisabled()).toBe(true);
    for (const [typed, shown] of [['12', '+2'], ['', '0'], ['7', '\u2066-3\u2069']]) {
      await counted.fill(typed);
      expect(await difference.textContent()).toBe(`الفرق: ${shown}`);
    }
    await form.locator('input[name=reason]').fill('');
    expect(await save.isDisabled()).toBe(true);
    await form.locator('input[name=reason]').fill('مفقود');
    await save.click();
    await form.waitFor({ state: 'detached' });
    await page.getByText('تم تعديل الكمية').waitFor();
    expect(posts_to(sent, `/api/items/${shop.watch.id}/adjust`).map((r) => JSON.parse(r.body))).toEqual([{ delta: -3, reason: 'مفقود' }]);
    await row_of(page, 'ساعة كاسيو').getByText('7 قطعة').waitFor();

  });

  it('shows the 409 text for an edit another computer overtook, and changes nothing', async () => {
    const { page } = await stock_page();
    const all_card = page.getByRole('button', { name: /^الكل/ });
    await row_of(page, 'سلك قديم').waitFor();
    const active_before = Number((await all_card.locator('.stat-value').textContent()).split(' ')[0]);
    await row_of(page, 'سلك قديم').getByRole('button', { name: 'تعديل' }).click();
    const form = dialog(page);
    const item = (await get(shop.server, shop.token, '/api/items?q=سلك'))[0];
    const other = await call(shop.server, 'PUT', `/api/items/${item.id}`, { name: 'سلك قديم', sale_price: 1500, active: true, version: item.version }, shop.token);
    expect(other.status).toBe(200);
    await form.locator('input[name=name]').fill('سلك شحن');
    await form.getByRole('button', { name: 'حفظ' }).click();
    await form.locator('.form-error').waitFor();
    expect(await form.locator('.form-error').textContent()).toBe(
      'حفظ جهاز آخر تعديلًا على هذا السجل للتو؛ أعد فتحه لترى التعديل ثم احفظ من جديد',
    );
    expect((await get(shop.server, shop.token, '/api/items?q=سلك'))[0]).toMatchObject({ name: 'سلك قديم', sale_price: 1500 });

    await page.keyboard.press('Escape');
    await row_of(page, 'سلك قديم').getByRole('button', { name: 'تعديل' }).click();
    await form.getByRole('checkbox').uncheck();
    await form.getByRole('button', { name: 'حفظ' }).click();
    await form.waitFor({ state: 'detached' });
    await page.waitForFunction(() => [...document.querySelectorAll('tbody tr.voided')].some((r) => r.textContent.includes('سلك قديم')));
    // A stopped item counts in no card and no visible total.
    await expect.poll(() => all_card.locator('.stat-value').textContent()).toBe(`${active_before - 1} صنف`);
  });
});

describe('Stock.phones', () => {
  it('adds a phone with only a minimum price, puts the IMEI refusal under its field, and edits the range', async () => {
    const { page, sent } = await stock_page('stock/phones');
    await page.getByRole('button', { name: '+ موبايل' }).click();
    const form = dialog(page);
    await form.locator('input[name=imei]').fill('12345');
    await form.locator('input[name=brand]').fill('Samsung');
    await form.locator('input[name=model]').fill('A25');
    await form.locator('input[name=cost]').fill('250000');
    await form.locator('input[name=price_min]').fill('300000');
    await form.getByRole('button', { name: 'حفظ' }).click();
    await form.locator('.form-error').waitFor();
    expect(await form.locator('.field-bad input[name=imei]').count()).toBe(1);
    await form.locator('input[name=imei]').fill('35 9876-543210987');
    await form.getByRole('button', { name: 'حفظ' }).click();
    await form.waitFor({ state: 'detached' });
    const added = JSON.parse(posts_to(sent, '/api/phones').at(-1).body);
    expect(added).toMatchObject({ imei: '35 9876-543210987', price_min: 300000, price_max: 300000, condition: 'new', opening: false });
    const row = row_of(page, '359876543210987');
    await row.waitFor();
    expect(await row.locator('td').nth(4).textContent()).toBe('300,000 – 300,000');

    await row.getByRole('button', { name: 'تعديل السعر' }).click();
    const edit = page.getByRole('dialog', { name: 'Samsung A25' });
    await edit.locator('input[name=price_max]').fill('340000');
    await edit.getByRole('button', { name: 'حفظ' }).click();
    await edit.waitFor({ state: 'detached' });
    await row.getByText('300,000 – 340,000').waitFor();
  });

  it('asks a used phone for its seller, and opens a quick-search IMEI on every status', async () => {
    const { page } = await stock_page('stock/phones');
    await page.getByRole('button', { name: '+ موبايل' }).click();
    const form = dialog(page);
    await form.getByRole('button', { name: 'مستعمل' }).click();
    await form.locator('input[name=imei]').fill('354444444444444');
    await form.locator('input[name=brand]').fill('Huawei');
    await form.locator('input[name=model]').fill('Y9');
    await form.getByRole('button', { name: 'حفظ' }).click();
    await form.locator('.form-error').waitFor();
    expect(await form.locator('.field-bad input[name=seller_name]').count()).toBe(1);
    await page.keyboard.press('Escape');

    const sold = await call(shop.server, 'POST', '/api/sales/invoice', {
      lines: [{ item_id: null, phone_id: shop.phone.id, quantity: 1, unit_price: 620000, components: [] }],
      payment: 'cash', seller_id: null, note: '', paid_now: 0,
    }, shop.token);
    expect(sold.status).toBe(200);
    const opened = await stock_page(`stock/phones/${encodeURIComponent('351234567890123')}`);
    const row = row_of(opened.page, '351234567890123');
    await row.waitFor();
    expect(await opened.page.getByRole('searchbox').inputValue()).toBe('351234567890123');
    expect(await opened.page.getByRole('button', { name: 'الكل', exact: true }).getAttribute('aria-pressed')).toBe('true');
    expect(await row.getAttribute('class')).toBe('voided');
    expect(await row.locator('td').nth(2).textContent()).toBe('جديد · مباع');
    expect(await row.getByRole('button', { name: 'تعديل السعر' }).count()).toBe(0);
  });
});

describe('Stock.search', () => {
  it('finds what was typed, a percent sign included, on every change of the text', async () => {
    const { page, sent } = await stock_page();
    await row_of(page, 'خصم 1000').waitFor();
    await page.getByRole('searchbox').fill('100%');
    await page.waitForFunction(() => document.querySelectorAll('tbody tr').length === 1);
    expect(await page.locator('tbody tr td').first().textContent()).toBe('خصم 100%');
    expect(sent.some((r) => r.path === '/api/items?category=&q=100%25')).toBe(true);
    await page.getByRole('button', { name: /^ساعات/ }).click();
    await page.getByText('لا توجد أصناف بعد — أضف الأصناف مع العدد الفعلي الموجود في المحل').waitFor();
  });
});

describe('Stock.access', () => {
  it('lets an employee receive goods but neither count nor edit', async () => {
    const { page } = await stock_page('stock', { token: shop.employee.token });
    const row = row_of(page, 'كفر شفاف');
    await row.waitFor();
    expect(await row.getByRole('button').allTextContents()).toEqual(['استلام بضاعة']);
    expect(await page.getByRole('button', { name: '+ صنف جديد' }).count()).toBe(1);
    await page.getByRole('link', { name: 'الموبايلات' }).click();
    await page.locator('tbody tr').first().waitFor();
    expect(await page.getByRole('button', { name: 'تعديل السعر' }).count()).toBe(0);
  });
});

describe('Stock.layout', () => {
  it.each([
    ['1280', { width: 1280, height: 800 }],
    ['600', { width: 600, height: 900 }],
  ])('has nothing wider than the window at %s px', async (name, viewport) => {
    for (const hash of ['stock', 'stock/phones']) {
      const { page } = await stock_page(hash, { viewport });
      await page.locator('tbody tr').first().waitFor();
      await page.evaluate(() => document.fonts.ready);
      const wide = await page.evaluate(() => {
        const width = document.documentElement.clientWidth;
        return [...document.querySelectorAll('.main *')]
          .filter((el) => el.getBoundingClientRect().right > width + 1 || el.getBoundingClientRect().left < -1)
          .map((el) => el.className || el.tagName);
      });
      expect(wide).toEqual([]);
      await page.screenshot({ path: shot_path(`${hash.replace('/', '-')}-${name}.png`), fullPage: true });
    }
  });
});

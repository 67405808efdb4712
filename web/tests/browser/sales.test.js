// The till in real Chromium against a real dremo-server: finding goods by
// search and scanner, the cart, cash sales, the receipt and its copy.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { shot_path } from '../support/browser.js';
import { png_pixels } from '../support/png.js';
import { add_item, add_person, add_phone, get, posts_to, shop_for_file, stop_item } from '../support/shop-data.js';

const shop = shop_for_file(async (server, token) => {
  const goods = {
    cover: await add_item(server, token, { name: 'كفر 111111', quantity: 5, unit_cost: 1000, sale_price: 2500 }),
    cover_twin: await add_item(server, token, { name: 'كفر 111112', quantity: 5 }),
    empty: await add_item(server, token, { name: 'شاحن 222222', quantity: 0 }),
    perfume: await add_item(server, token, { name: 'عطر عود', category: 'perfume', unit: 'ml', quantity: 500, unit_cost: 100, sale_price: 300 }),
    bottle: await add_item(server, token, { name: 'قنينة 50 مل', category: 'box', quantity: 20, unit_cost: 750, sale_price: 0 }),
    free: await add_item(server, token, { name: 'ميدالية', quantity: 3, unit_cost: 0, sale_price: 0 }),
    phone: await add_phone(server, token, { imei: '356789012345671', brand: 'Samsung', model: 'A15', cost: 200000, price_min: 250000, price_max: 300000 }),
    // Kept in stock for the layout pictures.
    phone_kept: await add_phone(server, token, { imei: '356789012345689', brand: 'Xiaomi', model: 'Redmi 13C', condition: 'used', seller_name: 'حيدر', cost: 150000, price_min: 180000, price_max: 210000 }),
    phone_narrow: await add_phone(server, token, { imei: '356789012345697', brand: 'Xiaomi', model: 'Redmi 13C', condition: 'used', seller_name: 'حيدر', cost: 150000, price_min: 180000, price_max: 210000 }),
    seller: await add_person(server, token, 'علي البائع'),
  };
  const stopped = await add_item(server, token, { name: 'كفر 111113', quantity: 5 });
  await stop_item(server, token, stopped);
  return { goods };
});

async function sales_page(viewport) {
  const opened = await shop.open('sales', { viewport });
  await opened.page.getByRole('heading', { name: 'بيع جديد' }).waitFor();
  return opened;
}

const search = (page) => page.locator('input[name=sale_search]');
const cart_lines = (page) => page.getByRole('region', { name: 'الفاتورة' }).locator('.sale-line');
const save_button = (page) => page.getByRole('button', { name: /^حفظ البيع/ });

async function scan(page, code) {
  await search(page).fill(code);
  const answered = page.waitForResponse((r) => r.url().includes(`q=${encodeURIComponent(code)}`) && r.request().method() === 'GET');
  await search(page).press('Enter');
  await answered;
  // The cart renders in the same task as the answer; one frame settles it.
  await page.evaluate(() => new Promise(requestAnimationFrame));
}

describe('Sales.scanner', () => {
  it('adds a line on Enter only for exactly one match in stock, and one line per item', async () => {
    const { page } = await sales_page();
    expect(await page.evaluate(() => document.activeElement?.name)).toBe('sale_search');

    await scan(page, '11111'); // two covers in stock, and a stopped one
    expect(await cart_lines(page).count()).toBe(0);
    await scan(page, '222222'); // only the empty charger
    expect(await cart_lines(page).count()).toBe(0);
    await scan(page, '111113'); // stopped
    expect(await cart_lines(page).count()).toBe(0);

    await scan(page, '111111');
    await scan(page, '111111');
    expect(await cart_lines(page).count()).toBe(1);
    expect(await search(page).inputValue()).toBe('');
    expect(await cart_lines(page).locator('input[name=quantity]').inputValue()).toBe('2');
    expect(await cart_lines(page).locator('input[name=unit_price]').inputValue()).toBe('2,500');

    await page.getByRole('button', { name: 'موبايل' }).click();
    await page.getByLabel('ابحث بالـ IMEI أو الموديل').waitFor();
    await scan(page, '356789012345671');
    await scan(page, '356789012345671');
    expect(await cart_lines(page).count()).toBe(2);
    // A phone in the cart is no longer offered.
    await search(page).fill('345671');
    await page.waitForTimeout(600);
    expect(await page.locator('.pick-list').count()).toBe(0);
  });

  it('offers an item out of stock disabled, and never a stopped one or a box', async () => {
    const { page } = await sales_page();
    await search(page).fill('شاحن');
    const empty = page.locator('.pick', { hasText: 'شاحن 222222' });
    await empty.waitFor();
    expect(await empty.isDisabled()).toBe(true);
    expect(await empty.textContent()).toContain('(إكسسوارات · متوفر 0 قطعة)');
    await search(page).fill('');
    await page.locator('.pick', { hasText: 'عطر عود' }).waitFor();
    const offered = await page.locator('.pick').allTextContents();
    expect(offered.some((t) => t.includes('قنينة'))).toBe(false);
    expect(offered.some((t) => t.includes('111113'))).toBe(false);
    await page.getByRole('button', { name: 'عطور', exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('.pick').length === 1);
  });
});

describe('Sales.cart', () => {
  it('takes a price of 0 but not an empty one, warns on a phone outside its range without blocking, and sends a cash sale plainly', async () => {
    const { page, sent } = await sales_page();
    await scan(page, 'ميدالية');
    const price = cart_lines(page).first().locator('input[name=unit_price]');
    expect(await price.inputValue()).toBe('');
    expect(await save_button(page).isDisabled()).toBe(true);
    await price.fill('0');
    expect(await save_button(page).isDisabled()).toBe(false);
    await price.fill('');
    expect(await save_button(page).isDisabled()).toBe(true);
    await price.fill('0');

    await page.getByRole('button', { name: 'موبايل' }).click();
    await scan(page, '356789012345671');
    const phone_price = cart_lines(page).nth(1).locator('input[name=unit_price]');
    expect(await phone_price.inputValue()).toBe('300,000');
    expect(await page.locator('.warn-line').count()).toBe(0);
    await phone_price.fill('320000');
    expect((await page.locator('.warn-line').textContent()).trim()).toBe(
      'السعر خارج المدى المحدد (250,000 – 300,000). تأكد قبل الحفظ.',
    );
    expect(await page.locator('.sale-total').textContent()).toBe('المجموع (2 أسطر): 320,000 د.ع' + 'الربح 120,000 د.ع');

    await page.getByRole('button', { name: 'علي البائع' }).click();
    await page.locator('input[name=note]').fill('زبون دائم');
    await save_button(page).dblclick();
    const receipt = page.locator('#receipt');
    await receipt.waitFor();
    const invoices = posts_to(sent, '/api/sales/invoice');
    expect(invoices).toHaveLength(1);
    const body = JSON.parse(invoices[0].body);
    expect(body).toEqual({
      lines: [
        { item_id: shop.goods.free.id, phone_id: null, quantity: 1, unit_price: 0, components: [] },
        { item_id: null, phone_id: shop.goods.phone.id, quantity: 1, unit_price: 320000, components: [] },
      ],
      payment: 'cash',
      seller_id: shop.goods.seller.id,
      note: 'زبون دائم',
      paid_now: 0,
    });
    expect(invoices[0].headers['idempotency-key']).toMatch(/^[0-9a-f]{32}$/);

    const text = await receipt.innerText();
    expect(text).toContain('فاتورة رقم');
    expect(text).toContain('ميدالية: 1 × 0 = 0 د.ع');
    expect(text).toContain('Samsung A15 356789012345671: 1 × 320,000 = 320,000 د.ع');
    expect(text).toContain('المجموع: 320,000 د.ع');
    expect(text).toContain('نقدًا');
    expect(text).toContain('البائع: علي البائع');
    expect(text).not.toContain('نسخة');
    await page.getByRole('button', { name: 'إغلاق', exact: true }).last().click();
    await receipt.waitFor({ state: 'detached' });

    // The form starts again, the seller stays; the day's list has the sale.
    // The scanner's next code goes to the search field without a click (the
    // mode stays: phones).
    expect(await cart_lines(page).count()).toBe(0);
    await page.waitForFunction(() => document.activeElement?.name === 'sale_search');
    await page.keyboard.type('3567');
    expect(await search(page).inputValue()).toBe('3567');
    await search(page).fill('');
    expect(await page.getByRole('button', { name: 'علي البائع' }).getAttribute('aria-pressed')).toBe('true');
    const invoice_button = page.getByRole('button', { name: /^فاتورة \d+$/ }).first();
    await invoice_button.waitFor();
    await invoice_button.click();
    await receipt.waitFor();
    expect(await receipt.innerText()).toContain('نسخة');
    expect(await get(shop.server, shop.token, '/api/phones?status=sold')).toHaveLength(1);
  });

  it('sends the perfume bottle as a component and counts its cost into the profit', async () => {
    const { page, sent } = await sales_page();
    await search(page).fill('عطر');
    await page.locator('.pick', { hasText: 'عطر عود' }).click();
    const line = cart_lines(page).first();
    await line.locator('input[name=quantity]').fill('50');
    await line.locator('select[name=bottle]').selectOption({ label: 'قنينة 50 مل (20)' });
    // 50 ml × 300 = 15,000; cost 50 × 100 + 750 = 5,750.
    expect(await page.locator('.sale-total').textContent()).toContain('الربح 9,250 د.ع');
    await save_button(page).click();
    await page.locator('#receipt').waitFor();
    const body = JSON.parse(posts_to(sent, '/api/sales/invoice')[0].body);
    expect(body.lines[0].components).toEqual([{ item_id: shop.goods.bottle.id, quantity: 1 }]);
    const bottle = (await get(shop.server, shop.token, '/api/items?category=box'))[0];
    expect(bottle.quantity).toBe(19);
  });

  it("shows the server's refusal under the field it names and keeps the cart", async () => {
    const { page } = await sales_page();
    await search(page).fill('111112');
    await page.locator('.pick', { hasText: 'كفر 111112' }).click();
    await cart_lines(page).first().locator('input[name=quantity]').fill('9');
    await save_button(page).click();
    const error = page.locator('.form-error');
    await error.waitFor();
    expect(await error.textContent()).toBe('الكمية المتوفرة من "كفر 111112" هي 5 فقط');
    expect(await cart_lines(page).first().locator('.field-error').textContent()).toBe(await error.textContent());
    expect(await cart_lines(page).count()).toBe(1);
    expect((await get(shop.server, shop.token, '/api/items?q=111112'))[0].quantity).toBe(5);
  });
});

describe('Sales.receipt', () => {
  it('prints the receipt alone on a 72 mm strip', async () => {
    const { page } = await sales_page();
    await scan(page, '111111');
    await save_button(page).click();
    await page.locator('#receipt').waitFor();
    await page.emulateMedia({ media: 'print' });
    const shown = await page.evaluate(() => ({
      app: getComputedStyle(document.querySelector('.app')).display,
      head: getComputedStyle(document.querySelector('.modal-head')).display,
      buttons: [...document.querySelectorAll('.modal button')].map((b) => getComputedStyle(b).display),
      width: document.querySelector('#receipt').getBoundingClientRect().width,
      receipt_class: document.querySelector('#receipt').classList.contains('receipt'),
    }));
    expect(shown).toMatchObject({ app: 'none', head: 'none', receipt_class: true });
    expect(shown.buttons.every((d) => d === 'none')).toBe(true);
    expect(Math.round(shown.width)).toBe(272);
    const pdf = await page.pdf({ preferCSSPageSize: true, width: '88mm', height: '200mm', printBackground: true });
    const file = shot_path('sale-receipt.pdf');
    writeFileSync(file, pdf);
    const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
    expect(info).toMatch(/Pages:\s+1\n/);
    execFileSync('pdftoppm', ['-png', '-r', '110', '-singlefile', file, shot_path('sale-receipt-pdf')]);
    const words = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    expect(words).toContain('2,500');
  });

  it('holds the till behind it out of reach, keeps Tab inside, scrolls nothing behind, and shows the sale toast above it', async () => {
    // Short enough for the page behind to scroll.
    const { page } = await sales_page({ width: 1280, height: 500 });
    await scan(page, '111111');
    expect(await page.evaluate(() => document.scrollingElement.scrollHeight > innerHeight)).toBe(true);
    // Half way down, where the wheel could move the page either way.
    await page.evaluate(() => window.scrollTo(0, (document.scrollingElement.scrollHeight - innerHeight) / 2));
    // A link of the side bar, beside the receipt, not under it.
    const behind_box = await page.locator('.sidebar a').first().boundingBox();
    // Clicked where it stands, not scrolled to first.
    await save_button(page).evaluate((button) => button.click());
    await page.locator('#receipt').waitFor();
    const toast = page.locator('[data-sonner-toast]').filter({ hasText: 'تم البيع' });
    await toast.waitFor();
    await page.waitForTimeout(400); // the toast slides in
    const box = await toast.boundingBox();
    // The toast is drawn above the dimmed page: inside its edges it looks the
    // same as once the receipt has closed.
    const inside = { x: box.x + 16, y: box.y + box.height / 2 - 4, width: 8, height: 8 };
    const toast_shot = async () => png_pixels(await page.screenshot({ clip: inside, animations: 'disabled' })).at(4, 4);
    const over_dialog = await toast_shot();
    const behind = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x, y)?.closest('[role=dialog]') !== null,
      [behind_box.x + behind_box.width / 2, behind_box.y + behind_box.height / 2],
    );
    expect(behind).toBe(true);
    // Nothing behind takes the focus, not even from a script.
    const takes_focus = () =>
      page.locator('.sidebar a').first().evaluate((link) => {
        link.focus();
        return document.activeElement === link;
      });
    expect(await takes_focus()).toBe(false);

    // A click on the page behind lands on the dimmed page and closes the
    // receipt; before that, Tab and Shift+Tab never leave the dialog.
    for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      expect(await page.evaluate(() => document.activeElement?.closest('[role=dialog]') !== null)).toBe(true);
    }
    // The wheel, over the dimmed page and over the receipt, both ways: the
    // page behind stays where it was (it can scroll both ways from there).
    const scroll_top = () => page.evaluate(() => document.scrollingElement.scrollTop);
    const scrolled = await scroll_top();
    expect(scrolled).toBeGreaterThan(0);
    expect(await page.evaluate(() => document.scrollingElement.scrollHeight - innerHeight)).toBeGreaterThan(scrolled);
    const receipt_box = await page.locator('#receipt').boundingBox();
    for (const [x, y] of [[behind_box.x + 10, behind_box.y + 10], [receipt_box.x + 10, receipt_box.y + 10]]) {
      await page.mouse.move(x, y);
      for (const dy of [-400, 400, 400]) {
        await page.mouse.wheel(0, dy);
        await page.waitForTimeout(100);
        expect(await scroll_top()).toBe(scrolled);
      }
    }
    for (const key of ['PageDown', 'PageUp', 'End']) {
      await page.keyboard.press(key);
      await page.waitForTimeout(100);
      expect(await scroll_top()).toBe(scrolled);
    }
    await page.mouse.click(behind_box.x + 10, behind_box.y + 10);
    await page.locator('#receipt').waitFor({ state: 'detached' });
    await page.waitForTimeout(200); // the dimmed page fades out
    const undimmed = await toast_shot();
    expect(over_dialog).toEqual(undimmed);
    expect(await takes_focus()).toBe(true);
  });
});

describe('Sales.layout', () => {
  it.each([
    ['1280', { width: 1280, height: 800 }, '356789012345689'],
    ['600', { width: 600, height: 900 }, '356789012345697'],
  ])('is laid out without overflow at %s px (empty, with a cart, with a receipt)', async (name, viewport, imei) => {
    const { page } = await sales_page(viewport);
    await page.locator('.pick').first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    const overflow = () =>
      page.evaluate(() => {
        const width = document.documentElement.clientWidth;
        return [...document.querySelectorAll('.main *')]
          .filter((el) => el.getBoundingClientRect().right > width + 1 || el.getBoundingClientRect().left < -1)
          .map((el) => el.className || el.tagName);
      });
    expect(await overflow()).toEqual([]);
    await page.screenshot({ path: shot_path(`sales-empty-${name}.png`), fullPage: true });

    await scan(page, '111111');
    await page.getByRole('button', { name: 'موبايل' }).click();
    await scan(page, imei);
    await cart_lines(page).nth(1).locator('input[name=unit_price]').fill('250000');
    expect(await overflow()).toEqual([]);
    await page.screenshot({ path: shot_path(`sales-cart-${name}.png`), fullPage: true });

    await page.getByRole('button', { name: 'إكسسوارات / عطور / ساعات' }).click();
    await page.locator('.pick', { hasText: 'عطر عود' }).click();
    await cart_lines(page).nth(2).locator('input[name=quantity]').fill('30');
    await page.screenshot({ path: shot_path(`sales-perfume-${name}.png`), fullPage: true });
    await page.getByRole('button', { name: 'آجل (دين على الزبون)' }).click();
    await page.getByRole('button', { name: '+ زبون جديد' }).click();
    await page.locator('input[name=credit_customer_name]').fill('أم علي');
    await page.locator('input[name=credit_monthly]').fill('50000');
    await page.locator('.preview-lines').waitFor();
    expect(await overflow()).toEqual([]);
    await page.screenshot({ path: shot_path(`sales-credit-${name}.png`), fullPage: true });

    await page.getByRole('button', { name: 'نقد', exact: true }).click();
    await page.getByRole('button', { name: 'حفظ البيع', exact: true }).click();
    await page.locator('#receipt').waitFor();
    // The dialog fades in; the picture is of the receipt as it stays.
    await page.screenshot({ path: shot_path(`sales-receipt-${name}.png`), animations: 'disabled' });
  });
});

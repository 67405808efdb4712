// The shared widgets and the style sheet in real Chromium, signed in against
// a real dremo-server through the same-origin front.
import { describe, expect, it } from 'vitest';
import { file_shop, harness_dir, open_page, shot_path } from '../support/browser.js';

const shop = file_shop({ root: harness_dir });

async function sample(viewport) {
  const opened = await open_page(shop.browser, shop.front.url, { token: shop.token, viewport });
  await opened.page.goto(shop.front.url);
  await opened.page.getByRole('heading', { name: 'الديون والأقساط' }).waitFor();
  return opened;
}

describe('SamplePage.layout', () => {
  it('reads right to left in the Arabic font at 1280x800', async () => {
    const { page, context, foreign } = await sample({ width: 1280, height: 800 });
    await page.evaluate(() => document.fonts.ready);
    const facts = await page.evaluate(() => {
      const side = document.querySelector('.sidebar').getBoundingClientRect();
      const main = document.querySelector('.main').getBoundingClientRect();
      const loaded = [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, ''));
      return {
        dir: document.documentElement.dir,
        lang: document.documentElement.lang,
        side_right: side.left > main.left,
        side_width: side.width,
        font: getComputedStyle(document.body).fontFamily,
        loaded,
        arabic: document.fonts.check('16px "IBM Plex Sans Arabic"', 'محل'),
      };
    });
    expect(facts).toMatchObject({ dir: 'rtl', lang: 'ar', side_right: true, side_width: 200, arabic: true });
    expect(facts.font).toContain('IBM Plex Sans Arabic');
    expect(facts.loaded).toContain('IBM Plex Sans Arabic');
    await page.screenshot({ path: shot_path('sample-1280x800.png') });
    expect(foreign).toEqual([]);
    await context.close();
  });

  it('shows a list table as labelled cards at 600 px', async () => {
    const { page, context } = await sample({ width: 600, height: 900 });
    const cells = await page.evaluate(() => {
      const table = document.querySelector('table.list');
      const row = table.tBodies[0].rows[2];
      return {
        head: getComputedStyle(table.tHead).display,
        row: getComputedStyle(row).display,
        labels: Array.from(row.cells, (td) => getComputedStyle(td, '::before').content),
        empty_cell: getComputedStyle(row.cells[3]).display,
        shortcuts: getComputedStyle(document.querySelector('.sidebar .shortcuts')).display,
      };
    });
    expect(cells).toEqual({
      head: 'none',
      row: 'block',
      labels: ['"الزبون"', '"الحالة"', '"الباقي"', '"الاستحقاق"'],
      empty_cell: 'none',
      shortcuts: 'none',
    });
    await page.screenshot({ path: shot_path('sample-600.png'), fullPage: true });
    await context.close();
  });
});

describe('SamplePage.print', () => {
  it('hides the side bar and the buttons and shows the print head', async () => {
    const { page, context } = await sample({ width: 1280, height: 800 });
    await page.emulateMedia({ media: 'print' });
    const shown = await page.evaluate(() => {
      const display = (sel) => getComputedStyle(document.querySelector(sel)).display;
      return {
        sidebar: display('.sidebar'),
        page_head: display('.page-head'),
        button: display('button.primary'),
        print_head: display('.print-head'),
        shop: document.querySelector('.print-shop').textContent,
        by: document.querySelector('.print-head dl').textContent,
        head_cells: getComputedStyle(document.querySelector('table.list th')).color,
      };
    });
    expect(shown).toMatchObject({
      sidebar: 'none',
      page_head: 'none',
      button: 'none',
      print_head: 'flex',
      shop: 'محل النور',
      head_cells: 'rgb(255, 255, 255)',
    });
    expect(shown.by).toContain('بواسطة');
    expect(shown.by).toContain('أحمد كريم');
    await page.screenshot({ path: shot_path('sample-print.png') });
    await context.close();
  });

  it('prints an open receipt alone on a 72 mm strip', async () => {
    const { page, context } = await sample({ width: 1280, height: 800 });
    await page.getByRole('button', { name: 'وصل تجربة' }).click();
    await page.locator('#receipt').waitFor();
    await page.emulateMedia({ media: 'print' });
    const shown = await page.evaluate(() => ({
      app: getComputedStyle(document.querySelector('.app')).display,
      modal_width: document.querySelector('.modal').getBoundingClientRect().width,
      head: getComputedStyle(document.querySelector('.modal-head')).display,
    }));
    expect(shown.app).toBe('none');
    expect(shown.head).toBe('none');
    expect(Math.round(shown.modal_width)).toBe(272);
    await context.close();
  });
});

describe('SamplePage.paper', () => {
  // Page sizes in points, as the PDF states them.
  const media_boxes = (pdf) =>
    [...pdf.toString('latin1').matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g)].map((m) => [
      Math.round(Number(m[1])),
      Math.round(Number(m[2])),
    ]);

  it('prints a screen on A4 and a receipt on the printer page', async () => {
    const { page, context } = await sample({ width: 1280, height: 800 });
    const screen_pdf = await page.pdf({ preferCSSPageSize: true, format: 'Letter', printBackground: true });
    const a4 = media_boxes(screen_pdf);
    expect(a4.length).toBeGreaterThan(0);
    expect(a4.every(([w, h]) => w === 595 && Math.abs(h - 842) <= 1)).toBe(true);

    await page.getByRole('button', { name: 'وصل تجربة' }).click();
    await page.locator('#receipt').waitFor();
    const receipt_pdf = await page.pdf({ preferCSSPageSize: true, format: 'Letter' });
    expect(media_boxes(receipt_pdf)).toEqual([[612, 792]]);
    await context.close();
  });
});

describe('SamplePage.forms', () => {
  it('routes a refusal under its field, then saves and reloads the picker', async () => {
    const { page, context, foreign } = await sample({ width: 1280, height: 800 });
    await page.getByRole('button', { name: 'إضافة' }).click();
    const error_line = page.locator('.form-error');
    await error_line.waitFor();
    expect(await error_line.textContent()).toBe('الاسم مطلوب');
    expect(await page.locator('.field-bad .field-error').textContent()).toBe('الاسم مطلوب');
    expect(await page.evaluate(() => document.activeElement.className)).toBe('form-error');

    await page.locator('input[name=name]').fill('  علي حسن ');
    await page.getByRole('button', { name: 'إضافة' }).click();
    await page.getByText('تمت إضافة الاسم').waitFor();
    const chip = page.getByRole('button', { name: 'علي حسن' });
    await chip.waitFor();
    await chip.click();
    expect(await chip.getAttribute('aria-pressed')).toBe('true');
    expect(await page.locator('input[name=name]').inputValue()).toBe('');
    expect(foreign).toEqual([]);
    await context.close();
  });

  it('takes Arabic-Indic digits in an amount and returns the focus after a dialog', async () => {
    const { page, context } = await sample({ width: 1280, height: 800 });
    const amount = page.locator('input[name=amount]');
    await amount.click();
    await page.keyboard.type('٢٥٠٠');
    expect(await amount.inputValue()).toBe('2,500');
    await page.getByRole('button', { name: '000' }).click();
    expect(await amount.inputValue()).toBe('2,500,000');

    const opener = page.getByRole('button', { name: 'وصل تجربة' });
    await opener.click();
    await page.getByRole('dialog', { name: 'وصل' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.activeElement?.textContent === 'وصل تجربة');
    await context.close();
  });
});

// The frame as a shopkeeper sees it at 1280×800: the quick-search list shown
// whole, the recovery code unbroken inside its groups, and the side bar's
// labels, shortcuts and font buttons in reading order.
import { describe, expect, it } from 'vitest';
import { browser_suite, shot_path } from '../support/browser.js';
import { add_phone } from '../support/shop-books.js';

const suite = browser_suite();

// The on-screen left edge of the first and of the last character of an
// element's text.
function glyph_edges(locator) {
  return locator.evaluate((el) => {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const node = walker.nextNode();
    const box = (i) => {
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      return range.getBoundingClientRect().left;
    };
    return { first: box(0), last: box(node.length - 1) };
  });
}

describe('Frame.layout', () => {
  it('shows a phone hit whole inside the window, and the side bar on one line per entry', async () => {
    const { server, front, token } = await suite.shop();
    await add_phone(server, token, {
      imei: '356789012345671', cost: 100000, price_min: 120000, price_max: 150000, brand: 'Samsung', model: 'Galaxy A55 5G',
    });
    const { page } = await suite.page(front, { token });
    await page.goto(front.url);
    await page.locator('.sidebar').waitFor();

    const nav_heights = await page.locator('.side-nav a > span:not(.nav-badge)').evaluateAll((spans) =>
      spans.map((s) => [s.textContent, s.getBoundingClientRect().height]),
    );
    const line = nav_heights[0][1];
    for (const [label, height] of nav_heights) expect([label, height]).toEqual([label, line]);

    const shortcut_lines = await page.locator('.shortcuts').evaluate((el) => {
      const lines = new Map();
      for (const span of el.querySelectorAll('span')) {
        const top = Math.round(span.getBoundingClientRect().top);
        lines.set(top, [...(lines.get(top) ?? []), span.textContent]);
      }
      return [...lines.values()].map((spans) => spans.join(' '));
    });
    for (const text of shortcut_lines) expect(text.startsWith('·')).toBe(false);
    expect(shortcut_lines.join(' ')).toBe('F1 بيع · F2 الديون · F3 دين جديد · F4 العملاء · Ctrl+K بحث');

    // "A−" reads with the A first, on the left.
    for (const name of ['تصغير الخط', 'تكبير الخط']) {
      const { first, last } = await glyph_edges(page.getByRole('button', { name }));
      expect(first).toBeLessThan(last);
    }

    await page.getByRole('combobox', { name: 'بحث عن عميل أو موبايل أو صنف' }).fill('Galaxy');
    const hit = page.getByRole('option').filter({ hasText: 'Samsung Galaxy A55 5G' });
    await hit.waitFor();
    await page.screenshot({ path: shot_path('frame-search.png') });
    const list = await page.locator('#quick-search-list').boundingBox();
    expect(list.x).toBeGreaterThanOrEqual(0);
    expect(list.x + list.width).toBeLessThanOrEqual(1280);
    // Every line of the hit is drawn whole: nothing is cut by a scrolling box.
    const cut = await hit.evaluate((li) =>
      [...li.children].filter((child) => {
        const box = child.getBoundingClientRect();
        const shown = document.elementFromPoint(box.left + 2, box.top + box.height / 2);
        return child.scrollWidth > child.clientWidth + 1 || !li.contains(shown)
          || document.elementFromPoint(box.right - 2, box.top + box.height / 2) === null;
      }).map((c) => c.textContent),
    );
    expect(cut).toEqual([]);
    const detail = hit.locator('span[dir=auto]');
    expect(await detail.textContent()).toBe('356789012345671 · \u2066120,000–150,000\u2069');
    const range = await detail.evaluate((el) => {
      const text = el.firstChild;
      const at = (i) => {
        const r = document.createRange();
        r.setStart(text, i);
        r.setEnd(text, i + 1);
        return r.getBoundingClientRect().left;
      };
      const s = text.data;
      return { low: at(s.indexOf('120')), high: at(s.indexOf('150')) };
    });
    expect(range.low).toBeLessThan(range.high);
  });

  it('keeps each group of the recovery code on one line', async () => {
    const { front } = await suite.shop({ set_up: false });
    const { page } = await suite.page(front);
    await page.goto(front.url);
    await page.locator('input[name=shop_name]').fill('محل النور');
    await page.locator('input[name=display_name]').fill('أحمد كريم');
    await page.locator('input[name=username]').fill('manager');
    await page.locator('input[name=password]').fill('quiet-harbour-lantern-42');
    await page.locator('input[name=confirm]').fill('quiet-harbour-lantern-42');
    await page.getByRole('button', { name: 'إنشاء الحساب والدخول' }).click();
    const code = page.locator('.recovery-code');
    await code.waitFor();
    for (const width of [1280, 600, 360]) {
      await page.setViewportSize({ width, height: 800 });
      const groups = await code.locator('.code-group').evaluateAll((spans) =>
        spans.map((s) => ({ text: s.textContent, rects: s.getClientRects().length, top: Math.round(s.getBoundingClientRect().top) })),
      );
      expect(groups.map((g) => g.rects)).toEqual([1, 1, 1, 1]);
      if (width >= 600) expect(new Set(groups.map((g) => g.top)).size).toBe(1);
      expect(await code.textContent()).toMatch(/^[A-Z2-9]{5}(-[A-Z2-9]{5}){3}$/);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.screenshot({ path: shot_path('recovery-code.png') });
  });
});

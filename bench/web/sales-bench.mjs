// The till and the stock screen in Chromium on a served shop of 5,000 items:
// 200 sales made through the sales screen (barcode and Enter to the line
// shown, confirm to the receipt shown) beside the same API calls made alone,
// and the stock screen showing all 5,000 items beside its two list calls.
// Each screen figure is taken twice: once the page holds what it waits for,
// and once the browser has painted the frame after it (style, layout and
// paint included): what the shopkeeper sees.
//
//   node bench/web/sales-bench.mjs <dremo-server> [sales]
import { in_parallel, percentile, print_figures, served_shop, time_ms } from './lib.mjs';

const bin = process.argv[2];
const sales = Number(process.argv[3] || 200);
const kItems = 5000;
const code = (i) => String(100000 + i);

const shop = await served_shop({ server: bin });
try {
  await in_parallel(kItems, 8, (i) =>
    shop.call('POST', '/api/items', {
      category: 'accessory', name: `كفر ${code(i)}`, unit: 'piece', quantity: 1000, unit_cost: 1000, sale_price: 2500,
    }),
  );
  const ids = new Map((await shop.call('GET', '/api/items')).map((item) => [item.name, item.id]));

  // The API alone: the search a scanned code sends, then the invoice.
  const api_scan = [];
  const api_confirm = [];
  for (let n = 0; n < sales; n++) {
    const c = code(sales + n);
    api_scan.push(await time_ms(() => shop.call('GET', `/api/items?q=${c}`)));
    const body = {
      lines: [{ item_id: ids.get(`كفر ${c}`), phone_id: null, quantity: 1, unit_price: 2500, components: [] }],
      payment: 'cash', seller_id: null, note: '', paid_now: 0,
    };
    api_confirm.push(await time_ms(() => shop.call('POST', '/api/sales/invoice', body, `bench-api-${n}`)));
  }

  // The same sales through the screen, timed inside the page.
  const page = await shop.open('sales');
  await page.locator('input[name=sale_search]').waitFor();
  // Calls back once the next frame is painted: a task posted from the frame's
  // animation callback runs after that frame's paint.
  await page.evaluate(() => {
    window.__painted = (done) =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = done;
        channel.port2.postMessage(null);
      });
  });
  await page.evaluate(() => {
    const set_value = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const until = (root, done) =>
      new Promise((resolve) => {
        const start = performance.now();
        const watch = new MutationObserver(() => {
          if (!done()) return;
          watch.disconnect();
          const held = performance.now() - start;
          window.__painted(() => resolve([held, performance.now() - start]));
        });
        watch.observe(root, { childList: true, subtree: true });
      });
    window.__scan = (text) => {
      const input = document.querySelector('input[name=sale_search]');
      const lines = () => document.querySelectorAll('.cart .sale-line').length;
      const before = lines();
      set_value.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      const shown = until(document.querySelector('.cart'), () => lines() > before);
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      return shown;
    };
    window.__confirm = () => {
      const save = [...document.querySelectorAll('button[type=submit]')].find((b) => b.textContent.startsWith('حفظ البيع'));
      const shown = until(document.body, () => document.getElementById('receipt'));
      save.click();
      return shown;
    };
    window.__close = () => [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'إغلاق').click();
  });
  await page.waitForTimeout(1000);
  const screen_scan = [];
  const screen_confirm = [];
  for (let n = 0; n < sales; n++) {
    screen_scan.push(await page.evaluate((c) => window.__scan(c), code(n)));
    screen_confirm.push(await page.evaluate(() => window.__confirm()));
    await page.evaluate(() => window.__close());
    // The lists reload after a save; a scanner's next code comes after that.
    await page.waitForLoadState('networkidle');
    await page.waitForTimeout(300);
  }

  // The stock screen: all 5,000 items shown after the route changes.
  const api_stock = [];
  for (let n = 0; n < 20; n++) {
    api_stock.push(await time_ms(() => Promise.all([shop.call('GET', '/api/items'), shop.call('GET', '/api/items?category=&q=')])));
  }
  const screen_stock = [];
  for (let n = 0; n < 20; n++) {
    await page.evaluate(() => {
      window.location.hash = '#/sales';
    });
    await page.locator('input[name=sale_search]').waitFor();
    await page.waitForLoadState('networkidle');
    screen_stock.push(
      await page.evaluate(
        (count) =>
          new Promise((resolve) => {
            const start = performance.now();
            const first = new Promise((shown) => {
              const watch = new MutationObserver(() => {
                if (!document.querySelector('table.items-table tbody tr')) return;
                watch.disconnect();
                window.__painted(() => shown(performance.now() - start));
              });
              watch.observe(document.body, { childList: true, subtree: true });
            });
            const watch = new MutationObserver(() => {
              if (document.querySelectorAll('table.items-table tbody tr').length < count) return;
              watch.disconnect();
              const held = performance.now() - start;
              window.__painted(async () => {
                const all = performance.now() - start;
                resolve([held, all, await first]);
              });
            });
            watch.observe(document.body, { childList: true, subtree: true });
            window.location.hash = '#/stock';
          }),
        kItems,
      ),
    );
  }

  console.log(`Web UI in Chromium, ${sales} sales on a shop of ${kItems.toLocaleString('en-US')} items (held: in the page; shown: painted)`);
  const held = (samples) => samples.map((s) => s[0]);
  const shown = (samples) => samples.map((s) => s[1]);
  const stock = `stock screen → ${kItems.toLocaleString('en-US')} items`;
  print_figures('barcode + Enter → line held', held(screen_scan), api_scan);
  print_figures('barcode + Enter → line shown', shown(screen_scan), api_scan);
  print_figures('confirm → receipt held', held(screen_confirm), api_confirm);
  print_figures('confirm → receipt shown', shown(screen_confirm), api_confirm);
  print_figures(`${stock} held`, held(screen_stock), api_stock);
  print_figures(`${stock} shown`, shown(screen_stock), api_stock);
  print_figures('stock screen → its first rows shown', screen_stock.map((s) => s[2]), api_stock);
  const aim = (label, ok) => console.log(`  ${ok ? 'within' : 'OVER'} aim: ${label}`);
  const adds = (screen, api) => percentile(shown(screen), 99) - percentile(api, 99);
  aim('the screen adds at most 30 ms at p99 to a scan (shown)', adds(screen_scan, api_scan) <= 30);
  aim('the screen adds at most 30 ms at p99 to a confirm (shown)', adds(screen_confirm, api_confirm) <= 30);
  aim('the stock screen shows 5,000 items within 300 ms (p99, shown)', percentile(shown(screen_stock), 99) <= 300);
} finally {
  await shop.close();
}

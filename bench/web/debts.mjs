// The debt screens in Chromium on the bench shop of 30,000 debts and 200,000
// payments (made by debts_bench), against the same API calls alone in the
// same page and run:
//   - the debts list until its first 100 rows are in the page;
//   - a debt page of 60 instalments and 100 payments until both tables are.
// Prints p50 and p99 of each and what the screen adds at p99.
//
//   node bench/web/debts.mjs [build folder] [runs]      default: build 40
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch_chromium, print_figures, production_bundle, root_dir as root, serve_folder, signed_in } from './lib.mjs';

function rfc3339_now() {
  const d = new Date();
  const off = -d.getTimezoneOffset();
  const two = (n) => String(Math.floor(Math.abs(n))).padStart(2, '0');
  const local = new Date(d.getTime() + off * 60000).toISOString().slice(0, 19);
  return `${local}${off >= 0 ? '+' : '-'}${two(off / 60)}:${two(off % 60)}`;
}

// The bench shop with a signed-in session and one debt of 60 instalments
// and 100 payments; gives the session token and that debt's id.
function make_shop(build, data_dir) {
  mkdirSync(data_dir, { recursive: true });
  const db = path.join(data_dir, 'dremo.db');
  execFileSync(path.join(root, build, 'bench/debts_bench'), ['1'], { env: { ...process.env, DEBTS_BENCH_DB: db }, stdio: ['ignore', 'inherit', 'inherit'] });
  const token = randomBytes(32).toString('hex');
  const hash = createHash('sha256').update(token).digest('hex');
  const now = rfc3339_now();
  const sql = `
BEGIN;
INSERT INTO sessions (token_hash, user_id, device, created_at, last_seen)
  SELECT '${hash}', id, 'bench', '${now}', '${now}' FROM users WHERE role = 'admin' ORDER BY id LIMIT 1;
INSERT INTO customers (name, phone, notes, created_at) VALUES ('زبون الجدول الطويل', '07701112233', '', '2024-01-01T10:00:00+03:00');
INSERT INTO debts (customer_id, kind, description, total, down_payment, plan, monthly, alert_day, due_day,
                   first_year, first_month, cancelled, created_by, created_at)
  SELECT last_insert_rowid(), 'هاتف', 'ستون قسطًا', 6000000, 0, 'installments', 100000, 25, 27, 2024, 1, 0,
         (SELECT user_id FROM sessions WHERE token_hash = '${hash}'), '2024-01-01T10:00:00+03:00';
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
INSERT INTO payments (debt_id, amount, note, created_by, created_at)
  SELECT (SELECT max(id) FROM debts), 10000, '', (SELECT user_id FROM sessions WHERE token_hash = '${hash}'),
         printf('2024-%02d-%02dT10:00:00+03:00', 1 + i % 12, 1 + i % 28) FROM n;
UPDATE payments SET receipt_no = id WHERE receipt_no IS NULL;
COMMIT;
SELECT max(id) FROM debts;`;
  const out = execFileSync('sqlite3', [db], { input: sql, encoding: 'utf8' }).trim().split('\n');
  return { token, debt_id: Number(out.at(-1)) };
}

// In the page: sets the hash and resolves with the milliseconds until
// `ready()` holds after a change of the page's elements.
function time_screen(page, hash, ready_source) {
  return page.evaluate(
    ({ hash, ready_source }) =>
      new Promise((resolve) => {
        const ready = new Function(`return (${ready_source})`);
        const start = performance.now();
        const observer = new MutationObserver(() => {
          if (!ready()) return;
          observer.disconnect();
          resolve(performance.now() - start);
        });
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
        window.location.hash = hash;
      }),
    { hash, ready_source },
  );
}

function time_api(page, route, token) {
  return page.evaluate(
    async ({ route, token }) => {
      const start = performance.now();
      const res = await fetch(route, { headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' } });
      await res.json();
      return performance.now() - start;
    },
    { route, token },
  );
}

async function main() {
  const build = process.argv[2] || 'build';
  const runs = Number(process.argv[3] || 40);
  const data_dir = mkdtempSync(path.join(os.tmpdir(), 'dremo-web-bench-'));
  let shop = null;
  let browser = null;
  try {
    const { token, debt_id } = make_shop(build, path.join(data_dir, 'shop'));
    shop = await serve_folder({
      server: path.join(root, build, 'server/app/dremo-server'),
      data_dir: path.join(data_dir, 'shop'),
      pages: production_bundle(path.join(data_dir, 'pages')),
    });
    browser = await launch_chromium();
    const context = await signed_in(browser, token);
    const page = await context.newPage();
    await page.goto(`${shop.front}#/customers`);
    await page.locator('h2').first().waitFor();

    const list_ready = "document.querySelectorAll('table.debts-list tbody tr').length >= 100";
    const page_ready =
      "document.querySelectorAll('table.schedule tbody tr').length === 60 && " +
      "[...document.querySelectorAll('.card')].some((c) => c.querySelector('h3')?.textContent === 'الدفعات' && c.querySelectorAll('tbody tr').length === 100)";
    const list_route = '/api/debts?status=open&q=&limit=101';
    const list = { screen: [], api: [] };
    const detail = { screen: [], api: [] };
    for (let i = -3; i < runs; i += 1) {
      const a = await time_screen(page, '#/debts', list_ready);
      const b = await time_api(page, list_route, token);
      const c = await time_screen(page, `#/debts/${debt_id}`, page_ready);
      const d = await time_api(page, `/api/debts/${debt_id}`, token);
      if (i < 0) continue;
      list.screen.push(a);
      list.api.push(b);
      detail.screen.push(c);
      detail.api.push(d);
    }
    console.log(`\nDebt screens in Chromium, ${runs} runs each (the screen from the hash change until its rows are in the page)`);
    print_figures('debts list, first 100 rows', list.screen, list.api);
    print_figures('debt page, 60 instalments and 100 payments', detail.screen, detail.api);
    await context.close();
  } finally {
    await browser?.close();
    await shop?.close();
    rmSync(data_dir, { recursive: true, force: true });
  }
}

await main();

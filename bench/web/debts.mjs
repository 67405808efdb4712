// The debt screens in Chromium on the bench shop of 30,000 debts and 200,000
// payments (made by debts_bench), against the same API calls alone in the
// same page and run:
//   - the debts list until its first 100 rows are in the page;
//   - a debt page of 60 instalments and 100 payments until both tables are.
// Prints p50 and p99 of each and what the screen adds at p99.
//
//   node bench/web/debts.mjs [build folder] [runs]      default: build 40
import { execFileSync, spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const web = path.join(root, 'web');
const { chromium } = await import(path.join(web, 'node_modules/playwright-core/index.mjs'));
const { free_port, start_front } = await import(path.join(web, 'scripts/serve.mjs'));

// ---- generic: a served shop, Chromium, figures -------------------------

// A production bundle of the interface in `out` (a bundle built under a test
// runner is React's development build, several times slower).
function build_pages(out) {
  execFileSync('npx', ['vite', 'build', '--outDir', out, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: web,
    env: { ...process.env, NODE_ENV: 'production' },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
}

// Starts dremo-server on `data_dir` and the pages of `pages` in front of it.
async function serve_shop(server_bin, data_dir, pages) {
  const port = await free_port();
  const api = `http://127.0.0.1:${port}`;
  const child = spawn(server_bin, [], {
    env: { ...process.env, DREMO_DATA_DIR: data_dir, DREMO_BIND: `127.0.0.1:${port}` },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  for (let i = 0; i < 300; i += 1) {
    try {
      if ((await fetch(`${api}/api/health`)).ok) break;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  const front = await start_front({ root: pages, api });
  return {
    url: front.url,
    async close() {
      front.server.close();
      child.kill('SIGINT');
      await new Promise((r) => child.once('exit', r));
    },
  };
}

function launch() {
  const exe = execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
  return chromium.launch({ executablePath: exe, headless: true, args: ['--disable-gpu', '--no-first-run', '--disable-background-networking'] });
}

function figures(ms) {
  const sorted = [...ms].sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
  return { p50: at(50), p99: at(99) };
}

function print_pair(label, screen, api) {
  const s = figures(screen);
  const a = figures(api);
  const f = (x) => x.toFixed(1).padStart(7);
  console.log(
    `${label.padEnd(44)} screen p50 ${f(s.p50)} ms  p99 ${f(s.p99)} ms | API alone p50 ${f(a.p50)} ms  p99 ${f(a.p99)} ms | ` +
      `screen adds ${(s.p99 - a.p99).toFixed(1)} ms at p99 (ratio ${(s.p99 / a.p99).toFixed(2)})`,
  );
}

// ---- the debts shop -------------------------------------------------------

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
    build_pages(path.join(data_dir, 'pages'));
    shop = await serve_shop(path.join(root, build, 'server/app/dremo-server'), path.join(data_dir, 'shop'), path.join(data_dir, 'pages'));
    browser = await launch();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'ar-IQ' });
    await context.addInitScript((t) => sessionStorage.setItem('dremo_token', t), token);
    const page = await context.newPage();
    await page.goto(`${shop.url}#/customers`);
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
    print_pair('debts list, first 100 rows', list.screen, list.api);
    print_pair('debt page, 60 instalments and 100 payments', detail.screen, detail.api);
    await context.close();
  } finally {
    await browser?.close();
    await shop?.close();
    rmSync(data_dir, { recursive: true, force: true });
  }
}

await main();

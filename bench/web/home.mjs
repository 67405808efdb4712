// The home screen and the full report on the ten-year bench shop, in
// Chromium, each beside the API calls it makes, timed alone in the same run.
//
//   node bench/web/home.mjs BUILD_DIR [rounds]
//
// The shop is the one cash_bench writes (CASH_BENCH_COPY keeps a copy of
// it); a dremo-server of BUILD_DIR serves it and the built web bundle is
// served in front, as in a plain browser.
import { execFileSync, spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const { print_figures, production_bundle, root_dir: root, time_ms } = await import('./lib.mjs');
const { start_front } = await import(path.join(root, 'web/scripts/serve.mjs'));
const { launch_browser } = await import(path.join(root, 'web/tests/support/browser.js'));

// Times `calls` (paths fetched together with the session) from Node, once.
function time_api(base, token, calls) {
  return time_ms(() =>
    Promise.all(
      calls.map(async (p) => {
        const res = await fetch(new URL(p, base), { headers: { authorization: `Bearer ${token}` } });
        if (res.status !== 200) throw new Error(`${p}: ${res.status}`);
        await res.arrayBuffer();
      }),
    ),
  );
}

// Times once from the hash change to `ready` (a CSS selector) being on
// screen at the next frame, coming from a route that draws no screen.
async function time_screen(page, route, ready) {
  await page.evaluate(() => {
    location.hash = '#/-';
  });
  await page.waitForFunction(() => !document.querySelector('.page'));
  return page.evaluate(
    ([to, selector]) =>
      new Promise((resolve) => {
        const t0 = performance.now();
        location.hash = to;
        const look = () => {
          if (document.querySelector(selector)) requestAnimationFrame(() => resolve(performance.now() - t0));
          else requestAnimationFrame(look);
        };
        look();
      }),
    [route, ready],
  );
}

// ---- the ten-year shop ----------------------------------------------------

function write_shop(build, folder) {
  const cash_bench = path.join(build, 'bench/cash_bench');
  if (!existsSync(cash_bench)) throw new Error(`${cash_bench} is missing; build the bench targets`);
  execFileSync(cash_bench, ['1'], { env: { ...process.env, CASH_BENCH_COPY: path.join(folder, 'dremo.db') }, stdio: 'ignore' });
  // A session for the bench's own sign-in, and the clock's last reading
  // moved to now (the shop was written against a clock of its own).
  const token = randomBytes(32).toString('hex');
  const now = new Date().toISOString().replace(/\.\d+Z$/, '+00:00');
  const hash = createHash('sha256').update(token).digest('hex');
  execFileSync('sqlite3', [
    path.join(folder, 'dremo.db'),
    `INSERT INTO sessions (token_hash, user_id, device, created_at, last_seen)
       SELECT '${hash}', id, 'bench', '${now}', '${now}' FROM users WHERE role = 'admin' LIMIT 1;
     INSERT INTO meta (key, value) VALUES ('clock_last_seen', '${now}')
       ON CONFLICT(key) DO UPDATE SET value = excluded.value;
     INSERT INTO meta (key, value) VALUES ('last_export', '${now}'), ('last_backup_copy', '${now}')
       ON CONFLICT(key) DO UPDATE SET value = excluded.value;`,
  ]);
  return token;
}

async function start_server(build, folder) {
  const port = 20000 + Math.floor(Math.random() * 20000);
  const child = spawn(path.join(build, 'server/app/dremo-server'), [], {
    env: { ...process.env, DREMO_DATA_DIR: folder, DREMO_BIND: `127.0.0.1:${port}` },
    stdio: 'ignore',
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 1200; i += 1) {
    if (child.exitCode !== null) throw new Error(`dremo-server exited with ${child.exitCode}`);
    try {
      if ((await fetch(`${base}/api/health`)).ok) return { child, base };
    } catch {
      // still starting: the audit chain is checked first
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('dremo-server did not start');
}

const build = path.resolve(process.argv[2] ?? path.join(root, 'build'));
const rounds = Number(process.argv[3] ?? 30);
const folder = mkdtempSync(path.join(os.tmpdir(), 'dremo-web-bench-'));
let server = null;
let front = null;
let browser = null;
try {
  const token = write_shop(build, folder);
  server = await start_server(build, folder);
  front = await start_front({ root: production_bundle(path.join(folder, 'web')), api: server.base });
  browser = await launch_browser();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'ar-IQ' });
  await context.addInitScript((t) => sessionStorage.setItem('dremo_token', t), token);
  const page = await context.newPage();
  await page.goto(`${front.url}#/-`);
  await page.locator('.sidebar').waitFor({ timeout: 60000 });

  // The report is drawn once the long debts list has its total row: its
  // parts after the first are drawn after the items and phones lists.
  const kReportDrawn = 'table.report-debts tr.total';
  const home_calls = ['/api/dashboard', '/api/people', '/api/closes'];
  const report_calls = ['/api/dashboard', '/api/debts?status=open&q=', '/api/items', '/api/phones?status=in_stock&q='];
  const report_rounds = Math.max(3, Math.round(rounds / 3));
  // One warm-up of each; then each round times the calls alone and the
  // screen right after, so both see the same machine.
  await time_screen(page, '#/report', kReportDrawn);
  await time_screen(page, '#/', '.stat');
  const runs = { dashboard: [], home_api: [], home: [], report_api: [], report: [] };
  // The home rounds come first: leaving a drawn report first would add the
  // clearing of its thirty thousand rows to the home screen's figure.
  for (let i = 0; i < rounds; i += 1) {
    runs.dashboard.push(await time_api(server.base, token, ['/api/dashboard']));
    runs.home_api.push(await time_api(server.base, token, home_calls));
    runs.home.push(await time_screen(page, '#/', '.stat'));
  }
  for (let i = 0; i < report_rounds; i += 1) {
    runs.report_api.push(await time_api(server.base, token, report_calls));
    runs.report.push(await time_screen(page, '#/report', kReportDrawn));
  }
  await time_screen(page, '#/report', kReportDrawn);
  const rows = await page.locator('.table-chunk tbody tr').count();

  console.log(`Home screen and full report on the ten-year shop in Chromium (${rounds} rounds, report ${report_rounds})`);
  print_figures('home screen / dashboard call alone', runs.home, runs.dashboard);
  print_figures('home screen / its three calls', runs.home, runs.home_api);
  print_figures(`full report (${rows} rows) / its calls`, runs.report, runs.report_api);
} finally {
  await browser?.close();
  front?.server.close();
  if (server) {
    server.child.kill('SIGINT');
    await new Promise((r) => server.child.once('exit', r));
  }
  rmSync(folder, { recursive: true, force: true });
}

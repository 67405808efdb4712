// What the screens' browser benchmarks share: a served shop (a dremo-server
// on a fresh data folder behind the built web UI on one origin), Debian's
// Chromium through playwright-core, timing and the side-by-side figures.
//
//   const shop = await served_shop({ server: '/path/dremo-server' });
//   const page = await shop.open('sales');
//   ...
//   print_figures('barcode Enter → line shown', screen_ms, api_ms);
//   await shop.close();
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root_dir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const web_dir = path.join(root_dir, 'web');
const from_web = createRequire(path.join(web_dir, 'package.json'));
const { chromium } = from_web('playwright-core');
const { free_port, start_front } = await import(path.join(web_dir, 'scripts/serve.mjs'));
const { chromium_path, wait_for_health } = await import(path.join(web_dir, 'scripts/local-shop.mjs'));

// One API call as a client makes it; gives the parsed answer, throws on a
// status of 400 or more.
export async function call(base, method, route, body, token, key) {
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  if (key) headers['idempotency-key'] = key;
  const res = await fetch(new URL(route, base), {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (res.status >= 400) throw new Error(`${method} ${route}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

// Runs `work(i)` for i in 0..n-1 with at most `width` at once.
export async function in_parallel(n, width, work) {
  let next = 0;
  await Promise.all(
    Array.from({ length: width }, async () => {
      while (next < n) await work(next++);
    }),
  );
}

// The bundle as it ships, built into `out`: a bundle in web/dist may be the
// development build a test runner made.
export function production_bundle(out) {
  execFileSync('npx', ['vite', 'build', '--outDir', out, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: web_dir,
    env: { ...process.env, NODE_ENV: 'production' },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return out;
}

// A dremo-server on `data_dir` with the pages of `pages` in front of it on
// one origin. `close()` stops both and leaves the folder.
export async function serve_folder({ server: bin, data_dir, pages = path.join(web_dir, 'dist') }) {
  if (!existsSync(bin)) throw new Error(`dremo-server not found at ${bin}`);
  if (!existsSync(path.join(pages, 'index.html'))) throw new Error(`${pages} holds no built web UI; build it first`);
  const port = await free_port();
  const api = `http://127.0.0.1:${port}/`;
  const child = spawn(bin, [], {
    env: { ...process.env, DREMO_DATA_DIR: data_dir, DREMO_BIND: `127.0.0.1:${port}` },
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  await wait_for_health(api, child);
  const front = await start_front({ root: pages, api: api.replace(/\/$/, '') });
  return {
    api,
    front: front.url,
    async close() {
      front.server.close();
      if (child.exitCode === null) {
        child.kill('SIGINT');
        await new Promise((r) => child.once('exit', r));
      }
    },
  };
}

// Debian's Chromium, and a browser context signed in with `token`.
export function launch_chromium() {
  return chromium.launch({
    executablePath: chromium_path(),
    headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
}

export async function signed_in(browser, token, viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ viewport, locale: 'ar-IQ' });
  await context.addInitScript((t) => sessionStorage.setItem('dremo_token', t), token);
  return context;
}

// A set-up shop on a fresh data folder served with the built bundle
// (web/dist must exist).
export async function served_shop({ server: bin, viewport = { width: 1280, height: 800 } }) {
  const data_dir = mkdtempSync(path.join(os.tmpdir(), 'dremo-web-bench-'));
  const served = await serve_folder({ server: bin, data_dir });
  const setup = await call(served.api, 'POST', '/api/setup', {
    shop_name: 'Bench', username: 'manager', display_name: 'Manager', password: 'quiet-orange-lantern-42', device: 'bench',
  });
  const browser = await launch_chromium();
  const context = await signed_in(browser, setup.token, viewport);
  return {
    api: served.api,
    front: served.front,
    token: setup.token,
    // Through the front, as the page's own calls go.
    call: (method, route, body, key) => call(served.front, method, route, body, setup.token, key),
    // A page of the signed-in application at a hash route.
    async open(hash) {
      const page = await context.newPage();
      await page.goto(`${served.front}#/${hash}`);
      return page;
    },
    async close() {
      await browser.close();
      await served.close();
      rmSync(data_dir, { recursive: true, force: true });
    },
  };
}

// Milliseconds one `work()` takes, by the monotonic clock.
export async function time_ms(work) {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

export function percentile(samples, p) {
  const sorted = [...samples].sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// One figure beside its reference: p50 and p99 of each, what the screen adds
// at p99 and the ratio of the two p99s.
export function print_figures(label, screen, reference) {
  const f = (v) => `${v.toFixed(1)} ms`.padStart(9);
  const s50 = percentile(screen, 50);
  const s99 = percentile(screen, 99);
  const r50 = percentile(reference, 50);
  const r99 = percentile(reference, 99);
  console.log(
    `${label.padEnd(40)} screen p50 ${f(s50)} p99 ${f(s99)}   API alone p50 ${f(r50)} p99 ${f(r99)}   ` +
      `+${(s99 - r99).toFixed(1)} ms at p99 (×${(s99 / r99).toFixed(2)})`,
  );
}

// What every browser test stands on: a real dremo-server on a temporary data
// folder, our front (the built pages plus /api passed through) and Debian's
// Chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { chromium_path, wait_for_health } from '../../scripts/local-shop.mjs';
import { free_port, start_front } from '../../scripts/serve.mjs';

export const web_dir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const dist_dir = path.join(web_dir, 'dist');
export const harness_dir = path.join(web_dir, 'tests/.harness-dist');
export const output_dir = path.join(web_dir, 'test-output');

function server_binary() {
  const bin = process.env.DREMO_SERVER_BIN ?? path.resolve(web_dir, '../build/server/app/dremo-server');
  if (!existsSync(bin)) throw new Error(`dremo-server not found at ${bin}; build it first (make build)`);
  return bin;
}

// Starts a dremo-server on a new empty data folder.
export async function start_server() {
  const data_dir = mkdtempSync(path.join(os.tmpdir(), 'dremo-web-'));
  const port = await free_port();
  const url = `http://127.0.0.1:${port}/`;
  const child = spawn(server_binary(), [], {
    env: { ...process.env, DREMO_DATA_DIR: data_dir, DREMO_BIND: `127.0.0.1:${port}` },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (d) => {
    log += d;
  });
  await wait_for_health(url, child);
  const stop = async () => {
    if (child.exitCode === null) {
      child.kill('SIGINT');
      await new Promise((r) => child.once('exit', r));
    }
  };
  return {
    url,
    data_dir,
    log: () => log,
    stop,
    async close() {
      await stop();
      rmSync(data_dir, { recursive: true, force: true });
    },
  };
}

// Calls the server the way a client does (tests prepare data with it).
export async function call(server, method, route, body, token) {
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  const res = await fetch(new URL(route, server.url), {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    json = null;
  }
  return { status: res.status, body: json };
}

export const manager = {
  shop_name: 'محل النور',
  username: 'manager',
  display_name: 'أحمد كريم',
  password: 'quiet-harbour-lantern-42',
};

// First-run setup through the API; gives the manager's session token.
export async function setup_shop(server) {
  const answer = await call(server, 'POST', '/api/setup', { ...manager, device: 'test' });
  if (answer.status !== 200) throw new Error(`setup failed: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
}

export async function start_pages(server, { root = dist_dir, policy = null } = {}) {
  return start_front({ root, api: server.url.replace(/\/$/, ''), policy });
}

export function launch_browser() {
  return chromium.launch({
    executablePath: chromium_path(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// A new page that records every request that would leave its own origin.
export async function open_page(browser, origin, { viewport = { width: 1280, height: 800 }, token } = {}) {
  const context = await browser.newContext({ viewport, locale: 'ar-IQ' });
  if (token) {
    await context.addInitScript((t) => sessionStorage.setItem('dremo_token', t), token);
  }
  const page = await context.newPage();
  const foreign = [];
  const own = new URL(origin).origin;
  page.on('request', (req) => {
    const url = req.url();
    if (!url.startsWith('data:') && !url.startsWith('blob:') && new URL(url).origin !== own) foreign.push(url);
  });
  return { context, page, foreign };
}

export function shot_path(name) {
  mkdirSync(output_dir, { recursive: true });
  return path.join(output_dir, name);
}

// Signs in through the API; gives the session token.
export async function sign_in(server, username, password) {
  const answer = await call(server, 'POST', '/api/login', { username, password, device: 'test' });
  if (answer.status !== 200) throw new Error(`sign-in of ${username} failed: ${JSON.stringify(answer.body)}`);
  return answer.body.token;
}

// A new account of `role` that has chosen its own password (and a PIN when
// given); gives its id and a session token.
export async function add_user(server, manager_token, { username, display_name, role, password, pin }) {
  const temporary = `${password}-temporary`;
  const made = await call(server, 'POST', '/api/users', { username, display_name, role, password: temporary, active: true }, manager_token);
  if (made.status !== 200) throw new Error(`user ${username}: ${JSON.stringify(made.body)}`);
  let token = await sign_in(server, username, temporary);
  const changed = await call(server, 'POST', '/api/me/password', { current: temporary, new: password }, token);
  if (changed.status !== 200) throw new Error(`password of ${username}: ${JSON.stringify(changed.body)}`);
  token = await sign_in(server, username, password);
  if (pin) await set_pin(server, token, password, pin);
  return { id: made.body.id, token };
}

export async function set_pin(server, token, password, pin) {
  const answer = await call(server, 'PUT', '/api/me/pin', { password, pin }, token);
  if (answer.status !== 200) throw new Error(`PIN: ${JSON.stringify(answer.body)}`);
}

// Every request the page sends to /api, with its method, path and headers.
export function record_api(page) {
  const sent = [];
  page.on('request', (req) => {
    const url = new URL(req.url());
    if (url.pathname.startsWith('/api/')) {
      sent.push({ method: req.method(), path: url.pathname + url.search, headers: req.headers(), body: req.postData() });
    }
  });
  return sent;
}

// One shop for a whole test file: a server with the manager set up, the
// pages in front of it (`root`, the built bundle by default) and one
// Chromium, all started before the file's own hooks and closed after it.
export function file_shop({ root = dist_dir } = {}) {
  const shop = {};
  beforeAll(async () => {
    shop.server = await start_server();
    shop.front = await start_pages(shop.server, { root });
    shop.token = (await setup_shop(shop.server)).token;
    shop.browser = await launch_browser();
  }, 120000);
  afterAll(async () => {
    await shop.browser?.close();
    shop.front?.server.close();
    await shop.server?.close();
  });
  return shop;
}

// One Chromium for a test file, and a fresh shop (server and front) per test
// with everything it opened closed after the test.
export function browser_suite() {
  let browser = null;
  const cleanups = [];
  beforeAll(async () => {
    browser = await launch_browser();
  });
  afterEach(async () => {
    while (cleanups.length) await cleanups.pop()();
  });
  afterAll(async () => {
    await browser?.close();
  });
  return {
    async shop({ set_up = true } = {}) {
      const server = await start_server();
      const front = await start_pages(server);
      cleanups.push(() => server.close(), () => front.server.close());
      const setup = set_up ? await setup_shop(server) : {};
      return { server, front, token: setup.token, code: setup.recovery_code };
    },
    async page(front, options) {
      const opened = await open_page(browser, front.url, options);
      cleanups.push(() => opened.context.close());
      return { ...opened, sent: record_api(opened.page) };
    },
  };
}

// Stands in for the desktop program's bridge: page commands are recorded and
// answered by `commands` (name -> function of args), and `api` is relayed to
// the real server the way the shell relays it.
export async function fake_shell(page, server, commands = {}) {
  const calls = [];
  await page.exposeFunction('__test_bridge', async ({ cmd, args }) => {
    calls.push({ cmd, args });
    if (commands[cmd]) return commands[cmd](args);
    if (cmd !== 'api') return null;
    const headers = { 'content-type': 'application/json' };
    if (args.token) headers.authorization = `Bearer ${args.token}`;
    if (args.idempotencyKey) headers['idempotency-key'] = args.idempotencyKey;
    if (args.approval) headers['x-approval'] = args.approval;
    const res = await fetch(new URL(args.path, server.url), {
      method: args.method,
      headers,
      body: args.body === null ? undefined : JSON.stringify(args.body),
    });
    const text = await res.text();
    let body = null;
    try {
      body = JSON.parse(text);
    } catch {
      body = null;
    }
    return { status: res.status, body };
  });
  await page.addInitScript(() => {
    window.webkit = { messageHandlers: { dremo: { postMessage: (m) => window.__test_bridge(m) } } };
  });
  return calls;
}

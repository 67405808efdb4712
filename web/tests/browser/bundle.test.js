// The bundle the desktop program embeds: its exact files, its start page, and
// the page working under the real page policy with every call going through
// the shell's bridge.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { page_policy } from '../../scripts/serve.mjs';
import { dist_dir, fake_shell, launch_browser, open_page, start_pages, start_server } from '../support/browser.js';

let server;
let browser;

beforeAll(async () => {
  server = await start_server();
  browser = await launch_browser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

function bundle_files() {
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out.push(`/${path.relative(dist_dir, full)}`);
    }
  };
  walk(dist_dir);
  return out.sort();
}

describe('Bundle.files', () => {
  it('holds the page, one script, one style sheet, the icon and the twelve font files', () => {
    const files = bundle_files();
    expect(files).toHaveLength(16);
    const rest = files
      .filter((f) => !f.startsWith('/assets/ibm-plex-sans-arabic-'))
      .map((f) => f.replace(/^\/assets\/index-[\w-]+\./, '/assets/index-HASH.'));
    expect(rest.sort()).toEqual(['/assets/index-HASH.css', '/assets/index-HASH.js', '/favicon.svg', '/index.html']);
    const fonts = files
      .filter((f) => f.startsWith('/assets/ibm-plex-sans-arabic-'))
      .map((f) => f.replace(/-normal-[\w-]+\./, '-normal.'));
    const expected = [];
    for (const subset of ['arabic', 'latin', 'latin-ext'])
      for (const weight of ['400', '600'])
        for (const ext of ['woff', 'woff2']) expected.push(`/assets/ibm-plex-sans-arabic-${subset}-${weight}-normal.${ext}`);
    expect(fonts.sort()).toEqual(expected.sort());
  });

  it('has a right-to-left Arabic start page naming its script and style sheet', () => {
    const html = readFileSync(path.join(dist_dir, 'index.html'), 'utf8');
    const files = bundle_files();
    const js = files.find((f) => f.endsWith('.js'));
    const css = files.find((f) => f.endsWith('.css'));
    expect(html).toContain('<html lang="ar" dir="rtl">');
    expect(html).toContain('<meta charset="UTF-8" />');
    expect(html).toContain('<meta name="viewport" content="width=device-width, initial-scale=1.0" />');
    expect(html).toContain('<title>Dremo Vevud — نظام إدارة المحل</title>');
    expect(html).toContain('<link rel="icon" type="image/svg+xml" href="/favicon.svg" />');
    expect(html).toContain('<meta name="theme-color" content="#0e2a47" />');
    expect(html).toContain(`<script type="module" crossorigin src="${js}"></script>`);
    expect(html).toContain(`<link rel="stylesheet" crossorigin href="${css}">`);
    expect(html).toContain('<div id="root"></div>');
  });

  it('writes the two small Cyrillic subsets into the style sheet as data URLs', () => {
    const css = readFileSync(path.join(dist_dir, bundle_files().find((f) => f.endsWith('.css'))), 'utf8');
    const inline = css.match(/url\(data:font\/woff2?;base64,/g) ?? [];
    expect(inline.length).toBeGreaterThan(0);
    expect(css).not.toMatch(/url\((https?:)?\/\//);
  });
});

describe('Bundle.browser mode', () => {
  it('talks to the server over plain HTTP on its own origin', async () => {
    const front = await start_pages(server);
    const { page, context, foreign } = await open_page(browser, front.url);
    const api_calls = [];
    page.on('request', (r) => r.url().includes('/api/') && api_calls.push(new URL(r.url()).pathname));
    await page.goto(front.url);
    await page.getByText('الإصدار 0.3.0').waitFor();
    expect(api_calls).toContain('/api/health');
    expect(foreign).toEqual([]);
    await context.close();
    front.server.close();
  });
});

describe('Bundle.desktop mode', () => {
  it('sends every call through the bridge under the page policy', async () => {
    const front = await start_pages(server, { policy: page_policy });
    const { page, context, foreign } = await open_page(browser, front.url);
    const network = [];
    const violations = [];
    page.on('request', (r) => r.url().includes('/api/') && network.push(r.url()));
    page.on('console', (m) => /Content Security Policy/.test(m.text()) && violations.push(m.text()));
    const bridged = await fake_shell(page, server);

    await page.goto(front.url);
    await page.getByText('الإصدار 0.3.0').waitFor();
    expect(bridged).toContainEqual({
      cmd: 'api',
      args: { method: 'GET', path: '/api/health', body: null, token: '', idempotencyKey: null, approval: null },
    });
    expect(network).toEqual([]);
    expect(violations).toEqual([]);

    // The policy holds: a direct connection from the page is refused, while
    // the style sheet's inline Cyrillic font data and inline styles load.
    const direct = await page.evaluate(() =>
      fetch('/api/health').then(
        () => 'connected',
        () => 'refused',
      ),
    );
    expect(direct).toBe('refused');
    const cyrillic = await page.evaluate(async () => {
      const el = document.createElement('p');
      el.textContent = 'Ѣѥ';
      el.style.color = 'rgb(1, 2, 3)';
      document.body.appendChild(el);
      const faces = await document.fonts.load('16px "IBM Plex Sans Arabic"', 'Ѣ');
      return { faces: faces.length, color: getComputedStyle(el).color };
    });
    expect(cyrillic).toEqual({ faces: 1, color: 'rgb(1, 2, 3)' });
    expect(violations.length).toBeGreaterThan(0);
    for (const v of violations) expect(v).toMatch(/connect.*\/api\/health|\/api\/health.*connect/);
    expect(foreign).toEqual([]);
    await context.close();
    front.server.close();
  });
});

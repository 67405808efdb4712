// Serves the built interface and passes /api through to a dremo-server, so a
// plain browser sees both on one origin. Used by `make run` and the browser
// tests.
//   node scripts/serve.mjs [--root dist] [--port 8080] [--api http://127.0.0.1:8787]
import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const page_policy =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
  "font-src 'self' data:; connect-src ipc: http://ipc.localhost";

const media_types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.json': 'application/json',
};

function pass_to_api(api, req, res) {
  const target = new URL(api);
  const upstream = http.request(
    {
      host: target.hostname,
      port: target.port,
      method: req.method,
      path: req.url,
      headers: { ...req.headers, host: target.host },
    },
    (answer) => {
      res.writeHead(answer.statusCode ?? 502, answer.headers);
      answer.pipe(res);
    },
  );
  upstream.on('error', () => {
    if (!res.headersSent) res.writeHead(502, { 'content-type': 'text/plain' });
    res.end('server unreachable');
  });
  req.pipe(upstream);
}

async function serve_file(root, policy, req, res) {
  let url_path;
  try {
    url_path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  } catch {
    res.writeHead(400).end();
    return;
  }
  if (url_path === '/') url_path = '/index.html';
  const file = path.resolve(root, `.${url_path}`);
  if (!file.startsWith(root + path.sep)) {
    res.writeHead(404).end();
    return;
  }
  try {
    const info = await stat(file);
    if (!info.isFile()) throw new Error('not a file');
  } catch {
    res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
    return;
  }
  const headers = {
    'content-type': media_types[path.extname(file)] ?? 'application/octet-stream',
    'cache-control': 'no-store',
  };
  if (policy && file.endsWith('.html')) headers['content-security-policy'] = policy;
  res.writeHead(200, headers);
  if (req.method === 'HEAD') res.end();
  else createReadStream(file).pipe(res);
}

// Starts the front; resolves with {server, url}. `policy` adds the page policy
// header to pages, as the desktop program sends it.
// A loopback port that was free a moment ago, for a server started next.
export function free_port() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

export function start_front({ root, port = 0, api, policy = null, host = '127.0.0.1' }) {
  const abs_root = path.resolve(root);
  const server = http.createServer((req, res) => {
    if (req.url.startsWith('/api/') || req.url === '/api') pass_to_api(api, req, res);
    else if (req.method === 'GET' || req.method === 'HEAD') serve_file(abs_root, policy, req, res);
    else res.writeHead(405).end();
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      const { port: bound } = server.address();
      resolve({ server, url: `http://${host}:${bound}/` });
    });
  });
}

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && process.argv[i + 1] ? process.argv[i + 1] : fallback;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const { url } = await start_front({
    root: option('root', path.join(here, '..', 'dist')),
    port: Number(option('port', '8080')),
    api: option('api', 'http://127.0.0.1:8787'),
  });
  console.log(`Dremo web UI: open ${url} (API passed to ${option('api', 'http://127.0.0.1:8787')})`);
}

// Builds the bundle and the sample page once before the browser tests.
import react from '@vitejs/plugin-react';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const web_dir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export default async function setup() {
  // Vitest runs with NODE_ENV=test, which would make Vite bundle React's
  // development build: the tests drive the bundle the shop runs.
  const node_env = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await build({ root: web_dir, configFile: path.join(web_dir, 'vite.config.js'), mode: 'production', logLevel: 'warn' });
  } finally {
    if (node_env === undefined) delete process.env.NODE_ENV;
    else process.env.NODE_ENV = node_env;
  }
  await build({
    root: path.join(web_dir, 'tests/harness'),
    configFile: false,
    plugins: [react()],
    logLevel: 'warn',
    build: {
      outDir: path.join(web_dir, 'tests/.harness-dist'),
      emptyOutDir: true,
      chunkSizeWarningLimit: 2048,
      rollupOptions: {
        input: {
          index: path.join(web_dir, 'tests/harness/index.html'),
          approval: path.join(web_dir, 'tests/harness/approval.html'),
        },
      },
    },
  });
}

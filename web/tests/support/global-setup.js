// Builds the bundle and the sample page once before the browser tests.
import react from '@vitejs/plugin-react';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const web_dir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export default async function setup() {
  await build({ root: web_dir, configFile: path.join(web_dir, 'vite.config.js'), logLevel: 'warn' });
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

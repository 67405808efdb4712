import { defineConfig } from 'vitest/config';

// Real Chromium against a real server: one file at a time, generous limits.
export default defineConfig({
  test: {
    name: 'browser',
    environment: 'node',
    include: ['tests/browser/**/*.test.js'],
    globalSetup: ['tests/support/global-setup.js'],
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 120000,
  },
});

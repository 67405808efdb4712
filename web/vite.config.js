import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The bundle is one page, one script, one style sheet, the icon and the font
// files; the desktop program embeds it as it stands.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: false,
    chunkSizeWarningLimit: 1024,
  },
});

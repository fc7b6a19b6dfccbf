/// <reference types="vitest/config" />
// The front end's build and unit-test configuration. The build writes exactly four files to dist/
// under fixed names, which the desktop program embeds and serves: the start page, the application
// module, the style sheet and the lazily loaded open-source notices.
import { defineConfig } from 'vite';
import { fixedOutput, outputFiles } from './build/output';
import { openSourceNotices } from './build/notices';

export default defineConfig({
  base: '/',
  publicDir: false,
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    // The notices module holds the licence texts of every package and is large by nature.
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        entryFileNames: outputFiles.app,
        chunkFileNames: (chunk) => {
          if (chunk.name === 'licenses') return outputFiles.notices;
          throw new Error(`unexpected chunk ${chunk.name}: the application must stay one module`);
        },
        assetFileNames: (asset) => {
          if (asset.names.every((name) => name.endsWith('.css'))) return outputFiles.styles;
          throw new Error(`unexpected asset ${asset.names.join(', ')}: the build emits no assets but the style sheet`);
        },
      },
    },
  },
  plugins: [openSourceNotices(), fixedOutput()],
  test: {
    include: ['tests/**/*.test.{ts,tsx}'],
    environment: 'node',
    maxWorkers: 4,
    minWorkers: 1,
  },
});

// Runs the editor's drag benchmark in Debian's Chromium and prints the medians: the bench entry is
// bundled with Vite, loaded into a blank page, and timed there.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { launchChromium } from '../tests/browser/support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = await mkdtemp(path.join(os.tmpdir(), 'cobbleton-bench-'));
const browser = await launchChromium();
try {
  await build({
    configFile: false,
    logLevel: 'warn',
    root: path.join(here, '..'),
    build: {
      outDir: out,
      emptyOutDir: true,
      lib: { entry: path.join(here, 'editor_entry.ts'), formats: ['iife'], name: 'editorBench', fileName: () => 'bench.js' },
    },
  });
  const page = await browser.context.newPage();
  await page.addScriptTag({ content: await readFile(path.join(out, 'bench.js'), 'utf8') });
  const rows = await page.evaluate(() => window.editorBench.run());
  console.log('editor drag benchmark (Chromium, medians)');
  console.log('layout          items  pages  drag move (µs)  drop (µs)');
  for (const r of rows) {
    console.log(
      `${r.name.padEnd(15)} ${String(r.items).padStart(5)}  ${String(r.pages).padStart(5)}  ${r.moveMicros.toFixed(2).padStart(14)}  ${r.dropMicros.toFixed(0).padStart(9)}`,
    );
  }
} finally {
  await browser.close();
  await rm(out, { recursive: true, force: true });
}

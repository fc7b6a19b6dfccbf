// The editor model's benchmark suite for bench/run.py: bundles bench/editor_entry.ts with Vite,
// runs it in a blank page of Debian's Chromium and writes one JSON line per row, as run.py reads
// them. Every operation gives three rows from the same rounds: its time at 1x, at 10x, and the
// growth from 1x to 10x (about 10 when the work grows linearly with the layout).
//
// Usage: node bench/editor.bench.mjs [--json FILE] [--rounds N] [--only TEXT] [--batch SECONDS]
// Without --json the lines go to standard output.
import { appendFile, mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { build } from 'vite';
import { launchChromium } from '../tests/browser/support.mjs';

const { values: options } = parseArgs({
  options: {
    json: { type: 'string' },
    rounds: { type: 'string', default: '15' },
    only: { type: 'string', default: '' },
    batch: { type: 'string', default: '0.05' },
  },
});
const rounds = Number(options.rounds);
const batch = Number(options.batch);
if (!Number.isInteger(rounds) || rounds < 1 || !(batch > 0)) {
  console.error('--rounds takes a whole number of at least 1, --batch a number of seconds');
  process.exit(1);
}

/** The operations of editor_entry.ts, the words their rows begin with, and the goal at 10x. */
const operations = [
  { name: 'move', what: 'drag move', short: 'drag move' },
  { name: 'drop', what: 'drop (edit, history, changes)', short: 'drop' },
  { name: 'changes', what: 'change list', short: 'change list', goal: { op: '<', value: 0.015 } },
];

function rows({ what, short, goal }, samples, counts) {
  const figure = (numerator, denominator = '', reading = '') => ({ numerator, denominator, reading });
  const line = (title, names, f, extra = {}) => ({
    title,
    clock: 'wall',
    unit: 's',
    rounds,
    contenders: names,
    samples: Object.fromEntries(names.map((n) => [n, samples[n]])),
    figure: f,
    ...extra,
  });
  const at = (scale) => (counts ? `${what} (${counts[scale].toLocaleString('en')} entries), ${scale}` : `${what}, ${scale}`);
  return [
    line(at('1x'), ['1x'], figure('1x')),
    line(at('10x'), ['10x'], figure('10x'), goal ? { goal } : {}),
    line(`${short}, growth 10x/1x`, ['1x', '10x'], figure('10x', '1x', 'growth')),
  ];
}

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
  const [one, ten] = await page.evaluate(() => window.editorBench.changeCounts());
  const lines = [];
  for (const op of operations) {
    const counts = op.name === 'changes' ? { '1x': one, '10x': ten } : undefined;
    const titles = rows(op, {}, counts).map((row) => row.title);
    if (!titles.some((title) => title.includes(options.only))) continue;
    console.error(`  ${op.what}`);
    const samples = await page.evaluate(
      ([name, n, seconds]) => window.editorBench.measure(name, n, seconds),
      [op.name, rounds, batch],
    );
    lines.push(...rows(op, samples, counts).filter((row) => row.title.includes(options.only)));
  }
  const text = lines.map((row) => `${JSON.stringify(row)}\n`).join('');
  if (options.json) await appendFile(options.json, text);
  else process.stdout.write(text);
} finally {
  await browser.close();
  await rm(out, { recursive: true, force: true });
}

// The open-source notices of the built front end against the libraries the desktop program really
// links: every shared library that the program's ELF file names as NEEDED belongs to a Debian
// package whose copyright file is one of the notices, under a licence. The system's C and C++
// runtime (glibc's and the compiler's own libraries) is left out: it comes with the operating
// system on either edition. Run `npm run build` first; the program is the first argument:
//
//     node tests/build/linked_libraries.test.mjs ../build/test/cobbleton
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { dist } from '../browser/support.mjs';

const program = process.argv[2];
const run = (command, args) => execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

/** The shared libraries that the ELF file names as NEEDED. */
function needed(file) {
  return [...run('readelf', ['--dynamic', '--wide', file]).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map(
    (m) => m[1],
  );
}

/** Where the loader finds each library of the program, by its name. */
function loaded(file) {
  const found = new Map();
  for (const m of run('ldd', [file]).matchAll(/^\s*(\S+) => (\/\S+)/gm)) found.set(m[1], m[2]);
  return found;
}

/** Output of a command that may fail for some of its arguments but still answers for the others. */
function answered(command, args) {
  try {
    return run(command, args);
  } catch (failure) {
    return failure.stdout ?? '';
  }
}

/**
 * The Debian package that holds each file, looked up under its path, its real path and its
 * merged-/usr twin (the package database knows a file under one of them only).
 */
function packagesOf(files) {
  const twin = (p) => (p.startsWith('/usr/') ? p.slice(4) : `/usr${p}`);
  const candidates = new Map(files.map((f) => [f, [...new Set([f, realpathSync(f), twin(f), twin(realpathSync(f))])]]));
  const owner = new Map();
  for (const line of answered('dpkg-query', ['--search', ...[...candidates.values()].flat()]).split('\n')) {
    const at = line.lastIndexOf(': ');
    if (at > 0) owner.set(line.slice(at + 2), line.slice(0, at).split(', ')[0].split(':')[0]);
  }
  return new Map(files.map((f) => [f, candidates.get(f).map((c) => owner.get(c)).find((p) => p !== undefined)]));
}

/** The source package of each binary package. */
function sourcesOf(packages) {
  const out = run('dpkg-query', ['--show', '--showformat=${Package} ${source:Package}\n', ...packages]);
  return new Map(out.trim().split('\n').map((line) => line.split(' ')));
}

const systemRuntime = (source) => source === 'glibc' || /^gcc-\d+$/.test(source);

test('the notices name every library the program links, each under its licence', async () => {
  assert.ok(program && existsSync(program), `the program to check is the first argument (given: ${program})`);
  const { default: notices } = await import(pathToFileURL(path.join(dist, 'assets/licenses-Dxn0Zj9a.js')).href);
  const byText = new Map(notices.groups.map((group) => [group.text, group]));

  const where = loaded(program);
  const libraries = needed(program);
  assert.ok(libraries.length > 0, 'the program names the libraries it needs');
  for (const library of libraries) assert.ok(where.has(library), `the loader finds ${library}`);
  const owners = packagesOf(libraries.map((library) => where.get(library)));
  const sources = sourcesOf([...new Set(owners.values())].filter((p) => p !== undefined));
  const missing = [];
  for (const library of libraries) {
    const pkg = owners.get(where.get(library));
    assert.ok(pkg, `a Debian package holds ${where.get(library)}`);
    if (systemRuntime(sources.get(pkg))) continue;
    const group = byText.get(readFileSync(`/usr/share/doc/${pkg}/copyright`, 'utf8').trimEnd());
    if (!group) missing.push(`${library} (${pkg})`);
    else assert.notEqual(group.packages[0].license, '', `the notice of ${library} (${pkg}) names its licence`);
  }
  assert.deepEqual(missing, [], 'libraries the program links without a notice');
});

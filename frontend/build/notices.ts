// Generates the open-source notices module at build time: the licence texts of every package that
// the application module bundles (read from node_modules) and of the C++ libraries the desktop
// program links (read from their Debian copyright files). The source module src/notices/licenses.ts
// is a placeholder whose chunk is replaced here, once the bundle's contents are known.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import type { Plugin } from 'vite';
import type { NoticeGroup, NoticePackage, OpenSourceNotices } from '../src/notices/types';
import { outputFiles } from './output';

interface LinkedLibrary {
  readonly name: string;
  readonly debian: string;
  /** The licence, for a copyright file that does not name it in the machine-readable form. */
  readonly license?: string;
}

/**
 * The C++ libraries the desktop program is built with, by name and Debian package: the header-only
 * ones and every library that the program's link names (GTK's and WebKit's pkg-config entries
 * bring in GLib, libsoup, gdk-pixbuf, Pango, cairo, HarfBuzz, ATK and zlib). The test
 * tests/build/linked_libraries.test.mjs holds this list to the built program's NEEDED entries.
 */
export const linkedLibraries: readonly LinkedLibrary[] = [
  { name: 'asio', debian: 'libasio-dev' },
  { name: 'openssl', debian: 'libssl-dev' },
  { name: 'curl', debian: 'libcurl4-openssl-dev' },
  { name: 'nlohmann-json', debian: 'nlohmann-json3-dev' },
  { name: 'expat', debian: 'libexpat1-dev' },
  { name: 'brotli', debian: 'libbrotli-dev' },
  { name: 'libsodium', debian: 'libsodium-dev' },
  { name: 'libarchive', debian: 'libarchive-dev' },
  { name: 'libsecret', debian: 'libsecret-1-dev' },
  { name: 'gtk3', debian: 'libgtk-3-dev' },
  { name: 'webkitgtk', debian: 'libwebkit2gtk-4.1-dev' },
  { name: 'glib', debian: 'libglib2.0-dev' },
  { name: 'libsoup', debian: 'libsoup-3.0-dev' },
  { name: 'gdk-pixbuf', debian: 'libgdk-pixbuf-2.0-dev' },
  { name: 'pango', debian: 'libpango1.0-dev' },
  { name: 'cairo', debian: 'libcairo2-dev', license: 'LGPL-2.1 or MPL-1.1' },
  { name: 'harfbuzz', debian: 'libharfbuzz-dev' },
  { name: 'atk', debian: 'libatk1.0-dev' },
  { name: 'zlib', debian: 'zlib1g-dev' },
];

const licenceFile = /^(licen[cs]e|copying|notice)([.-][\w.-]*)?$/i;

/**
 * The package folder that a bundled module's id lies in, or none for our own sources. Helpers that
 * the bundler itself adds ("\0vite/...") belong to its package in the given node_modules folder.
 */
export function packageRoot(moduleId: string, nodeModules: string): string | undefined {
  if (moduleId.startsWith('\0vite/')) return path.join(nodeModules, 'vite');
  const id = moduleId.replace(/^\0/, '').replace(/\?.*$/, '');
  const marker = '/node_modules/';
  const at = id.lastIndexOf(marker);
  if (at < 0) return undefined;
  const rest = id.slice(at + marker.length).split('/');
  const name = rest[0]?.startsWith('@') ? rest.slice(0, 2).join('/') : rest[0];
  return name ? id.slice(0, at + marker.length) + name : undefined;
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function npmPackage(root: string): NoticeGroup {
  const meta = JSON.parse(readFileSync(path.join(root, 'package.json'), 'utf8')) as Record<string, unknown>;
  const license = text(meta.license) ?? text((meta.license as { type?: unknown } | undefined)?.type) ?? '';
  const repository = text(meta.repository) ?? text((meta.repository as { url?: unknown } | undefined)?.url) ?? '';
  const pkg: NoticePackage = { name: String(meta.name), version: String(meta.version), license, repository };
  const files = readdirSync(root).filter((f) => licenceFile.test(f)).sort();
  const texts = files.map((f) => readFileSync(path.join(root, f), 'utf8').trim());
  const notice = texts.length > 0 ? texts.join('\n\n') : `${pkg.name} ${pkg.version} is published under the ${license} licence.`;
  return { packages: [pkg], text: notice };
}

/** The fields of the paragraphs of a machine-readable Debian copyright file. */
export function copyrightParagraphs(content: string): Map<string, string>[] {
  const paragraphs: Map<string, string>[] = [];
  let current = new Map<string, string>();
  let last: string | undefined;
  for (const line of content.split('\n')) {
    if (line.trim() === '') {
      if (current.size > 0) paragraphs.push(current);
      current = new Map();
      last = undefined;
    } else if (/^\s/.test(line)) {
      if (last !== undefined) current.set(last, `${current.get(last)}\n${line.trim()}`);
    } else {
      const colon = line.indexOf(':');
      if (colon < 0) continue;
      last = line.slice(0, colon).trim().toLowerCase();
      current.set(last, line.slice(colon + 1).trim());
    }
  }
  if (current.size > 0) paragraphs.push(current);
  return paragraphs;
}

/** The licence of a Debian copyright file: that of its "Files: *" paragraph, else its first. */
export function copyrightLicense(content: string): string {
  const paragraphs = copyrightParagraphs(content);
  const all = paragraphs.find((p) => (p.get('files') ?? '').split(/\s+/).includes('*') && p.has('license'));
  const first = all ?? paragraphs.find((p) => p.has('license'));
  return first?.get('license')?.split('\n')[0] ?? '';
}

function debianPackage({ name, debian, license: given }: LinkedLibrary): NoticeGroup {
  const file = `/usr/share/doc/${debian}/copyright`;
  if (!existsSync(file)) {
    throw new Error(`${file} is missing: install ${debian} (scripts/setup.sh does) to build the notices`);
  }
  const content = readFileSync(file, 'utf8');
  const license = given ?? copyrightLicense(content);
  if (license === '') throw new Error(`${file} names no licence that can be read: give ${name}'s in linkedLibraries`);
  const version = execFileSync('dpkg-query', ['-W', '-f=${Version}', debian], { encoding: 'utf8' }).trim();
  const header = copyrightParagraphs(content)[0];
  const repository = header?.get('source')?.split('\n')[0] ?? '';
  return { packages: [{ name, version, license, repository }], text: content.trimEnd() };
}

/** Groups the packages that share one notice text, ordered by package name. */
export function groupNotices(entries: NoticeGroup[]): OpenSourceNotices {
  const byText = new Map<string, NoticePackage[]>();
  for (const entry of entries) {
    const list = byText.get(entry.text) ?? [];
    list.push(...entry.packages);
    byText.set(entry.text, list);
  }
  const byName = (a: NoticePackage, b: NoticePackage) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  const groups = [...byText].map(([text, packages]) => ({ packages: packages.sort(byName), text }));
  groups.sort((a, b) => byName(a.packages[0]!, b.packages[0]!));
  return { count: groups.reduce((n, g) => n + g.packages.length, 0), groups };
}

export function openSourceNotices(): Plugin {
  let nodeModules = 'node_modules';
  return {
    name: 'cobbleton-open-source-notices',
    apply: 'build',
    enforce: 'post',
    configResolved(config) {
      nodeModules = path.join(config.root, 'node_modules');
    },
    generateBundle(_options, bundle) {
      const roots = new Set<string>();
      for (const file of Object.values(bundle)) {
        if (file.type !== 'chunk') continue;
        for (const [id, module] of Object.entries(file.modules)) {
          const root = packageRoot(id, nodeModules);
          if (root !== undefined && module.renderedLength > 0) roots.add(root);
        }
      }
      const notices = groupNotices([
        ...[...roots].sort().map(npmPackage),
        ...linkedLibraries.map(debianPackage),
      ]);
      const chunk = bundle[outputFiles.notices];
      if (chunk?.type !== 'chunk' || chunk.exports.join() !== 'default') {
        this.error(`${outputFiles.notices} must be a chunk whose only export is its default`);
      }
      chunk.code = `export default JSON.parse(${JSON.stringify(JSON.stringify(notices))});\n`;
    },
  };
}

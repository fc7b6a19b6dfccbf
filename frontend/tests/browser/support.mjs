// What the browser tests share: the built page served the way the desktop shell serves it (the
// four built files under the shell's content security policy), Debian's Chromium, and a fake of
// the shell's page bridge that is in place before any page script runs.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const frontend = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const dist = path.join(frontend, 'dist');
export const files = {
  '/index.html': 'text/html; charset=utf-8',
  '/assets/index-pHKLjuoZ.js': 'text/javascript; charset=utf-8',
  '/assets/index-DJSixmWn.css': 'text/css; charset=utf-8',
  '/assets/licenses-Dxn0Zj9a.js': 'text/javascript; charset=utf-8',
};

/** The policy exactly as the desktop shell sends it: the string literals of its constant, joined. */
export async function shellPolicy() {
  const header = await readFile(path.join(frontend, '../src/shell/asset_server.h'), 'utf8');
  const literals = header.match(/kContentSecurityPolicy =\s*((?:"[^"]*"\s*)+);/);
  assert.ok(literals, 'kContentSecurityPolicy not found in src/shell/asset_server.h');
  return [...literals[1].matchAll(/"([^"]*)"/g)].map((m) => m[1]).join('');
}

/** Serves the built page; `requested` lists every path asked for, in order. */
export async function servePage() {
  const policy = await shellPolicy();
  const requested = [];
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const name = url.pathname === '/' ? '/index.html' : url.pathname;
    requested.push(name);
    const type = files[name];
    if (!type) {
      res.writeHead(404, { 'Content-Security-Policy': policy }).end();
      return;
    }
    const body = await readFile(path.join(dist, name));
    res.writeHead(200, { 'Content-Type': type, 'Content-Security-Policy': policy, 'Cache-Control': 'no-store' }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    policy,
    requested,
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/** Debian's Chromium, headless, with a profile of its own that is removed on close. */
export async function launchChromium() {
  const userDataDir = await mkdtemp(path.join(os.tmpdir(), 'cobbleton-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1480, height: 920 },
    args: [
      '--headless',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}

/**
 * The shell's page bridge, run in the page before its scripts. `replies` maps a command to its
 * answer; window.__fake lets a test change answers, fail a command ({code, message} under
 * `failures`) and read the calls made so far. Policy violations are collected in
 * window.__violations.
 */
export function fakeShell(replies) {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violations.push(`${e.effectiveDirective} ${e.blockedURI}`);
  });
  const fake = { replies: { ...replies }, failures: {}, calls: [] };
  window.__fake = fake;
  window.__COBBLETON__ = {
    invoke(command, args) {
      fake.calls.push({ command, args });
      if (command in fake.failures) return Promise.reject(fake.failures[command]);
      if (command in fake.replies) return Promise.resolve(structuredClone(fake.replies[command]));
      return Promise.reject({ code: 'UNSUPPORTED', message: `${command} is not answered here` });
    },
    listen() {
      return Promise.resolve(() => {});
    },
  };
}

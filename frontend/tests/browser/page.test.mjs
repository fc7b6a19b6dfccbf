// Loads the built page in Debian's Chromium, served the way the desktop shell serves it: the four
// built files under the page's content security policy, with a fake of the shell's page bridge in
// place before any page script runs. Run `npm run build` first.
import assert from 'node:assert/strict';
import { readFile, readdir, mkdtemp, rm } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const frontend = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const dist = path.join(frontend, 'dist');
const policy = await shellPolicy();
const files = {
  '/index.html': 'text/html; charset=utf-8',
  '/assets/index-pHKLjuoZ.js': 'text/javascript; charset=utf-8',
  '/assets/index-DJSixmWn.css': 'text/css; charset=utf-8',
  '/assets/licenses-Dxn0Zj9a.js': 'text/javascript; charset=utf-8',
};
const noticesPath = '/assets/licenses-Dxn0Zj9a.js';

/** The policy exactly as the desktop shell sends it: the string literals of its constant, joined. */
async function shellPolicy() {
  const header = await readFile(path.join(frontend, '../src/shell/asset_server.h'), 'utf8');
  const literals = header.match(/kContentSecurityPolicy =\s*((?:"[^"]*"\s*)+);/);
  assert.ok(literals, 'kContentSecurityPolicy not found in src/shell/asset_server.h');
  return [...literals[1].matchAll(/"([^"]*)"/g)].map((m) => m[1]).join('');
}

/** Every path the page asked for, in order. */
const requested = [];
let server;
let origin;
let context;
let userDataDir;

before(async () => {
  server = http.createServer(async (req, res) => {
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
  origin = `http://127.0.0.1:${server.address().port}`;
  userDataDir = await mkdtemp(path.join(os.tmpdir(), 'cobbleton-chromium-'));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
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
});

after(async () => {
  await context?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  if (userDataDir) await rm(userDataDir, { recursive: true, force: true });
});

/** The shell's page bridge as the desktop shell provides it, answering a signed-out account. */
function fakeShell() {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violations.push(`${e.effectiveDirective} ${e.blockedURI}`);
  });
  const replies = {
    host_platform: 'macos',
    auth_state: { configured: true, signedIn: false },
    auth_saved_login: null,
  };
  window.__COBBLETON__ = {
    invoke(command) {
      if (command in replies) return Promise.resolve(replies[command]);
      return Promise.reject({ code: 'UNSUPPORTED', message: `${command} is not answered here` });
    },
    listen() {
      return Promise.resolve(() => {});
    },
  };
}

test('the policy is the one the page was written for', () => {
  assert.match(
    policy,
    /^default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'; connect-src \S+: \S+; object-src 'none'; frame-src 'none'$/,
  );
});

test('the build holds exactly the four files, and the start page no inline script or style', async () => {
  const listing = [];
  for (const entry of await readdir(dist, { recursive: true, withFileTypes: true })) {
    if (entry.isFile()) listing.push('/' + path.relative(dist, path.join(entry.parentPath ?? entry.path, entry.name)));
  }
  assert.deepEqual(listing.sort(), Object.keys(files).sort());
  const html = await readFile(path.join(dist, 'index.html'), 'utf8');
  assert.match(html, /<script type="module" crossorigin src="\/assets\/index-pHKLjuoZ\.js"><\/script>/);
  assert.match(html, /<link rel="stylesheet" crossorigin href="\/assets\/index-DJSixmWn\.css">/);
  assert.doesNotMatch(html, /<style|\sstyle=|<script(?![^>]*\ssrc=)/);
});

test('the page loads under the policy and fetches the notices only when asked for', async () => {
  const page = await context.newPage();
  const errors = [];
  // Chromium asks for a favicon by itself; the build has none, so that one refusal is expected.
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.location().url.endsWith('/favicon.ico')) errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(error.message));
  await page.addInitScript(fakeShell);

  await page.goto(origin + '/');
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  await page.getByText('Remember password on this Mac').waitFor();
  assert.equal(await page.getByLabel('Email').isEnabled(), true);
  assert.ok(!requested.includes(noticesPath), 'the start page must not load the notices');

  await page.getByRole('button', { name: 'Explore the demo' }).click();
  await page.getByRole('button', { name: 'Open-source licenses' }).waitFor();
  assert.ok(!requested.includes(noticesPath), 'the workspace must not load the notices by itself');

  await page.getByRole('button', { name: 'Open-source licenses' }).click();
  const line = page.getByText(/^Cobbleton is built with \d+ open-source packages\./);
  await line.waitFor();
  const count = Number((await line.textContent()).match(/\d+/)[0]);
  assert.ok(count > 10, `only ${count} packages in the notices`);
  await page.getByText(/^react .*react-dom /).waitFor();
  await page.getByText(/^webkitgtk /).waitFor();
  assert.equal(requested.filter((p) => p === noticesPath).length, 1);

  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(errors, []);
  const fetched = requested.filter((p) => p !== '/favicon.ico');
  assert.deepEqual(fetched.slice().sort(), Object.keys(files).sort());
  assert.equal(fetched.at(-1), noticesPath);

  // The policy is in force: an app icon as a data: URL is shown, inline script and requests elsewhere are refused.
  const shown = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => resolve(0);
        img.src =
          'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
        document.body.append(img);
      }),
  );
  assert.equal(shown, 1);
  const refused = await page.evaluate(async () => {
    const script = document.createElement('script');
    script.textContent = 'window.__inline = true';
    document.body.append(script);
    const fetched = await fetch('http://127.0.0.1:9/').then(
      () => 'fetched',
      () => 'refused',
    );
    await new Promise((resolve) => setTimeout(resolve, 50));
    return { inline: window.__inline === true, fetched, violations: window.__violations };
  });
  assert.equal(refused.inline, false);
  assert.equal(refused.fetched, 'refused');
  assert.deepEqual(refused.violations.map((v) => v.split(' ')[0]).sort(), ['connect-src', 'script-src-elem']);
  await page.close();
});

// Loads the built page in Debian's Chromium, served the way the desktop shell serves it: the four
// built files under the page's content security policy, with a fake of the shell's page bridge in
// place before any page script runs. Run `npm run build` first.
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { dist, fakeShell, files, launchChromium, servePage } from './support.mjs';

const noticesPath = '/assets/licenses-Dxn0Zj9a.js';
const signedOut = {
  host_platform: 'macos',
  auth_state: { configured: true, signedIn: false },
  auth_saved_login: null,
};

let served;
let policy;
let requested;
let origin;
let browser;
let context;

before(async () => {
  served = await servePage();
  ({ policy, requested, origin } = served);
  browser = await launchChromium();
  context = browser.context;
});

after(async () => {
  await browser?.close();
  await served?.close();
});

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
  await page.addInitScript(fakeShell, signedOut);

  await page.goto(origin + '/');
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  await page.getByText('Remember password on this Mac').waitFor();
  assert.equal(await page.getByLabel('Email').isEnabled(), true);
  assert.ok(!requested.includes(noticesPath), 'the start page must not load the notices');

  await page.getByRole('button', { name: 'Explore the demo' }).click();
  await page.getByRole('heading', { name: 'Home Screen', level: 1 }).waitFor();
  assert.ok(!requested.includes(noticesPath), 'the workspace must not load the notices by itself');
  await page.getByRole('button', { name: 'About' }).click();
  await page.getByRole('button', { name: 'Open-source licenses' }).waitFor();
  assert.ok(!requested.includes(noticesPath), 'the About view must not load the notices by itself');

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

// What the editor's browser tests share: a page with a fake shell, the canvas as ids, the footer,
// a drag with real pointer moves, and a fake phone that is found, trusted and read.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { fakeShell, launchChromium, servePage } from './support.mjs';

/**
 * Serves the page and starts Chromium before the tests of the calling file, and stops both after
 * them. Gives the way to open a page whose fake shell answers `replies`; page.errors collects
 * the page's errors.
 */
export function editorPages() {
  let served;
  let browser;
  before(async () => {
    served = await servePage();
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await served?.close();
  });
  return (replies) => openPage(browser, served.origin, replies);
}

async function openPage(browser, origin, replies) {
  const page = await browser.context.newPage();
  // Tall enough for every page card and the Dock at once, so that no panel scrolls under a drag.
  await page.setViewportSize({ width: 1480, height: 1800 });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.addInitScript(fakeShell, replies);
  await page.goto(origin + '/');
  page.errors = errors;
  return page;
}

export const cell = (page, id) => page.locator(`.canvas [data-item-id="${id}"]`);
export const folderCell = (page, id) => page.locator(`.inspector [data-item-id="${id}"]`);

/** The ids of the Dock and of each page, as the canvas shows them. */
export async function canvasIds(page) {
  return page.evaluate(() => {
    const ids = (root) => [...root.querySelectorAll('[data-item-id]')].map((el) => el.getAttribute('data-item-id'));
    const canvas = document.querySelector('.canvas');
    return {
      dock: ids(canvas.querySelector('[aria-label="Dock"]')),
      pages: [...canvas.querySelectorAll('section[aria-label^="Page "]')].map(ids),
    };
  });
}

export const footer = (page) => page.locator('footer').innerText();

export async function centre(locator) {
  const box = await locator.boundingBox();
  assert.ok(box, 'the element is on screen');
  return box;
}

/**
 * Presses on `from`, moves past the toolkit's 5 px threshold and on to the point at `x` of the
 * width (and `y` of the height) of `to`, in steps, then releases. `during` runs before the release.
 */
export async function drag(page, from, to, { x = 0.5, y = 0.5, during } = {}) {
  const a = await centre(from);
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + a.width / 2 + 12, a.y + a.height / 2 + 4, { steps: 3 });
  await settled(page);
  const b = await centre(to);
  await page.mouse.move(b.x + b.width * x, b.y + b.height * y, { steps: 12 });
  await page.mouse.move(b.x + b.width * x, b.y + b.height * y + 1, { steps: 1 });
  await settled(page);
  if (during) await during();
  await page.mouse.up();
}

/**
 * Waits until the page has drawn two frames, as a hand resting on the target would: the toolkit
 * measures its drop targets and settles on the one under the pointer in the frames after a move,
 * and on a loaded machine a release sent straight after the last move can come before them.
 */
async function settled(page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

/** The number of draft changes that the footer counts. */
export const changeCount = async (page) => {
  const text = await footer(page);
  const m = text.match(/^(\d+) draft changes?\b/);
  return m ? Number(m[1]) : 0;
};

// A fake phone: found, trusted and read; a test changes its answers through window.__fake.
export const udid = '00008110-000A1B2C3D4E5F60';
export const appItem = (id, name) => ({ id, kind: 'app', name, bundleId: `com.example.${name.toLowerCase()}` });
export function readOf(pageNames, observedAt) {
  return {
    snapshot: { snapshotDir: `/data/devices/dev-1/snapshots/${observedAt}` },
    deviceRef: 'dev-1',
    observedAt,
    metrics: null,
    summary: {
      dock: [appItem('0.0', 'Phone')],
      pages: [pageNames.map((name, i) => appItem(`1.${i}`, name))],
    },
  };
}
export const phone = {
  host_platform: 'macos',
  auth_state: { configured: true, signedIn: true, email: 'owner@example.com' },
  apple_software_status: { state: 'running' },
  device_discover: [{ udid, connectionType: 'USB' }],
  device_probe: { udid, paired: true, deviceName: 'Test iPhone', productVersion: '18.1', writeSupport: 'validated' },
  device_read_layout: readOf(['Maps', 'Notes', 'Camera'], '2026-03-01T10:00:00Z'),
  device_snapshots: [],
  device_apps: [],
  device_icons: {},
};

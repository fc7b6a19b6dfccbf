// The Home Screen editor in Debian's Chromium, driven with real pointer moves and keys: the demo
// layout for the drag-and-drop rules, and a fake phone for a draft that outlives an unplugged
// iPhone. Run `npm run build` first.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  canvasIds,
  cell,
  centre,
  changeCount,
  drag,
  editorPages,
  folderCell,
  footer,
  phone,
  readOf,
  udid,
} from './editor_page.mjs';

const signedOut = {
  host_platform: 'macos',
  auth_state: { configured: true, signedIn: false },
  auth_saved_login: null,
};

const openPage = editorPages();

async function openDemo() {
  const page = await openPage(signedOut);
  await page.getByRole('button', { name: 'Explore the demo' }).click();
  await page.getByRole('heading', { name: 'Home Screen', level: 1 }).waitFor();
  return page;
}

test('a press that moves less than 5 px selects the icon and moves nothing', async () => {
  const page = await openDemo();
  const box = await centre(cell(page, 'demo.5'));
  await page.mouse.move(box.x + 30, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(box.x + 33, box.y + 21, { steps: 3 });
  await page.mouse.up();
  assert.equal(await cell(page, 'demo.5').getAttribute('aria-pressed'), 'true');
  assert.equal(await footer(page), 'No draft changes');
  assert.equal(await page.locator('.drag-overlay').count(), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('dropping before, after and onto an icon', async () => {
  const page = await openDemo();
  const firstFour = async () => (await canvasIds(page)).pages[0].slice(0, 4);
  assert.deepEqual(await firstFour(), ['demo.4', 'demo.5', 'demo.6', 'demo.7']);

  // The left 28 % of an icon puts the dragged one before it, the right 28 % after it.
  await drag(page, cell(page, 'demo.4'), cell(page, 'demo.7'), { x: 0.12 });
  assert.deepEqual(await firstFour(), ['demo.5', 'demo.6', 'demo.4', 'demo.7']);
  assert.equal(await changeCount(page), 1);
  await drag(page, cell(page, 'demo.4'), cell(page, 'demo.5'), { x: 0.88 });
  assert.deepEqual(await firstFour(), ['demo.5', 'demo.4', 'demo.6', 'demo.7']);

  // The middle opens the new-folder dialog; its name makes the folder in the icon's place.
  await drag(page, cell(page, 'demo.6'), cell(page, 'demo.4'), { x: 0.5 });
  const dialog = page.getByRole('dialog', { name: 'New folder' });
  await dialog.waitFor();
  const name = dialog.getByLabel('Folder name');
  assert.equal(await name.inputValue(), 'New Folder');
  await name.fill('Work <b>bold</b>');
  await dialog.getByRole('button', { name: 'Create folder' }).click();
  const ids = (await canvasIds(page)).pages[0];
  assert.equal(ids[0], 'demo.5');
  assert.match(ids[1], /^new:\d+$/);
  assert.equal(ids[2], 'demo.7');
  // A name is text, never markup; the new folder is open in the inspector.
  await page.getByRole('button', { name: 'Folder Work <b>bold</b>, 2 items' }).waitFor();
  assert.equal(await page.locator('.inspector h2').first().innerText(), 'Work <b>bold</b>');
  assert.equal(await page.locator('.canvas b', { hasText: 'bold' }).count(), 0);

  // Onto a widget's middle: before it.
  await drag(page, cell(page, 'demo.7'), cell(page, 'demo.w63'), { x: 0.5 });
  const page1 = (await canvasIds(page)).pages[0];
  assert.equal(page1[page1.indexOf('demo.w63') - 1], 'demo.7');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the landing bar stays in sight above the dragged icon while the owner aims', async () => {
  const page = await openDemo();
  // What the pointer would hit at the middle of the bar drawn on the target's edge: the target
  // cell itself when the bar is on top, the dragged tile when the overlay covers it.
  const atBar = (id, zone) =>
    page.evaluate(
      ([id, zone]) => {
        const target = document.querySelector(`.canvas [data-item-id="${id}"]`);
        const bar = getComputedStyle(target, zone === 'before' ? '::before' : '::after');
        const box = target.getBoundingClientRect();
        const left = zone === 'before' ? box.left + parseFloat(bar.left) : box.right - parseFloat(bar.right) - parseFloat(bar.width);
        const x = left + parseFloat(bar.width) / 2;
        const y = box.top + parseFloat(bar.top) + parseFloat(bar.height) / 2;
        const hit = document.elementFromPoint(x, y);
        return {
          zone: target.classList.contains(zone),
          overlay: document.querySelector('.drag-overlay') !== null,
          hit: hit?.closest('.drag-overlay') ? 'the dragged tile' : (hit?.closest('[data-item-id]')?.getAttribute('data-item-id') ?? null),
        };
      },
      [id, zone],
    );
  for (const [zone, x] of [
    ['before', 0.12],
    ['after', 0.88],
  ]) {
    let seen;
    await drag(page, cell(page, 'demo.9'), cell(page, 'demo.6'), { x, during: async () => (seen = await atBar('demo.6', zone)) });
    assert.deepEqual(seen, { zone: true, overlay: true, hit: 'demo.6' }, `the ${zone} bar`);
    await page.keyboard.press('Control+z');
  }
  await page.close();
});

test('dropping onto a folder icon and into a folder page; a folder onto an icon is refused', async () => {
  const page = await openDemo();
  await drag(page, cell(page, 'demo.31'), cell(page, 'demo.f65'), { x: 0.5 });
  await page.getByRole('button', { name: 'Folder Utilities, 7 items' }).waitFor();

  await cell(page, 'demo.f66').dblclick();
  const second = page.getByLabel('Travel page 2');
  await second.waitFor();
  assert.equal(await second.locator('[data-item-id]').count(), 2);
  // The empty part of the folder page, away from its icons.
  await drag(page, cell(page, 'demo.32'), second, { x: 0.92, y: 0.5 });
  assert.deepEqual(
    await second.locator('[data-item-id]').evaluateAll((els) => els.map((el) => el.dataset.itemId)),
    ['demo.29', 'demo.30', 'demo.32'],
  );
  // Within the folder: onto the left half of an icon; the full first page takes no more.
  await drag(page, folderCell(page, 'demo.32'), folderCell(page, 'demo.29'), { x: 0.2 });
  assert.deepEqual(
    await second.locator('[data-item-id]').evaluateAll((els) => els.map((el) => el.dataset.itemId)),
    ['demo.32', 'demo.29', 'demo.30'],
  );
  await drag(page, folderCell(page, 'demo.30'), folderCell(page, 'demo.20'), { x: 0.8 });
  await page.getByRole('status').getByText('Folder page 1 is full (9 icons). Move an icon off it first.').waitFor();

  const before = await canvasIds(page);
  await drag(page, cell(page, 'demo.f65'), cell(page, 'demo.5'), { x: 0.5 });
  await page.getByRole('status').getByText("Folders can't go inside other folders.").waitFor();
  assert.deepEqual(await canvasIds(page), before);
  await page.getByRole('button', { name: 'Dismiss' }).click();
  assert.equal(await page.locator('.toast').count(), 0);
  await page.close();
});

test('a full Dock swaps with one icon and refuses two', async () => {
  const page = await openDemo();
  await drag(page, cell(page, 'demo.4'), cell(page, 'demo.1'), { x: 0.2 });
  const ids = await canvasIds(page);
  assert.deepEqual(ids.dock, ['demo.0', 'demo.4', 'demo.2', 'demo.3']);
  assert.equal(ids.pages[0][0], 'demo.1');

  await cell(page, 'demo.5').click();
  await cell(page, 'demo.6').click({ modifiers: ['Control'] });
  await drag(page, cell(page, 'demo.5'), cell(page, 'demo.2'), { x: 0.5 });
  await page
    .getByRole('status')
    .getByText('The Dock is full (4 icons). Drag one icon onto a Dock icon to swap, or drag one out first.')
    .waitFor();
  assert.deepEqual((await canvasIds(page)).dock, ['demo.0', 'demo.4', 'demo.2', 'demo.3']);

  // Reordering inside the full Dock still works.
  await drag(page, cell(page, 'demo.3'), cell(page, 'demo.0'), { x: 0.1 });
  assert.deepEqual((await canvasIds(page)).dock, ['demo.3', 'demo.0', 'demo.4', 'demo.2']);
  await page.close();
});

test('a multiple selection moves together in layout order', async () => {
  const page = await openDemo();
  await cell(page, 'demo.9').click();
  await cell(page, 'demo.6').click({ modifiers: ['Control'] });
  await cell(page, 'demo.60').click({ modifiers: ['Meta'] });
  let pill;
  await drag(page, cell(page, 'demo.9'), cell(page, 'demo.62'), {
    x: 0.9,
    during: async () => {
      pill = await page.locator('.drag-overlay .count-pill').innerText();
    },
  });
  assert.equal(pill, '3');
  const ids = await canvasIds(page);
  assert.deepEqual(ids.pages[3], ['demo.58', 'demo.59', 'demo.61', 'demo.62', 'demo.6', 'demo.9', 'demo.60']);
  assert.ok(!ids.pages[0].includes('demo.6') && !ids.pages[0].includes('demo.9'));

  // Dragging an icon outside the selection moves it alone, and it becomes the selection.
  await drag(page, cell(page, 'demo.10'), cell(page, 'demo.58'), { x: 0.1 });
  assert.equal((await canvasIds(page)).pages[3][0], 'demo.10');
  assert.equal(await page.locator('.canvas [aria-pressed="true"]').count(), 1);
  await page.close();
});

test('the new-page zone starts a page, and a page left empty goes away', async () => {
  const page = await openDemo();
  await drag(page, cell(page, 'demo.58'), page.getByRole('region', { name: 'New page' }));
  let ids = await canvasIds(page);
  assert.equal(ids.pages.length, 5);
  assert.deepEqual(ids.pages[4], ['demo.58']);
  await page.getByText('5 pages · drag icons between pages').waitFor();

  // Onto the empty bottom of page 1's card: appended there, and page 5 is gone.
  await drag(page, cell(page, 'demo.58'), page.getByRole('region', { name: 'Page 1' }), { x: 0.8, y: 0.95 });
  ids = await canvasIds(page);
  assert.equal(ids.pages.length, 4);
  assert.equal(ids.pages[0].at(-1), 'demo.58');
  await page.getByText('4 pages · drag icons between pages').waitFor();
  await page.close();
});

test('undo and redo by keyboard, but not inside the folder name field', async () => {
  const page = await openDemo();
  await drag(page, cell(page, 'demo.4'), cell(page, 'demo.7'), { x: 0.9 });
  assert.equal(await changeCount(page), 1);
  await page.keyboard.press('Control+z');
  assert.equal(await changeCount(page), 0);
  await page.keyboard.press('Control+y');
  assert.equal(await changeCount(page), 1);
  await page.keyboard.press('Meta+z');
  assert.equal(await changeCount(page), 0);
  await page.keyboard.press('Control+Shift+Z');
  assert.equal(await changeCount(page), 1);

  await cell(page, 'demo.f65').dblclick();
  const field = page.locator('.inspector').getByLabel('Folder name');
  await field.click();
  await field.press('End');
  await field.press('Backspace');
  assert.equal(await field.inputValue(), 'Utilitie');
  await field.press('Home');
  await field.press('Delete');
  assert.equal(await field.inputValue(), 'tilitie');
  await field.press('Control+z');
  await field.press('Control+y');
  assert.equal(await changeCount(page), 1, 'undo and redo in the field leave the draft alone');
  await field.press('Escape');
  assert.equal(await field.inputValue(), 'Utilities');
  assert.equal(await changeCount(page), 1);

  // Delete outside a field takes the selected app off the Home Screen.
  await cell(page, 'demo.5').click();
  await page.keyboard.press('Delete');
  await page.getByText('Removed from Home Screen in this draft:').waitFor();
  assert.equal(await cell(page, 'demo.5').count(), 0);
  assert.equal(await changeCount(page), 2);
  await page.close();
});

test('the splitters resize by pointer and by keys, and the widths are kept', async () => {
  const page = await openDemo();
  const left = page.getByRole('separator', { name: 'Resize apps list' });
  const right = page.getByRole('separator', { name: 'Resize details panel' });
  const box = await centre(left);
  await page.mouse.move(box.x + 3, box.y + 200);
  await page.mouse.down();
  await page.mouse.move(box.x + 63, box.y + 200, { steps: 5 });
  await page.mouse.up();
  assert.equal(await left.getAttribute('aria-valuenow'), '310');
  assert.equal(Math.round((await centre(page.getByRole('complementary', { name: 'Library' }))).width), 310);

  await right.focus();
  await page.keyboard.press('ArrowLeft');
  assert.equal(await right.getAttribute('aria-valuenow'), '300');
  await page.keyboard.press('Shift+ArrowLeft');
  assert.equal(await right.getAttribute('aria-valuenow'), '340');
  await page.keyboard.press('ArrowRight');
  assert.equal(await right.getAttribute('aria-valuenow'), '330');
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('zpk.panelWidths'))), { left: 310, right: 330 });
  await page.keyboard.press('Home');
  assert.equal(await right.getAttribute('aria-valuenow'), '290');
  await left.dblclick();
  assert.equal(await left.getAttribute('aria-valuenow'), '250');
  await page.close();
});

test('a folder name that fits its row is read whole beside or above the Rename button', async () => {
  const page = await openDemo();
  await page.getByRole('tab', { name: 'Folders' }).click();
  await page.getByRole('button', { name: 'Rename Utilities' }).click();
  await page.getByLabel('Folder name').fill('Health & Fitness Stuff');
  await page.keyboard.press('Enter');
  const row = page.locator('.lib-row', { hasText: 'Health & Fitness Stuff' });
  const name = await row.locator('.lib-name').evaluate((el) => ({ shown: el.clientWidth, whole: el.scrollWidth }));
  assert.ok(name.shown >= name.whole, `the name is cut: ${name.shown} of ${name.whole} px shown`);
  const [option, rename] = [await centre(row.locator('.lib-option')), await centre(row.getByRole('button', { name: /^Rename/ }))];
  assert.ok(rename.y >= option.y + option.height - 1, 'the Rename button made way for the name');
  await page.close();
});

test('edits made while the iPhone is away survive its return', async () => {
  const page = await openPage(phone);
  await page.getByRole('heading', { name: 'Home Screen', level: 1 }).waitFor();
  await page.getByText('Test iPhone · iOS 18.1 · USB').waitFor();

  // Unplugged: a refresh finds no phone, and the editor stays.
  await page.evaluate(() => {
    window.__fake.replies.device_discover = [];
  });
  await page.getByRole('button', { name: 'Refresh' }).click();
  await page.getByText('No iPhone connected').waitFor();
  await drag(page, cell(page, '1.0'), cell(page, '1.2'), { x: 0.9 });
  assert.deepEqual((await canvasIds(page)).pages[0], ['1.1', '1.2', '1.0']);
  assert.equal(await changeCount(page), 1);

  // Plugged in again, with the phone showing something else: the quiet poll reads it, the draft stays.
  await page.evaluate(({ udid, read }) => {
    window.__fake.replies.device_discover = [{ udid, connectionType: 'USB' }];
    window.__fake.replies.device_read_layout = read;
  }, { udid, read: readOf(['Clock', 'Maps'], '2026-03-01T11:00:00Z') });
  await page
    .getByText('Your iPhone is connected again. Your draft is kept: apply or discard it to load what the iPhone shows now.')
    .waitFor({ timeout: 10000 });
  await page.getByText('Test iPhone · iOS 18.1 · USB').waitFor();
  assert.deepEqual((await canvasIds(page)).pages[0], ['1.1', '1.2', '1.0']);
  assert.equal(await changeCount(page), 1);
  assert.equal(await page.getByRole('button', { name: 'Undo' }).isEnabled(), true);

  // Refresh is still refused while the draft holds changes; discarding loads what the phone shows.
  await page.getByRole('button', { name: 'Refresh' }).click();
  await page.getByText('Discard or apply your draft before refreshing.').waitFor();
  const reads = () => page.evaluate(() => window.__fake.calls.filter((c) => c.command === 'device_read_layout').length);
  const readsBefore = await reads();
  await page.getByRole('button', { name: 'Discard' }).click();
  assert.deepEqual(
    await page.locator('.canvas section[aria-label="Page 1"] [data-item-id]').evaluateAll((els) => els.map((el) => el.getAttribute('aria-label'))),
    ['Clock', 'Maps'],
  );
  assert.equal(await changeCount(page), 0);
  assert.equal(await reads(), readsBefore);
  assert.deepEqual(page.errors, []);
  await page.close();
});

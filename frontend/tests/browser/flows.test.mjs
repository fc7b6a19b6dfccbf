// The workspace's flows in Debian's Chromium against a fake phone: the review of an edited draft
// and what the read after it does, the restore of a snapshot, the deletion of checked apps with
// the choice to apply or discard the draft first, and the editor's keys while a dialog is open.
// Run `npm run build` first.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { canvasIds, cell, changeCount, drag, editorPages, footer, phone, readOf, udid } from './editor_page.mjs';

const openPage = editorPages();

const token = '6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b';
const firstRead = phone.device_read_layout;
const userApp = (name) => ({
  bundleId: `com.example.${name.toLowerCase()}`,
  name,
  type: 'User',
  deletable: true,
  offloaded: false,
  onHomeScreen: true,
});
const older = { snapshotDir: '/data/devices/dev-1/snapshots/20260201T090000000000Z', readable: true, label: 'read', observedAt: '2026-02-01T09:00:00Z' };
const replies = {
  ...phone,
  device_apps: [userApp('Maps'), userApp('Notes'), userApp('Camera')],
  device_snapshots: [{ snapshotDir: firstRead.snapshot.snapshotDir, readable: true, label: 'read', observedAt: firstRead.observedAt }, older],
  device_prepare_apply: {
    planToken: token,
    unchanged: false,
    report: { changes: { moveWithinPage: ['Maps'] }, blocked: [], experimental: [], unvalidated: [] },
    baselineSnapshot: firstRead.snapshot.snapshotDir,
  },
  device_prepare_restore: {
    planToken: token,
    unchanged: false,
    preview: [{ container: 1, index: 0, before: 'Maps', after: 'Notes' }],
    layouts: { current: firstRead.summary, target: readOf(['Notes', 'Maps', 'Camera'], older.observedAt).summary },
    report: { changes: {}, blocked: [], experimental: [], unvalidated: [] },
    baselineSnapshot: '/data/devices/dev-1/snapshots/20260301T100500000000Z',
    leftOut: [],
    addedAtEnd: [],
    replaced: [],
    toLibrary: [],
  },
  device_commit_apply: { outcome: 'verified', differenceFromTarget: [] },
  device_prepare_uninstall: { planToken: token, apps: [{ bundleId: 'com.example.notes', name: 'Notes' }] },
  device_commit_uninstall: { outcome: 'verified', apps: [{ bundleId: 'com.example.notes', name: 'Notes', status: 'deleted' }] },
};

/** The phone read, shown in the editor, with its apps listed. */
async function openPhone(more = {}) {
  const page = await openPage({ ...replies, ...more });
  await page.getByText('Test iPhone · iOS 18.1 · USB').waitFor();
  await page.getByRole('checkbox', { name: 'Delete Notes' }).waitFor();
  return page;
}

/** The arguments of every call of `command` so far. */
const argsOf = (page, command) =>
  page.evaluate((name) => window.__fake.calls.filter((c) => c.command === name).map((c) => c.args), command);

/** Sets the answer of a command from now on. */
const answer = (page, command, reply) =>
  page.evaluate(([name, value]) => {
    window.__fake.replies[name] = value;
  }, [command, reply]);

/** The names on page 1 of the canvas. */
const pageOne = (page) =>
  page.locator('.canvas section[aria-label="Page 1"] [data-item-id]').evaluateAll((els) => els.map((el) => el.getAttribute('aria-label')));

/** Moves Maps to the end of page 1: one draft change. */
async function moveMaps(page) {
  await drag(page, cell(page, '1.0'), cell(page, '1.2'), { x: 0.9 });
  assert.equal(await changeCount(page), 1);
}

/** Checks these apps for deletion and presses the sidebar's delete button. */
async function askToDelete(page, names) {
  for (const name of names) await page.getByRole('checkbox', { name: `Delete ${name}` }).check();
  const count = names.length === 1 ? '1 app' : `${names.length} apps`;
  await page.getByRole('complementary', { name: 'Library' }).getByRole('button', { name: `Delete ${count}…` }).click();
}

const readCount = async (page) => (await argsOf(page, 'device_read_layout')).length;
/** Waits until the phone was read more than `count` times. */
const readsPast = (page, count) =>
  page.waitForFunction((n) => window.__fake.calls.filter((c) => c.command === 'device_read_layout').length > n, count);

const dialog = (page, name) => page.getByRole('dialog', { name });
const draftFirst = (page) => page.getByRole('alertdialog', { name: 'First, save your layout changes?' });
const toast = (page, text) => page.getByRole('status').getByText(text).waitFor();
const secondRead = readOf(['Notes', 'Camera', 'Maps'], '2026-03-01T10:05:00Z');

test('applying the draft and closing the review reads the phone again, which replaces the draft', async () => {
  const page = await openPhone();
  await moveMaps(page);
  await page.getByRole('button', { name: 'Review changes' }).click();
  const review = dialog(page, 'Review changes');
  const apply = review.getByRole('button', { name: 'Apply to iPhone' });
  await review.getByText('Tested on your iPhone').waitFor();
  assert.deepEqual(await argsOf(page, 'device_prepare_apply'), [
    {
      udid,
      snapshotDir: firstRead.snapshot.snapshotDir,
      arrangement: { dock: [{ ref: '0.0' }], pages: [[{ ref: '1.1' }, { ref: '1.2' }, { ref: '1.0' }]] },
    },
  ]);

  await answer(page, 'device_read_layout', secondRead);
  const reads = await readCount(page);
  await apply.click();
  await review.getByText('Done. Your iPhone now matches this layout — checked by reading it back.').waitFor();
  assert.deepEqual(await argsOf(page, 'device_commit_apply'), [{ planToken: token, acknowledgeExperimental: false }]);
  assert.equal(await readCount(page), reads, 'nothing is read before the dialog closes');

  await review.getByRole('button', { name: 'Close' }).click();
  await page.getByText('No draft changes').waitFor();
  assert.equal(await readCount(page), reads + 1);
  assert.deepEqual(await pageOne(page), ['Notes', 'Camera', 'Maps']);
  assert.equal(await page.getByRole('button', { name: 'Undo' }).isEnabled(), false, 'the new read starts a new history');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a write the phone did not take keeps the draft, and the read after it waits', async () => {
  const page = await openPhone({ device_commit_apply: { outcome: 'unchanged', differenceFromTarget: [] } });
  await moveMaps(page);
  await page.getByRole('button', { name: 'Review changes' }).click();
  const review = dialog(page, 'Review changes');
  await review.getByRole('button', { name: 'Apply to iPhone' }).click();
  await review.getByText('The iPhone layout differs from the plan. Review the observed result.').waitFor();
  const reads = await readCount(page);
  const again = readOf(['Maps', 'Notes', 'Camera'], '2026-03-01T10:05:00Z');
  await answer(page, 'device_read_layout', again);
  await review.getByRole('button', { name: 'Close' }).click();

  await readsPast(page, reads);
  await page.getByText('Test iPhone · iOS 18.1 · USB').waitFor();
  assert.equal(await changeCount(page), 1);
  assert.deepEqual(await pageOne(page), ['Notes', 'Camera', 'Maps']);
  assert.equal(await page.locator('.toast').count(), 0, 'the kept draft needs no word of its own');
  // Discarding takes the read that waits.
  const readAt = (iso) => page.evaluate((t) => ` · read ${new Date(t).toLocaleTimeString()}`, iso);
  const heading = page.locator('.canvas-sub');
  assert.ok((await heading.innerText()).endsWith(await readAt(firstRead.observedAt)));
  await page.getByRole('button', { name: 'Discard' }).click();
  assert.deepEqual(await pageOne(page), ['Maps', 'Notes', 'Camera']);
  assert.ok((await heading.innerText()).endsWith(await readAt(again.observedAt)));
  assert.equal(await readCount(page), reads + 1);
  await page.close();
});

test('a snapshot is restored only without draft changes', async () => {
  const page = await openPhone();
  await moveMaps(page);
  await page.getByRole('tab', { name: 'Snapshots' }).click();
  const restoreButtons = page.getByRole('button', { name: 'Restore this layout…' });
  await restoreButtons.nth(1).click();
  await toast(page, 'Discard or apply your draft changes before restoring a snapshot.');
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.deepEqual(await argsOf(page, 'device_prepare_restore'), []);

  await page.getByRole('button', { name: 'Discard' }).click();
  await restoreButtons.nth(1).click();
  const when = await page.evaluate((iso) => new Date(iso).toLocaleString(), older.observedAt);
  const restore = dialog(page, `Restore layout from ${when}`);
  await restore.getByRole('list', { name: 'Changes' }).waitFor();
  assert.deepEqual(await argsOf(page, 'device_prepare_restore'), [{ udid, snapshotDir: older.snapshotDir }]);
  await answer(page, 'device_read_layout', readOf(['Notes', 'Maps', 'Camera'], '2026-03-01T10:06:00Z'));
  await restore.getByRole('button', { name: 'Apply to iPhone' }).click();
  await restore.getByRole('button', { name: 'Close' }).click();
  await page.waitForFunction(() =>
    [...document.querySelectorAll('.canvas section[aria-label="Page 1"] [data-item-id]')][0]?.getAttribute('aria-label') === 'Notes',
  );
  assert.equal(await footer(page), 'No draft changes');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('discarding the draft and deleting sends exactly the phone, its read and the checked apps', async () => {
  const page = await openPhone();
  await moveMaps(page);
  await askToDelete(page, ['Notes']);
  const first = draftFirst(page);
  await first.getByText('You have 1 layout change that aren\'t on your iPhone yet.', { exact: false }).waitFor();
  await first.getByRole('button', { name: /^Discard changes and delete/ }).click();

  const remove = page.getByRole('alertdialog', { name: 'Delete 1 app from your iPhone?' });
  await remove.getByRole('checkbox').check();
  assert.equal(await changeCount(page), 0);
  assert.deepEqual(await argsOf(page, 'device_prepare_uninstall'), [
    { udid, snapshotDir: firstRead.snapshot.snapshotDir, bundleIds: ['com.example.notes'] },
  ]);
  await remove.getByRole('button', { name: 'Delete 1 app' }).click();
  await remove.getByText('Done — confirmed by reading your iPhone\'s app list.').waitFor();
  assert.deepEqual(await argsOf(page, 'device_commit_uninstall'), [{ planToken: token, acknowledgeDataLoss: true }]);
  const reads = await readCount(page);
  await remove.getByRole('button', { name: 'Close' }).click();
  await page.getByText('Check apps to delete them from your iPhone.').waitFor();
  await readsPast(page, reads);
  assert.equal(await footer(page), 'No draft changes');
  await page.close();
});

// How the write ended, what closing the review then does with the apps that wait for it, and
// whether the draft outlives the read after it.
for (const [ending, commit, opens, draftKept] of [
  ['a "verified" write', { outcome: 'verified', differenceFromTarget: [] }, true, false],
  ['an "unchanged" write', { outcome: 'unchanged', differenceFromTarget: [] }, false, true],
  ['a "mismatch" write', { outcome: 'mismatch', differenceFromTarget: [] }, false, false],
  ['an interrupted write', { code: 'OUTCOME_UNKNOWN', message: 'Write interrupted (TIMEOUT); reconcile by reading' }, false, false],
]) {
  test(`applying first and then deleting: ${ending} ${opens ? 'opens the deletion' : 'deletes nothing'}`, async () => {
    const page = await openPhone({
      device_commit_apply: commit,
      device_prepare_uninstall: {
        planToken: token,
        apps: [
          { bundleId: 'com.example.notes', name: 'Notes' },
          { bundleId: 'com.example.camera', name: 'Camera' },
        ],
      },
    });
    if ('code' in commit) await page.evaluate((failure) => (window.__fake.failures.device_commit_apply = failure), commit);
    await moveMaps(page);
    await askToDelete(page, ['Notes', 'Camera']);
    await draftFirst(page).getByRole('button', { name: /^Apply changes, then delete/ }).click();

    const review = dialog(page, 'Review changes');
    await answer(page, 'device_read_layout', draftKept ? firstRead : secondRead);
    await review.getByRole('button', { name: 'Apply to iPhone' }).click();
    const reads = await readCount(page);
    await review.getByRole('button', { name: 'code' in commit ? 'Cancel' : 'Close' }).click();
    await readsPast(page, reads);
    await page.getByText('Test iPhone · iOS 18.1 · USB').waitFor();

    if (opens) {
      const remove = page.getByRole('alertdialog', { name: 'Delete 2 apps from your iPhone?' });
      await remove.waitFor();
      assert.deepEqual(await argsOf(page, 'device_prepare_uninstall'), [
        { udid, snapshotDir: secondRead.snapshot.snapshotDir, bundleIds: ['com.example.notes', 'com.example.camera'] },
      ]);
      await remove.getByRole('button', { name: 'Cancel' }).click();
    } else {
      await toast(page, "Your layout changes weren't confirmed on the iPhone, so nothing was deleted. Your apps are still checked.");
      assert.equal(await page.getByRole('alertdialog').count(), 0);
      assert.deepEqual(await argsOf(page, 'device_prepare_uninstall'), []);
    }
    assert.equal(await page.getByRole('checkbox', { name: 'Delete Notes' }).isChecked(), true);
    assert.equal(await page.getByRole('checkbox', { name: 'Delete Camera' }).isChecked(), true);
    assert.equal(await changeCount(page), draftKept ? 1 : 0);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('the editor\'s keys do nothing while a flow\'s dialog is open, and work again once it closes', async () => {
  const page = await openPhone();
  await moveMaps(page);
  await cell(page, '1.1').click();
  const before = await canvasIds(page);

  const tryKeys = async () => {
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Delete');
    assert.equal(await changeCount(page), 1);
    assert.deepEqual(await canvasIds(page), before);
  };
  const selected = () => cell(page, '1.1').getAttribute('aria-pressed');
  await page.getByRole('button', { name: 'Review changes' }).click();
  await dialog(page, 'Review changes').waitFor();
  await tryKeys();
  // Escape closes the review and leaves the editor's selection alone.
  await page.keyboard.press('Escape');
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.equal(await selected(), 'true');

  await askToDelete(page, ['Notes']);
  const first = draftFirst(page);
  await first.waitFor();
  await tryKeys();
  await first.getByRole('button', { name: 'Cancel' }).click();

  // The About view holds nothing back.
  await page.getByRole('button', { name: 'About' }).click();
  await page.getByRole('dialog', { name: /^Cobbleton/ }).waitFor();
  await page.keyboard.press('Control+z');
  assert.equal(await changeCount(page), 0);
  await page.keyboard.press('Escape');
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.equal(await selected(), 'false');
  await page.keyboard.press('Control+y');
  assert.equal(await changeCount(page), 1);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the red delete buttons stay red, with their white text, under the pointer', async () => {
  const page = await openPhone();
  await page.getByRole('checkbox', { name: 'Delete Notes' }).check();
  const colours = (locator) => locator.evaluate((el) => [getComputedStyle(el).backgroundColor, getComputedStyle(el).color]);
  for (const button of [
    page.getByRole('complementary', { name: 'Library' }).getByRole('button', { name: 'Delete 1 app…' }),
    page.locator('footer').getByRole('button', { name: 'Delete 1 app…' }),
  ]) {
    const [resting, text] = await colours(button);
    await button.hover();
    assert.deepEqual(await colours(button), [resting, text]);
    assert.notEqual(resting, text);
  }
  await page.close();
});

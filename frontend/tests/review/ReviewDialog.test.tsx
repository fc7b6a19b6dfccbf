// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PositionDiff } from '../../src/backend/replies';
import type { LayoutChange, LayoutSummary } from '../../src/model';
import { ReviewDialog, type ReviewDialogProps } from '../../src/review/ReviewDialog';
import { changeText } from '../../src/review/texts';
import { deferred, fail } from '../support/bridge';
import { settle } from '../support/flush';

afterEach(cleanup);

const token = '0b6f4d3e-2a1c-4f8e-9d7b-5c3a1e2f4b6d';
const emptyReport = { changes: {}, blocked: [], experimental: [], unvalidated: [] };
const applyPreview = (report: object = { ...emptyReport, changes: { moveAcrossPages: ['Maps'] } }, more: object = {}) => ({
  planToken: token,
  unchanged: false,
  report,
  baselineSnapshot: '/data/devices/dev-0123456789ab/snapshots/20250102T030405000000Z',
  ...more,
});
const moved: LayoutChange = { kind: 'moved', id: '1.0', name: 'Maps', from: 'Page 1', to: 'Page 2' };
const verified = { outcome: 'verified', differenceFromTarget: [], journal: '/j.json' };

function open(props: Partial<ReviewDialogProps> = {}, strict = false) {
  const onClose = vi.fn();
  const prepare = vi.fn(() => Promise.resolve<unknown>(applyPreview()));
  const commit = vi.fn((_token: string, _ack: boolean) => Promise.resolve<unknown>(verified));
  const all: ReviewDialogProps = { title: 'Review changes', demo: false, changes: [moved], prepare, commit, onClose, ...props };
  const dialog = <ReviewDialog {...all} />;
  const view = render(strict ? <StrictMode>{dialog}</StrictMode> : dialog);
  return { onClose, prepare: all.prepare as typeof prepare, commit: all.commit as typeof commit, view };
}

const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });
const applyButton = () => button('Apply to iPhone');
const alertText = () => screen.getByRole('alert').textContent;
const escape = () => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
const listLines = (label: string) => [...screen.getByRole('list', { name: label }).querySelectorAll('li')].map((li) => li.textContent);

describe('the preview', () => {
  it('is asked for once, and answers with the report, the saved folder and an enabled Apply', async () => {
    const { prepare } = open();
    expect(screen.getByRole('dialog', { name: 'Review changes' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('Reading your iPhone and checking the plan…');
    expect(applyButton().disabled).toBe(true);
    await settle();
    expect(prepare).toHaveBeenCalledTimes(1);
    expect(listLines('Changes')).toEqual(['Maps: Page 1 → Page 2']);
    expect(screen.getByText('Move icons between pages').nextElementSibling?.textContent).toBe('Tested on your iPhone');
    expect(screen.getByText(/^Your current layout was saved/).textContent).toBe(
      "Your current layout was saved before this preview at /data/devices/dev-0123456789ab/snapshots/20250102T030405000000Z. Please don't rearrange icons on the phone while applying.",
    );
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(applyButton().disabled).toBe(false);
  });

  it('is asked for once under strict mode too', async () => {
    const { prepare } = open({}, true);
    await settle();
    expect(prepare).toHaveBeenCalledTimes(1);
    expect(applyButton().disabled).toBe(false);
  });

  it('that changes nothing offers nothing to apply and no acknowledgement, even with untested kinds', async () => {
    const report = { ...emptyReport, changes: { keepNewAtEnd: ['Maps'] }, experimental: ['keepNewAtEnd'] };
    open({ prepare: () => Promise.resolve(applyPreview(report, { unchanged: true, planToken: '' })) });
    await settle();
    expect(screen.getByText('Nothing to apply — this matches your iPhone.')).toBeTruthy();
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(applyButton().disabled).toBe(true);
  });

  it('lists the report rows in the order of the report, with their pills, and a kind without a label by its key', async () => {
    const report = {
      changes: { keepNewAtEnd: [], leaveOutGone: [], moveSideways: [], newAppsToLibrary: [], returnToHomeScreen: [] },
      blocked: [],
      experimental: ['keepNewAtEnd', 'newAppsToLibrary'],
      unvalidated: ['moveSideways'],
    };
    open({ changes: [], prepare: () => Promise.resolve(applyPreview(report)) });
    await settle();
    const rows = [...document.querySelectorAll('.report-row')].map((row) => [
      row.firstElementChild?.textContent,
      row.lastElementChild?.textContent,
      row.lastElementChild?.className,
    ]);
    expect(rows).toEqual([
      ['Keep apps, web shortcuts and widgets added since this snapshot, after your last page', 'Not yet tested on your iPhone', 'pill warn'],
      ['Leave out apps and shortcuts that are no longer on your iPhone', 'Tested on your iPhone', 'pill ok'],
      ['moveSideways', 'Not supported', 'pill bad'],
      ["Send new apps that don't fit on the Home Screen to the App Library", 'Not yet tested on your iPhone', 'pill warn'],
      ['Put apps back on the Home Screen from the App Library', 'Tested on your iPhone', 'pill ok'],
    ]);
  });

  it.each([
    ['a blocked change', { ...emptyReport, changes: { createFolder: ['A'] }, blocked: ['Folders can hold at most 15 pages'] }],
    ['an unsupported kind', { ...emptyReport, changes: { teleport: ['A'] }, unvalidated: ['teleport'] }],
  ])('with %s keeps Apply disabled without an error', async (_name, report) => {
    open({ prepare: () => Promise.resolve(applyPreview(report)) });
    await settle();
    expect(applyButton().disabled).toBe(true);
    expect(screen.queryByRole('alert')).toBeNull();
    for (const message of report.blocked) expect(screen.getByText(message).className).toBe('callout bad');
  });

  it('that is not an object with a plan token is a failure, not a crash', async () => {
    open({ prepare: () => Promise.resolve({ unchanged: false, report: 'nonsense' }) });
    await settle();
    expect(alertText()).toBe('Unexpected preview response');
    expect(applyButton().disabled).toBe(true);
  });

  it('drops an answer that arrives after the dialog closed', async () => {
    const late = deferred<unknown>();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { view, onClose } = open({ prepare: () => late.promise });
    view.unmount();
    late.resolve(applyPreview());
    await settle();
    expect(errors).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});

describe('untested changes', () => {
  const report = { ...emptyReport, changes: { keepNewAtEnd: ['Maps'] }, experimental: ['keepNewAtEnd'] };

  it('need the acknowledgement before Apply, which then sends it', async () => {
    const { commit } = open({ changes: [], prepare: () => Promise.resolve(applyPreview(report, { addedAtEnd: ['Maps'] })) });
    await settle();
    expect(screen.getByText('Not yet tested on your iPhone')).toBeTruthy();
    const box = screen.getByRole<HTMLInputElement>('checkbox', { name: /Some changes haven't been tested on your iPhone yet/ });
    expect(applyButton().disabled).toBe(true);
    fireEvent.click(box);
    expect(applyButton().disabled).toBe(false);
    fireEvent.click(box);
    expect(applyButton().disabled).toBe(true);
    fireEvent.click(box);
    fireEvent.click(applyButton());
    expect(commit).toHaveBeenCalledWith(token, true);
  });
});

describe('a failed preview', () => {
  it.each(['DISCONNECTED', 'DEVICE_LOCKED', 'TIMEOUT', 'BUSY', 'APPLE_SERVICE_UNAVAILABLE'])(
    'with %s offers Try again, which asks once more',
    async (code) => {
      const prepare = vi.fn().mockReturnValueOnce(fail(code, 'The iPhone is busy')).mockResolvedValueOnce(applyPreview());
      open({ prepare }, true);
      await settle();
      expect(prepare).toHaveBeenCalledTimes(1);
      expect(screen.queryByRole('button', { name: 'Apply to iPhone' })).toBeNull();
      fireEvent.click(button('Try again'));
      expect(screen.getByRole('status').textContent).toBe('Reading your iPhone and checking the plan…');
      await settle();
      expect(prepare).toHaveBeenCalledTimes(2);
      expect(applyButton().disabled).toBe(false);
    },
  );

  it.each<[string, string | undefined, string]>([
    [
      'DISCONNECTED',
      'No iPhone',
      "Your iPhone isn't connected. Plug it back in, unlock it, then click Try again. Nothing was changed on the iPhone.",
    ],
    ['BUSY', 'The iPhone is busy with another task. Try again in a moment.', 'The iPhone is busy with another task. Try again in a moment.'],
    [
      'RESTORE_ITEMS_DIFFER',
      "This snapshot can't be restored exactly because the apps on your Home Screen changed since it was saved (2 item(s) on the phone now that weren't in that snapshot, 1 missing).",
      "This snapshot can't be restored exactly because the apps on your Home Screen changed since it was saved (2 item(s) on the phone now that weren't in that snapshot, 1 missing).",
    ],
    ['CONFLICT', 'Snapshots are from different devices', 'Snapshots are from different devices'],
    ['UNSUPPORTED', undefined, 'Something went wrong.'],
  ])('with %s shows its text', async (code, message, text) => {
    open({ prepare: () => fail(code, message) });
    await settle();
    expect(alertText()).toBe(text);
  });

  it.each(['RESTORE_ITEMS_DIFFER', 'CONFLICT', 'AUTH_REQUIRED', 'HOST'])('with %s offers only Cancel and a disabled Apply', async (code) => {
    open({ prepare: () => fail(code, 'No') });
    await settle();
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
    expect(applyButton().disabled).toBe(true);
    expect(button('Cancel').disabled).toBe(false);
  });
});

describe('applying', () => {
  it('shows the running apply, then the verified outcome, and Close hands the result back', async () => {
    const write = deferred<unknown>();
    const { commit, onClose } = open({ commit: vi.fn(() => write.promise) });
    await settle();
    fireEvent.click(applyButton());
    fireEvent.click(applyButton());
    expect(commit).toHaveBeenCalledTimes(1);
    expect(commit).toHaveBeenCalledWith(token, false);
    expect(screen.getByRole('status').textContent).toBe('Applying to your iPhone and reading it back… Keep it connected and unlocked.');
    expect(button('Cancel').disabled).toBe(true);
    expect(applyButton().disabled).toBe(true);
    write.resolve(verified);
    await settle();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Close']);
    expect(document.activeElement).toBe(button('Close'));
    fireEvent.click(button('Close'));
    expect(onClose).toHaveBeenCalledWith(expect.objectContaining({ outcome: 'verified' }));
  });

  it.each<[string, string, string]>([
    ['unchanged', 'The iPhone layout differs from the plan. Review the observed result.', 'callout warn'],
    ['mismatch', 'The iPhone layout differs from the plan. Review the observed result.', 'callout warn'],
    ['outcomeUnknown', 'We cannot yet confirm what changed. Reconnect to check the iPhone.', 'callout bad'],
  ])('shows the outcome %s as an alert', async (outcome, text, className) => {
    open({ commit: () => Promise.resolve({ outcome, differenceFromTarget: [] }) });
    await settle();
    fireEvent.click(applyButton());
    await settle();
    expect(alertText()).toBe(text);
    expect(screen.getByRole('alert').className).toBe(className);
  });

  it('lists the first 10 differences from the target', async () => {
    const differences: PositionDiff[] = [
      { container: 0, index: 1, before: 'Maps', after: null },
      ...Array.from({ length: 10 }, (_, i) => ({ container: 2, index: i, before: null, after: `App ${i}` })),
    ];
    open({ commit: () => Promise.resolve({ outcome: 'unchanged', differenceFromTarget: differences }) });
    await settle();
    fireEvent.click(applyButton());
    await settle();
    const lines = listLines('Differences');
    expect(lines).toHaveLength(10);
    expect(lines[0]).toBe('Dock position 2: expected Maps, found nothing');
    expect(lines[1]).toBe('Page 2 position 1: expected nothing, found App 0');
  });

  it.each<[string, string, string]>([
    ['CONFLICT', 'Phone layout changed since the plan was made; nothing was written', 'Your iPhone layout changed. Refresh and review your draft before applying.'],
    ['CONFLICT', 'Plan was made for a different device', 'Plan was made for a different device'],
    ['CONFLICT', 'Target would add, drop or duplicate items', 'Target would add, drop or duplicate items'],
    ['DISCONNECTED', 'No iPhone is connected; nothing was written', 'No iPhone is connected; nothing was written'],
    ['OUTCOME_UNKNOWN', 'Write interrupted (TIMEOUT); reconcile by reading', 'Write interrupted (TIMEOUT); reconcile by reading'],
  ])('shows a failed commit with %s and %j as its text, without Try again', async (code, message, text) => {
    open({ commit: () => fail(code, message) });
    await settle();
    fireEvent.click(applyButton());
    await settle();
    expect(alertText()).toBe(text);
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
    expect(applyButton().disabled).toBe(true);
  });
});

describe('Escape', () => {
  it('closes without a result while preparing, and after a failure', async () => {
    const { onClose } = open({ prepare: () => new Promise(() => {}) });
    escape();
    expect(onClose).toHaveBeenCalledWith();
    cleanup();
    const failed = open({ prepare: () => fail('HOST', 'x') });
    await settle();
    escape();
    expect(failed.onClose).toHaveBeenCalledWith();
  });

  it('does nothing while applying, and after a finished apply hands the result back as Close does', async () => {
    const write = deferred<unknown>();
    const { onClose } = open({ commit: () => write.promise });
    await settle();
    fireEvent.click(applyButton());
    escape();
    // The focus may have left the disabled button for the page; Escape still belongs to the dialog.
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => write.resolve(verified));
    await settle();
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledWith(expect.objectContaining({ outcome: 'verified' }));
  });

  it('after an interrupted write hands back an unknown outcome, by Cancel as by Escape; other commit failures hand back nothing', async () => {
    const unknown = { outcome: 'outcomeUnknown', differenceFromTarget: [] };
    const interrupted = 'Write interrupted (TIMEOUT); reconcile by reading';
    for (const [code, message, close, handed] of [
      ['OUTCOME_UNKNOWN', interrupted, escape, [unknown]],
      ['OUTCOME_UNKNOWN', interrupted, () => fireEvent.click(button('Cancel')), [unknown]],
      ['BUSY', 'Timed out waiting for the iPhone', escape, []],
    ] as const) {
      const { onClose } = open({ commit: () => fail(code, message) });
      await settle();
      fireEvent.click(applyButton());
      await settle();
      close();
      expect(onClose.mock.calls).toEqual([handed]);
      cleanup();
    }
  });

  it('is heard on opening, since the focus moves into the dialog', () => {
    open();
    expect(screen.getByRole('dialog').contains(document.activeElement)).toBe(true);
  });
});

describe('the demo', () => {
  it('shows the changes and the demo note, asks nothing and offers only Cancel', () => {
    const prepare = vi.fn();
    const { onClose } = open({ demo: true, prepare, commit: undefined });
    expect(listLines('Changes')).toEqual(['Maps: Page 1 → Page 2']);
    expect(screen.getByText('No apps will be uninstalled. Only Home Screen positions and folders change.')).toBeTruthy();
    expect(screen.getByText('Demo layout — changes here do not affect an iPhone.')).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Cancel']);
    expect(prepare).not.toHaveBeenCalled();
    fireEvent.click(button('Cancel'));
    expect(onClose).toHaveBeenCalledWith();
  });
});

describe('the caps', () => {
  it('show 60 changes and count the rest', () => {
    const changes: LayoutChange[] = Array.from({ length: 61 }, (_, i) => ({ kind: 'pageAdded', page: i }));
    open({ demo: true, changes });
    const lines = listLines('Changes');
    expect(lines).toHaveLength(61);
    expect(lines[59]).toBe('New page 60');
    expect(lines[60]).toBe('…and 1 more');
  });

  it('show 30 left-out names and 200 positions, each counting the rest', async () => {
    const leftOut = Array.from({ length: 31 }, (_, i) => `Gone ${i}`);
    const preview = Array.from({ length: 201 }, (_, i) => ({ container: 1, index: i, before: `A${i}`, after: `B${i}` }));
    open({ changes: [], prepare: () => Promise.resolve(applyPreview(emptyReport, { preview, leftOut })) });
    await settle();
    const names = listLines('Left out');
    expect(names).toHaveLength(31);
    expect(names[30]).toBe('…and 1 more');
    const positions = listLines('Position changes');
    expect(positions).toHaveLength(201);
    expect(positions[199]).toBe('Page 1, position 200: A199 → B199');
    expect(positions[200]).toBe('…and 1 more');
  });
});

describe('a restore', () => {
  const summary = (name: string): LayoutSummary => ({ dock: [], pages: [[{ id: '1.0', kind: 'app', name, bundleId: `b.${name}` }]] });
  const layouts = { current: summary('Maps'), target: summary('Notes') };

  it('lists the changes of its two layouts, with the position details closed', async () => {
    const diffRestorePreview = vi.fn(() => [moved]);
    const preview = [{ container: 1, index: 0, before: 'Maps', after: 'Notes' }];
    open({ changes: [], diffRestorePreview, prepare: () => Promise.resolve(applyPreview(emptyReport, { preview, layouts })) });
    await settle();
    expect(diffRestorePreview).toHaveBeenCalledWith(layouts.current, layouts.target);
    expect(listLines('Changes')).toEqual(['Maps: Page 1 → Page 2']);
    const details = document.querySelector('details')!;
    expect(details.open).toBe(false);
    expect(details.querySelector('summary')?.textContent).toBe('Show details: every position that changes (1)');
  });

  it('opens the position details when its layouts list no change', async () => {
    const preview = [{ container: 1, index: 0, before: 'Maps', after: 'Notes' }];
    open({ changes: [], diffRestorePreview: () => [], prepare: () => Promise.resolve(applyPreview(emptyReport, { preview, layouts })) });
    await settle();
    expect(screen.queryByRole('list', { name: 'Changes' })).toBeNull();
    expect(document.querySelector('details')!.open).toBe(true);
  });

  it.each<[string[], string]>([
    [
      ['Maps'],
      "1 item from this snapshot is no longer on your iPhone, so it's left out. Everything else goes back where it was, and a folder or page that only held these items is removed.",
    ],
    [
      ['Maps', 'Notes'],
      "2 items from this snapshot are no longer on your iPhone, so they're left out. Everything else goes back where it was, and a folder or page that only held these items is removed.",
    ],
  ])('words the left-out note for %j', async (leftOut, text) => {
    open({ changes: [], prepare: () => Promise.resolve(applyPreview(emptyReport, { leftOut })) });
    await settle();
    const note = screen.getByRole('list', { name: 'Left out' }).parentElement!;
    expect(note.textContent).toBe(text + leftOut.join(''));
  });

  it('says where the items added since the snapshot go, one sentence and list for each', async () => {
    open({
      changes: [],
      prepare: () => Promise.resolve(applyPreview(emptyReport, { addedAtEnd: ['New'], replaced: [], toLibrary: ['Extra', 'More'] })),
    });
    await settle();
    const note = screen.getByText(/^Nothing added since this snapshot is lost\./);
    expect(within(note).queryByRole('list', { name: 'Back in the old spot' })).toBeNull();
    expect(listLines('Added at the end')).toEqual(['New']);
    expect(listLines('To the App Library')).toEqual(['Extra', 'More']);
    expect(note.textContent).toBe(
      'Nothing added since this snapshot is lost. These go after your last page, starting a new page if needed:New' +
        ' Your Home Screen is full, so these new apps go to the App Library (they stay installed):ExtraMore',
    );
  });
});

describe('the lines', () => {
  it.each<[LayoutChange, string]>([
    [moved, 'Maps: Page 1 → Page 2'],
    [{ kind: 'reordered', page: 0 }, 'Page 1: icons reordered'],
    [{ kind: 'dockReordered' }, 'Dock: icons reordered'],
    [{ kind: 'folderReordered', id: 'f', name: 'Games' }, 'Folder "Games": icons rearranged'],
    [{ kind: 'folderCreated', id: 'f', name: 'Games', count: 1 }, 'New folder "Games" with 1 item'],
    [{ kind: 'folderCreated', id: 'f', name: 'Games', count: 2 }, 'New folder "Games" with 2 items'],
    [{ kind: 'folderRenamed', id: 'f', from: 'Games', to: 'Play' }, 'Folder "Games" renamed to "Play"'],
    [{ kind: 'folderRemoved', id: 'f', name: 'Games' }, 'Folder "Games" removed (no apps are deleted)'],
    [{ kind: 'removedFromHomeScreen', id: 'a', name: 'Maps', from: 'Dock' }, 'Maps: removed from Dock — stays in the App Library'],
    [{ kind: 'pageAdded', page: 2 }, 'New page 3'],
    [{ kind: 'pageRemoved', page: 0 }, 'Page 1 removed (no apps are deleted)'],
    [{ kind: 'pagesReordered' }, 'Pages reordered'],
  ])('of %j reads %j', (change, text) => {
    expect(changeText(change)).toBe(text);
  });

  it('of positions name a folder rearranged inside and an emptied slot', async () => {
    const preview = [
      { container: 0, index: 0, before: '[folder] Games', after: '[folder] Games' },
      { container: 3, index: 4, before: 'Maps', after: null },
    ];
    open({ changes: [], prepare: () => Promise.resolve(applyPreview(emptyReport, { preview })) });
    await settle();
    expect(listLines('Position changes')).toEqual(['Dock, position 1: folder "Games" rearranged inside', 'Page 3, position 5: Maps → empty']);
  });
});

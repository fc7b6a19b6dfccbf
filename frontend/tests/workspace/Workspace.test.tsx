// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Workspace } from '../../src/workspace/Workspace';
import { deviceChip } from '../../src/workspace/Toolbar';
import type { ConnectionState } from '../../src/device/useDeviceConnection';
import type { ProbeResult } from '../../src/backend/call';
import { loadPlatform } from '../../src/platform';
import { deferred, installBridge, removeBridge, type Handler } from '../support/bridge';
import { installCssEscape } from '../support/css';
import { pass, settle } from '../support/flush';

beforeEach(() => {
  installCssEscape();
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  removeBridge();
  vi.useRealTimers();
});

const probe: ProbeResult = { udid: '00008110-000A1B2C3D4E5F60', paired: true, deviceName: 'Test iPhone', productVersion: '18.1' };
const appItem = (id: string, name: string) => ({ id, kind: 'app', name, bundleId: `com.example.${name.toLowerCase()}` });
const readOf = (names: string[], snapshotDir = '/data/s1') => ({
  snapshot: { snapshotDir },
  deviceRef: 'dev-1',
  observedAt: '2026-03-01T10:00:00Z',
  metrics: null,
  summary: { dock: [appItem('0.0', 'Phone')], pages: [names.map((n, i) => appItem(`1.${i}`, n))] },
});

async function open(mode: 'real' | 'demo', handlers: Record<string, Handler> = {}) {
  const bridge = installBridge({ host_platform: () => 'macos', ...handlers });
  await loadPlatform();
  render(<Workspace mode={mode} email="owner@example.com" signInNotSaved={false} onSignOut={() => {}} />);
  await settle();
  return bridge;
}

const phone = (names: string[]) => ({
  apple_software_status: () => ({ state: 'running' }),
  device_discover: () => [{ udid: probe.udid, connectionType: 'USB' }],
  device_probe: () => probe,
  device_read_layout: () => readOf(names),
  device_snapshots: () => [],
  device_apps: () => [],
  device_icons: () => ({}),
});

const userApp = (name: string) => ({
  bundleId: `com.example.${name.toLowerCase()}`,
  name,
  type: 'User',
  deletable: true,
  offloaded: false,
  onHomeScreen: true,
});

const cell = (id: string) => document.querySelector(`.canvas [data-item-id="${id}"]`)!;
const footer = () => screen.getByRole('contentinfo').textContent;
const toast = () => document.querySelector('.toast')?.textContent ?? null;

describe('the workspace with a phone', () => {
  it('shows the connection card until the first read, then the editor on that read', async () => {
    let answer: (value: unknown) => void = () => {};
    await open('real', { ...phone(['Maps']), device_read_layout: () => new Promise((r) => (answer = r)) });
    expect(screen.getByRole('heading', { name: 'Reading your Home Screen…' })).toBeTruthy();
    expect(screen.getByText('Connecting…')).toBeTruthy();
    await act(async () => answer(readOf(['Maps', 'Notes'])));
    await settle();
    expect(screen.getByText('Test iPhone · iOS 18.1 · USB')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Notes' })).toBeTruthy();
    expect(footer()).toBe('No draft changes');
  });

  it('refuses a refresh while the draft has changes, and takes the new read of one without', async () => {
    const bridge = await open('real', phone(['Maps', 'Notes']));
    // Select Maps and move it to a new page through the inspector.
    fireEvent.click(screen.getByRole('button', { name: 'Maps' }));
    fireEvent.change(screen.getByLabelText('Move to page'), { target: { value: '1' } });
    expect(footer()).toMatch(/^2 draft changes/);
    const reads = () => bridge.commands().filter((c) => c === 'device_read_layout').length;
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle();
    expect(toast()).toContain('Discard or apply your draft before refreshing.');
    expect(reads()).toBe(1);

    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    bridge.handlers.device_read_layout = () => readOf(['Clock']);
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle();
    expect(reads()).toBe(2);
    expect(screen.getByRole('button', { name: 'Clock' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Maps' })).toBeNull();
  });
});

describe('a read that meets the draft', () => {
  const planToken = '6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b';
  const writes = {
    device_apps: () => [userApp('Maps'), userApp('Notes')],
    device_prepare_apply: () => ({
      planToken,
      unchanged: false,
      report: { changes: { moveAcrossPages: ['Maps'] }, blocked: [], experimental: [], unvalidated: [] },
      baselineSnapshot: '/data/s1',
    }),
    device_commit_apply: () => ({ outcome: 'verified', differenceFromTarget: [] }),
    device_prepare_uninstall: () => ({ planToken, apps: [{ bundleId: 'com.example.notes', name: 'Notes' }] }),
  };
  const moveToNewPage = (name: string) => {
    fireEvent.click(screen.getByRole('button', { name }));
    const pages = screen.getAllByRole('region').filter((r) => /^Page \d+$/.test(r.getAttribute('aria-label') ?? '')).length;
    fireEvent.change(screen.getByLabelText('Move to page'), { target: { value: String(pages) } });
  };
  const reads = (bridge: { commands(): string[] }) => bridge.commands().filter((c) => c === 'device_read_layout').length;

  /** Applies the draft through the review, verified, and closes it: the phone is read again. */
  async function applyAndClose() {
    const review = screen.getByRole('dialog', { name: 'Review changes' });
    await settle();
    fireEvent.click(within(review).getByRole('button', { name: 'Apply to iPhone' }));
    await settle();
    within(review).getByText('Done. Your iPhone now matches this layout — checked by reading it back.');
    fireEvent.click(within(review).getByRole('button', { name: 'Close' }));
  }

  it.each([
    ['from the footer', false],
    ['before a deletion', true],
  ])('rebuilds the draft from the read after a verified apply %s, though the draft was edited while it ran', async (_, deleting) => {
    const bridge = await open('real', { ...phone(['Maps', 'Notes', 'Clock']), ...writes });
    moveToNewPage('Maps');
    if (deleting) {
      fireEvent.click(screen.getByLabelText('Delete Notes'));
      fireEvent.click(within(screen.getByRole('complementary', { name: 'Library' })).getByRole('button', { name: 'Delete 1 app…' }));
      fireEvent.click(screen.getByRole('button', { name: /^Apply changes, then delete/ }));
    } else {
      fireEvent.click(screen.getByRole('button', { name: 'Review changes' }));
    }
    const reread = deferred<unknown>();
    bridge.handlers.device_read_layout = () => reread.promise;
    await applyAndClose();
    await settle();
    expect(reads(bridge)).toBe(2);
    // An edit while the phone is read again.
    moveToNewPage('Notes');
    expect(footer()).toMatch(/^4 draft changes/);

    await act(async () => reread.resolve(readOf(['Notes'], '/data/s2')));
    await settle();
    expect(screen.queryByRole('button', { name: 'Maps' })).toBeNull();
    expect(screen.getByRole('button', { name: /^Undo/ })).toHaveProperty('disabled', true);
    if (deleting) {
      const remove = screen.getByRole('alertdialog', { name: 'Delete 1 app from your iPhone?' });
      await settle();
      expect(bridge.calls.find((c) => c.command === 'device_prepare_uninstall')?.args).toEqual({
        udid: probe.udid,
        snapshotDir: '/data/s2',
        bundleIds: ['com.example.notes'],
      });
      fireEvent.click(within(remove).getByRole('button', { name: 'Cancel' }));
      expect(footer()).toMatch(/^1 app checked for deletion· No layout changes/);
    } else {
      expect(footer()).toBe('No draft changes');
    }
    expect(toast()).toBeNull();
  });

  it('keeps a draft edited during a refresh beside the new read, saying nothing of a reconnection', async () => {
    const bridge = await open('real', phone(['Maps', 'Notes']));
    const reread = deferred<unknown>();
    bridge.handlers.device_read_layout = () => reread.promise;
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle();
    moveToNewPage('Maps');
    await act(async () => reread.resolve(readOf(['Clock'], '/data/s2')));
    await settle();
    expect(footer()).toMatch(/^2 draft changes/);
    expect(toast()).toBe('Your draft is kept: apply or discard it to load what the iPhone shows now.×');
    // Discarding takes the read that waited.
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    expect(screen.getByRole('button', { name: 'Clock' })).toBeTruthy();
    expect(footer()).toBe('No draft changes');
  });

  it('replaces the draft and the checked apps with the read of another iPhone found after the first was gone', async () => {
    const other: ProbeResult = { udid: '00008120-001122334455667F', paired: true, deviceName: 'Other iPhone', productVersion: '17.5' };
    const bridge = await open('real', { ...phone(['Maps', 'Notes']), ...writes });
    fireEvent.click(screen.getByLabelText('Delete Notes'));
    bridge.handlers.device_discover = () => [];
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle();
    expect(screen.getByText('No iPhone connected')).toBeTruthy();
    moveToNewPage('Maps');

    bridge.handlers.device_discover = () => [{ udid: other.udid, connectionType: 'USB' }];
    bridge.handlers.device_probe = () => other;
    bridge.handlers.device_read_layout = () => readOf(['Clock', 'Maps'], '/data/other');
    await pass(3000);
    expect(screen.getByText('Other iPhone · iOS 17.5 · USB')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Clock' })).toBeTruthy();
    expect(footer()).toBe('No draft changes');
    expect(toast()).toBeNull();

    // What is reviewed now is planned against the other phone's read.
    moveToNewPage('Clock');
    fireEvent.click(screen.getByRole('button', { name: 'Review changes' }));
    await settle();
    expect(bridge.calls.find((c) => c.command === 'device_prepare_apply')?.args).toMatchObject({
      udid: other.udid,
      snapshotDir: '/data/other',
    });
  });
});

describe('the workspace in the demo', () => {
  it('keeps one toast at a time for 6000 ms, counted again from each new message', async () => {
    await open('demo');
    fireEvent.click(cell('demo.0'));
    fireEvent.keyDown(window, { key: 'Delete' });
    expect(toast()).toMatch(/^Drag Dock apps onto a page first\./);
    await pass(5000);
    fireEvent.click(screen.getByRole('button', { name: 'Calendar widget. Widgets stay where they are; moving them isn\'t supported yet.' }));
    fireEvent.keyDown(window, { key: 'Backspace' });
    expect(toast()).toMatch(/^This item will be preserved\./);
    expect(document.querySelectorAll('.toast')).toHaveLength(1);
    await pass(5000);
    expect(toast()).not.toBeNull();
    await pass(1000);
    expect(toast()).toBeNull();
  });

  it('clears the selection with Escape, and ignores Delete with nothing selected', async () => {
    await open('demo');
    fireEvent.keyDown(window, { key: 'Delete' });
    expect(toast()).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Stride' }));
    expect(screen.getByRole('button', { name: 'Stride' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByRole('button', { name: 'Stride' }).getAttribute('aria-pressed')).toBe('false');
    expect(screen.getByRole('heading', { name: 'Stride' })).toBeTruthy();
  });

  it('lets the keys through the About view: Escape closes it and clears the selection, as Delete still removes', async () => {
    await open('demo', { app_version: () => '1.0' });
    fireEvent.click(screen.getByRole('button', { name: 'Stride' }));
    fireEvent.click(screen.getByRole('button', { name: 'About' }));
    await settle();
    fireEvent.keyDown(screen.getByRole('button', { name: 'Close' }), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: 'Stride' }).getAttribute('aria-pressed')).toBe('false');

    fireEvent.click(screen.getByRole('button', { name: 'Stride' }));
    fireEvent.click(screen.getByRole('button', { name: 'About' }));
    await settle();
    fireEvent.keyDown(screen.getByRole('button', { name: 'Close' }), { key: 'Delete' });
    expect(screen.queryByRole('button', { name: 'Stride' })).toBeNull();
    expect(screen.getByRole('dialog', { name: /^Cobbleton/ })).toBeTruthy();
  });

  it('reveals a folder\'s app from the Apps list: the folder opens and its cell is highlighted for 2600 ms', async () => {
    await open('demo');
    const library = screen.getByRole('complementary', { name: 'Library' });
    fireEvent.click(within(library).getByRole('option', { name: /Quick Scan/ }));
    const travel = screen.getByRole('button', { name: 'Folder Travel, 11 items' });
    expect(travel.className).toContain('highlight');
    expect(screen.getByRole('heading', { name: 'Selected: Quick Scan' })).toBeTruthy();
    await pass(2600);
    expect(travel.className).not.toContain('highlight');
  });

  it('renames a folder from the Folders tab, closing without an edit for the same name', async () => {
    await open('demo');
    const library = screen.getByRole('complementary', { name: 'Library' });
    fireEvent.click(within(library).getByRole('tab', { name: 'Folders' }));
    fireEvent.click(within(library).getByRole('button', { name: 'Rename Games' }));
    const dialog = screen.getByRole('dialog', { name: 'Rename folder' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Rename' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(footer()).toBe('No draft changes');
    fireEvent.click(within(library).getByRole('button', { name: 'Rename Games' }));
    fireEvent.change(screen.getByLabelText('Folder name'), { target: { value: 'Play' } });
    fireEvent.submit(screen.getByLabelText('Folder name'));
    expect(screen.getByRole('button', { name: 'Folder Play, 4 items' })).toBeTruthy();
    expect(footer()).toMatch(/^1 draft change\b/);
  });

  it('checks demo apps for deletion from the inspector and the list, counted in the footer', async () => {
    await open('demo');
    fireEvent.click(screen.getByRole('button', { name: 'Stride' }));
    fireEvent.click(screen.getByLabelText('Select this app for deletion'));
    fireEvent.click(screen.getByLabelText('Delete Ledger'));
    expect(footer()).toMatch(/^2 apps checked for deletion· No layout changes/);
    fireEvent.click(screen.getByRole('button', { name: 'Uncheck all' }));
    expect(footer()).toBe('No draft changes');
  });
});

describe('the flows in the demo', () => {
  it('review and delete in their demo forms, with the apps named as the layout names them, asking nothing', async () => {
    const bridge = await open('demo');
    fireEvent.click(screen.getByLabelText('Delete Ledger'));
    fireEvent.click(screen.getByLabelText('Delete Stride'));
    fireEvent.click(within(screen.getByRole('contentinfo')).getByRole('button', { name: 'Delete 2 apps…' }));
    const remove = screen.getByRole('alertdialog', { name: 'Delete 2 apps from your iPhone?' });
    expect([...within(remove).getByRole('list', { name: 'Apps to delete' }).querySelectorAll('li')].map((li) => li.textContent)).toEqual([
      'Ledger',
      'Stride',
    ]);
    expect(within(remove).getByText('Demo layout — nothing is deleted.')).toBeTruthy();
    fireEvent.click(within(remove).getByRole('button', { name: 'Cancel' }));
    expect(footer()).toMatch(/^2 apps checked for deletion/);

    fireEvent.click(screen.getByRole('button', { name: 'Stride' }));
    fireEvent.keyDown(window, { key: 'Delete' });
    fireEvent.click(screen.getByRole('button', { name: 'Review changes' }));
    const review = screen.getByRole('dialog', { name: 'Review changes' });
    expect(within(review).getByText('Demo layout — changes here do not affect an iPhone.')).toBeTruthy();
    fireEvent.click(within(review).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(bridge.commands().filter((c) => c.startsWith('device_'))).toEqual([]);
  });
});

describe('the device chip', () => {
  it.each<[ConnectionState, boolean, string, string]>([
    [{ k: 'ready', probe, read: readOf([]) as never }, true, 'ok', 'Test iPhone · iOS 18.1 · USB'],
    [{ k: 'ready', probe: { udid: 'x', paired: true }, read: readOf([]) as never }, true, 'ok', 'iPhone · iOS ? · USB'],
    [{ k: 'ready', probe, read: readOf([]) as never }, false, 'warn', 'Test iPhone disconnected'],
    [{ k: 'reading', probe }, true, 'idle', 'Connecting…'],
    [{ k: 'untrusted', probe }, true, 'warn', 'Trust required'],
    [{ k: 'appleStopped' }, true, 'warn', 'Apple software needed'],
    [{ k: 'none' }, true, 'idle', 'No iPhone connected'],
    [{ k: 'error', error: { code: 'TIMEOUT' } }, true, 'warn', 'Connection problem'],
    [{ k: 'idle' }, true, 'idle', ''],
  ])('%j', (state, connected, tone, text) => {
    expect(deviceChip(false, state, connected)).toEqual({ tone, text });
  });
});

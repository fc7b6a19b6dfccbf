// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import type { AppRow, SnapshotEntry } from '../../src/backend/call';
import {
  appName,
  appRows,
  clampPanelWidth,
  folderRows,
  listedSnapshots,
  loadPanelWidths,
  locationText,
  panelWidthsKey,
  snapshotTitle,
} from '../../src/model';
import { app, folder, layout, webclip } from './fixtures';

describe('snapshot titles', () => {
  it.each<[string | null | undefined, string]>([
    ['read', 'Read from iPhone'],
    ['baseline1', 'Original layout (first read)'],
    ['preuninstall', 'Before deleting apps'],
    ['post0', 'After a change'],
    ['post12', 'After a change'],
    ['postx', 'postx'],
    ['nightly', 'nightly'],
    ['constructor', 'constructor'],
    ['', 'Snapshot'],
    [null, 'Snapshot'],
    [undefined, 'Snapshot'],
  ])('%s is shown as %s', (label, title) => {
    expect(snapshotTitle({ label })).toBe(title);
  });

  it('lists readable snapshots in their order, without the first four read-backs', () => {
    const entry = (label: string, readable = true): SnapshotEntry => ({ snapshotDir: `/s/${label}`, label, readable });
    const list = ['post4', 'post3', 'post2', 'post1', 'post0', 'preapply', 'broken', 'read'].map((l) => entry(l, l !== 'broken'));
    expect(listedSnapshots(list).map((e) => e.label)).toEqual(['post4', 'preapply', 'read']);
  });
});

// Dock: Mail; page 1: Maps, a web clip and a folder Games holding Chess; page 2: a second Maps.
const home = {
  ...layout(
    [app('mail', 'Mail')],
    [app('maps', 'Maps'), webclip('blog'), folder('G', 'Games', [[app('chess', 'Chess')]])],
    [{ id: 'maps2', kind: 'app', name: 'Maps again', bundleId: 'com.example.maps' }],
  ),
  removed: [app('old', 'Old')],
};

const installed = (bundle: string, name: string, deletable = true, offloaded = false): AppRow => ({
  bundleId: `com.example.${bundle}`,
  name,
  type: deletable ? 'User' : 'System',
  deletable,
  offloaded,
  onHomeScreen: true,
});

describe('where an item stands', () => {
  it.each([
    ['mail', 'Dock'],
    ['blog', 'Page 1'],
    ['chess', 'Page 1 · Games'],
    ['maps2', 'Page 2'],
    ['old', ''],
    ['nowhere', ''],
  ])('%s: %s', (id, text) => expect(locationText(home, id)).toBe(text));
});

describe('the Apps rows', () => {
  const rowsOf = (list: AppRow[] | null, demo = false, search = '') =>
    appRows(home, list, demo, search).map((r) => [r.name, r.location, r.deletable, r.system, r.liveId ?? null]);

  it('match installed apps to their first placement, with system, Library and removed rows', () => {
    const list = [
      installed('maps', 'Maps (store name)'),
      installed('mail', 'Mail', false),
      installed('settings', 'Settings', false),
      installed('chess', 'Chess', true, true),
      installed('podcasts', 'Podcasts'),
      installed('old', 'Old'),
    ];
    expect(rowsOf(list)).toEqual([
      ['blog', 'Page 1', false, false, 'blog'],
      ['Chess', 'Page 1 · Games', true, false, 'chess'],
      ['Mail', 'Dock', false, true, 'mail'],
      ['Maps', 'Page 1', true, false, 'maps'],
      ['Old', 'Removed (draft)', true, false, null],
      ['Podcasts', 'App Library', true, false, null],
    ]);
    expect(appRows(home, list, false, '').find((r) => r.name === 'Chess')?.offloaded).toBe(true);
  });

  it('without an installed list show every item, deletable only in the demo for apps', () => {
    expect(rowsOf(null)).toEqual([
      ['blog', 'Page 1', false, false, 'blog'],
      ['Chess', 'Page 1 · Games', false, false, 'chess'],
      ['Mail', 'Dock', false, false, 'mail'],
      ['Maps', 'Page 1', false, false, 'maps'],
      ['Maps again', 'Page 2', false, false, 'maps2'],
      ['Old', 'Removed (draft)', false, false, null],
    ]);
    expect(rowsOf(null, true).map(([name, , deletable]) => [name, deletable])).toEqual([
      ['blog', false],
      ['Chess', true],
      ['Mail', true],
      ['Maps', true],
      ['Maps again', true],
      ['Old', true],
    ]);
  });

  it('find a search in the name or the bundle identifier, ignoring case and blanks around it', () => {
    expect(rowsOf(null, false, '  EXAMPLE.CH ').map(([name]) => name)).toEqual(['Chess']);
    expect(rowsOf(null, false, 'again').map(([name]) => name)).toEqual(['Maps again']);
    expect(rowsOf(null, false, 'zzz')).toEqual([]);
  });

  it('list folders by name with their location', () => {
    const two = layout([folder('D', 'Work', [[app('x')]])], [folder('G', 'Games', [[app('y')]])]);
    expect(folderRows(two).map((f) => [f.name, locationText(two, f.id)])).toEqual([
      ['Games', 'Page 1'],
      ['Work', 'Dock'],
    ]);
  });
});

describe('the name of an app chosen for deletion', () => {
  const renamed = { ...home, removed: [{ ...app('old', 'Old'), bundleId: 'com.example.chess', name: 'Chess (removed)' }] };
  it.each([
    ['the installed app names it', home, [installed('maps', 'Maps (store name)')], 'com.example.maps', 'Maps (store name)'],
    ['else its first placement', home, null, 'com.example.maps', 'Maps'],
    ['a removed item before the layout', renamed, [installed('maps', 'Maps')], 'com.example.chess', 'Chess (removed)'],
    ['else the identifier itself', home, [], 'com.example.gone', 'com.example.gone'],
  ])('%s', (_, shown, list, bundleId, name) => expect(appName(bundleId, shown, list)).toBe(name));
});

describe('panel widths', () => {
  afterEach(() => window.localStorage.clear());

  it.each([
    ['within bounds', 'left', 300, 290, 1480, 300],
    ['above the maximum', 'left', 900, 290, 1480, 520],
    ['below the minimum', 'right', 100, 250, 1480, 220],
    ['limited by the canvas room', 'left', 500, 290, 1000, 338],
    ['the minimum winning in a narrow window', 'left', 300, 290, 700, 180],
    ['rounded', 'right', 300.6, 250, 1480, 301],
  ] as const)('%s', (_, side, width, other, windowWidth, expected) => {
    expect(clampPanelWidth(side, width, other, windowWidth)).toBe(expected);
  });

  it.each([
    ['no entry', undefined],
    ['text that is not JSON', '{left: 1'],
    ['JSON that is no object', '42'],
    ['null', 'null'],
    ['a missing side', '{"left": 300}'],
    ['a side that is not a number', '{"left": "300", "right": 290}'],
  ])('falls back to the defaults for %s', (_, stored) => {
    if (stored !== undefined) window.localStorage.setItem(panelWidthsKey, stored);
    expect(loadPanelWidths()).toEqual({ left: 250, right: 290 });
  });

  it('takes stored numbers as they are', () => {
    window.localStorage.setItem(panelWidthsKey, '{"left": 999, "right": 12.5}');
    expect(loadPanelWidths()).toEqual({ left: 999, right: 12.5 });
  });
});

import { describe, expect, it } from 'vitest';
import {
  allItems,
  defaultLimits,
  findItem,
  indexItems,
  itemFromSummary,
  layoutFromSummary,
  limitsFromMetrics,
  packGrid,
  spacesUsed,
  toArrangement,
  type EditorItem,
  type EditorLayout,
  type SummaryItem,
} from '../../src/model';
import { app, folder, layout, randomLayout, seeded, widget } from './fixtures';

describe('limitsFromMetrics', () => {
  it.each([
    ['no metrics', undefined, defaultLimits],
    ['null metrics', null, defaultLimits],
    ['only rows', { homeScreenIconRows: 5 }, { ...defaultLimits, rows: 5, page: 20 }],
    ['null values fall back', { homeScreenIconRows: null, homeScreenIconDockMaxCount: null }, defaultLimits],
    ['a zero is kept', { homeScreenIconDockMaxCount: 0, homeScreenIconColumns: 0 }, { ...defaultLimits, dock: 0, columns: 0, page: 0 }],
    [
      'every metric',
      {
        homeScreenIconRows: 7,
        homeScreenIconColumns: 5,
        homeScreenIconDockMaxCount: 5,
        homeScreenIconFolderRows: 4,
        homeScreenIconFolderColumns: 4,
        homeScreenIconFolderMaxPages: 12,
        homeScreenIconMaxPages: 3,
      },
      { page: 35, dock: 5, folderPage: 16, folderPages: 12, columns: 5, rows: 7 },
    ],
    ['folder rows alone', { homeScreenIconFolderRows: 4 }, { ...defaultLimits, folderPage: 12 }],
  ])('%s', (_name, metrics, expected) => {
    expect(limitsFromMetrics(metrics)).toEqual(expected);
  });
});

describe('items from a summary', () => {
  it.each<[string, SummaryItem, Partial<EditorItem> & Record<string, unknown>]>([
    ['a named app', { id: '1.0', kind: 'app', name: 'Mail', bundleId: 'com.apple.mobilemail' }, { kind: 'app', name: 'Mail', bundleId: 'com.apple.mobilemail' }],
    ['an app named by its bundle id', { id: '1.0', kind: 'app', name: null, bundleId: 'com.x.notes' }, { name: 'com.x.notes' }],
    ['an app with an empty name keeps it', { id: '1.0', kind: 'app', name: '', bundleId: 'com.x.notes' }, { name: '' }],
    ['an app with nothing to go by', { id: '1.0', kind: 'app', name: null, bundleId: null }, { name: 'Unnamed item', bundleId: undefined }],
    ['a web clip', { id: '1.1', kind: 'webclip', name: 'News', bundleId: 'com.apple.webapp' }, { kind: 'webclip', name: 'News' }],
    ['an app never carries a span', { id: '1.1', kind: 'app', name: 'A', span: [2, 2] }, { span: undefined }],
    ['an unexpected kind', { id: '1.2', kind: 'shortcut', name: 'S' }, { kind: 'unknown', name: 'S' }],
    ['an unknown item keeps its span', { id: '1.2', kind: 'unknown', name: 'S', span: [4, 2] }, { span: [4, 2] }],
    ['a named widget', { id: '1.3', kind: 'widget', name: 'Clock', span: [2, 2] }, { kind: 'widget', name: 'Clock', span: [2, 2], bundleId: undefined }],
    ['a widget without a span is large', { id: '1.3', kind: 'widget', name: 'Clock' }, { span: [4, 4] }],
    ['a nameless Smart Stack', { id: '1.3', kind: 'widget', name: '', stack: true, containerBundleId: 'com.apple.weather' }, { name: 'Smart Stack', stack: true, appId: 'com.apple.weather' }],
    ['a widget named after its app', { id: '1.3', kind: 'widget', name: null, containerBundleId: 'com.apple.weather' }, { name: 'Weather widget', appId: 'com.apple.weather', stack: undefined }],
    ['an app id ending in a dot', { id: '1.3', kind: 'widget', name: null, containerBundleId: 'com.apple.' }, { name: 'Widget' }],
    ['a widget with nothing to go by', { id: '1.3', kind: 'widget', name: '' }, { name: 'Widget', appId: undefined }],
    ['a folder without a name', { id: '1.4', kind: 'folder', name: null, folderPages: [[{ id: '1.4.0.0', kind: 'app', name: 'A' }]] }, { kind: 'folder', name: 'Folder', pages: [[{ id: '1.4.0.0', kind: 'app', name: 'A' }]] }],
    ['a folder without pages', { id: '1.4', kind: 'folder', name: 'Empty' }, { pages: [] }],
    [
      'a folder inside a folder page',
      { id: '1.4', kind: 'folder', name: 'F', folderPages: [[{ id: '1.4.0.0', kind: 'folder', name: 'Inner' }]] },
      { pages: [[{ id: '1.4.0.0', kind: 'unknown', name: 'Inner' }]] },
    ],
  ])('%s', (_name, summary, expected) => {
    const item = itemFromSummary(summary) as unknown as Record<string, unknown>;
    for (const [key, value] of Object.entries(expected)) {
      if (value === undefined) expect(item).not.toHaveProperty(key);
      else expect(item[key]).toEqual(value);
    }
  });

  it('keeps the orders, empty pages and empty folders of the summary, and lists nothing removed', () => {
    const built = layoutFromSummary({
      dock: [{ id: '0.0', kind: 'app', name: 'Phone' }],
      pages: [[{ id: '1.0', kind: 'folder', name: 'Empty', folderPages: [] }, { id: '1.1', kind: 'app', name: 'B' }], []],
    });
    expect(built).toEqual({
      dock: [{ id: '0.0', kind: 'app', name: 'Phone' }],
      pages: [[{ id: '1.0', kind: 'folder', name: 'Empty', pages: [] }, { id: '1.1', kind: 'app', name: 'B' }], []],
    });
    expect(built).not.toHaveProperty('removed');
  });
});

describe('packGrid', () => {
  const a = app('a');
  it.each<[string, EditorItem[], number, [number, number][]]>([
    ['apps fill around a small widget', [a, widget('w'), a, a, a], 4, [[0, 0], [2, 0], [1, 0], [0, 1], [1, 1]]],
    ['a widget starts only at a multiple of its width', [a, a, a, widget('w')], 4, [[0, 0], [1, 0], [2, 0], [0, 1]]],
    ['a wide widget takes whole rows', [widget('m', [4, 2]), a], 4, [[0, 0], [0, 2]]],
    ['a five-wide item is cut to the grid', [widget('x', [5, 1]), a], 4, [[0, 0], [0, 1]]],
    ['two small widgets after an app', [a, widget('w1'), widget('w2')], 4, [[0, 0], [2, 0], [0, 1]]],
    ['no column count means four', [a, a, a, a, a], 0, [[0, 0], [1, 0], [2, 0], [3, 0], [0, 1]]],
    ['a negative column count means four', [a, a, a, a, a], -2, [[0, 0], [1, 0], [2, 0], [3, 0], [0, 1]]],
    ['a fractional column count means four', [a, a, a, a, a], 2.5, [[0, 0], [1, 0], [2, 0], [3, 0], [0, 1]]],
    ['five columns', [a, a, a, a, a], 5, [[0, 0], [1, 0], [2, 0], [3, 0], [4, 0]]],
    ['an empty page', [], 4, []],
  ])('%s', (_name, items, columns, places) => {
    expect(packGrid(items, columns)).toEqual(places);
  });

  it('counts widgets by their area and everything else as one space', () => {
    expect(spacesUsed([app('a'), widget('s'), widget('m', [4, 2]), widget('l', [4, 4]), folder('f', 'F', [])])).toBe(30);
  });
});

describe('lookup', () => {
  const games = folder('2.5', 'Games', [[app('2.5.0.0')], [app('2.5.1.0'), app('2.5.1.1')]]);
  const l = layout([app('0.0'), app('0.1')], [app('1.0')], [app('2.0'), games, app('2.6')]);

  it.each([
    ['a Dock item', '0.1', { area: 'dock', page: -1, index: 1 }],
    ['a page item', '2.6', { area: 'page', page: 1, index: 2 }],
    ['a folder', '2.5', { area: 'page', page: 1, index: 1 }],
    ['an item in a folder on page 2', '2.5.1.1', { area: 'page', page: 1, index: 1, folderId: '2.5', folderPage: 1 }],
  ])('finds %s', (_name, id, location) => {
    const found = findItem(l, id);
    expect(found?.item.id).toBe(id);
    expect(found?.location).toEqual(location);
  });

  it('finds nothing for an unknown id', () => {
    expect(findItem(l, '9.9')).toBeUndefined();
  });

  it('lists the Dock, then the pages, each folder followed by its contents', () => {
    expect(allItems(l).map((i) => i.id)).toEqual(['0.0', '0.1', '1.0', '2.0', '2.5', '2.5.0.0', '2.5.1.0', '2.5.1.1', '2.6']);
  });

  // The index stands in for findItem wherever many ids are looked up, so it must give what
  // findItem gives for every id, the first in findItem's order when an id stands more than once.
  const sameAsFindItem = (l: EditorLayout, label: string) => {
    const index = indexItems(l);
    const ids = new Set(allItems(l).map((item) => item.id));
    expect(index.size, label).toBe(ids.size);
    for (const id of [...ids, 'gone']) {
      const found = findItem(l, id);
      expect(index.get(id)?.item, `${label}, ${id}`).toBe(found?.item);
      expect(index.get(id)?.location, `${label}, ${id}`).toEqual(found?.location);
    }
  };

  it('indexes every id as findItem finds it: the Dock first, a folder before its contents', () => {
    const twice = layout(
      [folder('a', 'Dock folder', [[app('b'), app('c')]])],
      [app('c'), app('b'), folder('d', 'Page folder', [[app('a')], [app('e'), app('d')]])],
      [app('e')],
    );
    sameAsFindItem(twice, 'ids twice');
    expect(indexItems(twice).get('e')?.location).toEqual({ area: 'page', page: 0, index: 0, folderId: 'd', folderPage: 1 });
  });

  it('indexes random layouts as findItem finds in them', () => {
    for (let seed = 1; seed <= 300; seed++) sameAsFindItem(randomLayout(seeded(seed), seed % 3 === 0), `seed ${seed}`);
  });
});

describe('toArrangement', () => {
  const summary = {
    dock: [{ id: '0.0', kind: 'app', name: 'Phone' }],
    pages: [
      [
        { id: '1.0', kind: 'folder', name: 'Work', folderPages: [[{ id: '1.0.0.0', kind: 'app', name: 'Mail' }]] },
        { id: '1.1', kind: 'widget', name: '', span: [2, 2] as [number, number] },
      ],
    ],
  };

  it('gives every item of an unchanged layout in its place, in key order, with no removed key', () => {
    expect(JSON.stringify(toArrangement(layoutFromSummary(summary)))).toBe(
      '{"dock":[{"ref":"0.0"}],"pages":[[{"ref":"1.0","name":"Work","pages":[[{"ref":"1.0.0.0"}]]},{"ref":"1.1"}]]}',
    );
  });

  it('sends a renamed folder by its ref, a new folder without one, and the removed apps last', () => {
    const l = {
      dock: [],
      pages: [[folder('1.0', 'Renamed', [[app('1.0.0.0')]]), folder('new:17', 'Games', [[app('1.2'), app('1.3')]])]],
      removed: [app('1.4'), app('1.1')],
    };
    expect(JSON.stringify(toArrangement(l))).toBe(
      '{"dock":[],"pages":[[{"ref":"1.0","name":"Renamed","pages":[[{"ref":"1.0.0.0"}]]},' +
        '{"newFolder":true,"name":"Games","pages":[[{"ref":"1.2"},{"ref":"1.3"}]]}]],' +
        '"removed":[{"ref":"1.4"},{"ref":"1.1"}]}',
    );
  });

  it('leaves out an empty removed list', () => {
    expect(toArrangement({ dock: [], pages: [[app('1.0')]], removed: [] })).not.toHaveProperty('removed');
  });
});

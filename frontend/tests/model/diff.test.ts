import { describe, expect, it } from 'vitest';
import {
  applyEdit,
  defaultLimits,
  diffLayouts,
  matchPages,
  type EditOperation,
  type EditorItem,
  type EditorLayout,
  type EditorLeaf,
  type LayoutChange,
} from '../../src/model';
import { app, apps, folder, layout } from './fixtures';

const apply = (l: EditorLayout, ...ops: EditOperation[]) =>
  ops.reduce((current, op) => {
    const result = applyEdit(current, op, defaultLimits);
    if (!result.ok) throw new Error(result.reason);
    return result.layout;
  }, l);

const ids = (...names: string[]): EditorLeaf[] => names.map((n) => app(n));

describe('matchPages', () => {
  it.each<[string, EditorItem[][], EditorItem[][], (number | null)[]]>([
    ['identical pages', [ids('a'), ids('b')], [ids('a'), ids('b')], [0, 1]],
    ['swapped pages', [ids('a'), ids('b')], [ids('b'), ids('a')], [1, 0]],
    ['an equal share goes to the page at the same index', [ids('a', 'b'), ids('c', 'd')], [ids('a', 'c')], [0]],
    ['then to the nearer page', [ids('x'), ids('a'), ids('b')], [ids('y'), ids('y2'), ids('y3'), ids('b', 'a')], [null, null, null, 2]],
    ['then to the earlier later page', [ids('a', 'b')], [ids('a'), ids('b')], [0, null]],
    ['an empty page has no partner', [ids('a'), []], [ids('a'), []], [0, null]],
    ['a page of new items has no partner', [ids('a')], [ids('n')], [null]],
    ['a new folder counts by its contents', [ids('a'), ids('b', 'c')], [ids('a'), [folder('new:1', 'N', [ids('b', 'c')])]], [0, 1]],
    [
      'a folder that existed counts once',
      [ids('w'), ids('x', 'y'), [folder('F', 'F', [ids('p', 'q', 'r')])]],
      [[folder('F', 'F', [ids('p', 'q', 'r')]), ...ids('x', 'y')]],
      [1],
    ],
  ])('%s', (_name, earlier, later, partners) => {
    expect(matchPages(earlier, later)).toEqual(partners);
  });
});

describe('diffLayouts', () => {
  const home = layout([app('d0', 'Phone'), app('d1', 'Mail')], ids('a', 'b', 'c'), ids('x', 'y'), ids('p'));
  const withFolder = layout([], [app('a'), folder('F', 'Games', [ids('f0', 'f1'), ids('f2')])], ids('z'));

  it.each<[string, EditorLayout, EditOperation[], LayoutChange[]]>([
    ['moving an app to the next page', home, [{ type: 'move', ids: ['a'], toPage: 1 }], [{ kind: 'moved', id: 'a', name: 'a', from: 'Page 1', to: 'Page 2' }]],
    [
      'making a folder from two apps',
      home,
      [{ type: 'createFolder', ids: ['b'], targetId: 'a', name: 'Games', newId: 'new:1' }],
      [
        { kind: 'folderCreated', id: 'new:1', name: 'Games', count: 2 },
        { kind: 'moved', id: 'a', name: 'a', from: 'Page 1', to: 'Page 1 › Games' },
        { kind: 'moved', id: 'b', name: 'b', from: 'Page 1', to: 'Page 1 › Games' },
      ],
    ],
    [
      'ungrouping a folder',
      withFolder,
      [{ type: 'ungroupFolder', folderId: 'F' }],
      [
        { kind: 'moved', id: 'f0', name: 'f0', from: 'Page 1 › Games', to: 'Page 1' },
        { kind: 'moved', id: 'f1', name: 'f1', from: 'Page 1 › Games', to: 'Page 1' },
        { kind: 'moved', id: 'f2', name: 'f2', from: 'Page 1 › Games', to: 'Page 1' },
        { kind: 'folderRemoved', id: 'F', name: 'Games' },
      ],
    ],
    ['moving the third page first', home, [{ type: 'movePage', from: 2, to: 0 }], [{ kind: 'pagesReordered' }]],
    [
      'removing two apps',
      home,
      [{ type: 'removeFromHomeScreen', ids: ['y'] }, { type: 'removeFromHomeScreen', ids: ['b'] }],
      [
        { kind: 'removedFromHomeScreen', id: 'y', name: 'y', from: 'Page 2' },
        { kind: 'removedFromHomeScreen', id: 'b', name: 'b', from: 'Page 1' },
      ],
    ],
    ['moving a folder to another page', withFolder, [{ type: 'move', ids: ['F'], toPage: 1 }], [{ kind: 'moved', id: 'F', name: 'Games', from: 'Page 1', to: 'Page 2' }]],
    ['reordering a page', home, [{ type: 'move', ids: ['c'], toPage: 0, beforeId: 'a' }], [{ kind: 'reordered', page: 0 }]],
    ['reordering the Dock', home, [{ type: 'moveToDock', ids: ['d1'], beforeId: 'd0' }], [{ kind: 'dockReordered' }]],
    [
      'swapping a page item with a Dock item',
      home,
      [{ type: 'swapWithDock', id: 'b', dockId: 'd1' }],
      [
        { kind: 'moved', id: 'b', name: 'b', from: 'Page 1', to: 'Dock' },
        { kind: 'moved', id: 'd1', name: 'Mail', from: 'Dock', to: 'Page 1' },
      ],
    ],
    [
      'moving an app onto a new page',
      home,
      [{ type: 'move', ids: ['a'], toPage: 3 }],
      [{ kind: 'moved', id: 'a', name: 'a', from: 'Page 1', to: 'Page 4' }, { kind: 'pageAdded', page: 3 }],
    ],
    [
      'moving the last app off a page',
      home,
      [{ type: 'move', ids: ['p'], toPage: 0 }],
      [{ kind: 'moved', id: 'p', name: 'p', from: 'Page 3', to: 'Page 1' }, { kind: 'pageRemoved', page: 2 }],
    ],
    [
      'renaming and reordering a folder',
      withFolder,
      [{ type: 'renameFolder', folderId: 'F', name: 'Play' }, { type: 'moveInFolder', ids: ['f2'], folderId: 'F', page: 0, beforeId: 'f0' }],
      [
        { kind: 'folderRenamed', id: 'F', from: 'Games', to: 'Play' },
        { kind: 'folderReordered', id: 'F', name: 'Play' },
      ],
    ],
    [
      'taking an item out of a folder is no reordering of it',
      withFolder,
      [{ type: 'move', ids: ['f1'], toPage: 1 }],
      [{ kind: 'moved', id: 'f1', name: 'f1', from: 'Page 1 › Games', to: 'Page 2' }],
    ],
    [
      'items whose page only changed its index did not move',
      layout([], ids('a'), ids('b', 'c'), ids('d')),
      [{ type: 'move', ids: ['a'], toPage: 2 }],
      [{ kind: 'moved', id: 'a', name: 'a', from: 'Page 1', to: 'Page 2' }, { kind: 'pageRemoved', page: 0 }],
    ],
  ])('%s', (_name, l, ops, changes) => {
    expect(diffLayouts(l, apply(l, ...ops))).toEqual(changes);
  });

  it('names an item that only the later layout holds as coming from the App Library', () => {
    const later = layout([], [...ids('a'), app('n', 'New')]);
    expect(diffLayouts(layout([], ids('a')), later)).toEqual([
      { kind: 'moved', id: 'n', name: 'New', from: 'App Library', to: 'Page 1' },
    ]);
  });

  it('finds nothing between a layout and itself but an empty page, added and removed', () => {
    expect(diffLayouts(home, home)).toEqual([]);
    const gap = layout([], ids('a'), [], apps('b', 2));
    expect(diffLayouts(gap, gap)).toEqual([
      { kind: 'pageAdded', page: 1 },
      { kind: 'pageRemoved', page: 1 },
    ]);
  });
});

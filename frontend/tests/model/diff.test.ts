import { describe, expect, it } from 'vitest';
import {
  allItems,
  applyEdit,
  defaultLimits,
  diffLayouts,
  findItem,
  isFolder,
  locationOf,
  matchPages,
  type EditOperation,
  type EditorFolder,
  type EditorItem,
  type EditorLayout,
  type EditorLeaf,
  type ItemList,
  type LayoutChange,
} from '../../src/model';
import { app, apps, folder, layout, randomLayout, randomOperation, seeded } from './fixtures';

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

describe('diffLayouts against its rules read one by one', () => {
  // The change list as its rules read, every item looked up with findItem each time: slow, and
  // plainly right. diffLayouts must give the same list.
  function byTheRules(earlier: EditorLayout, later: EditorLayout): LayoutChange[] {
    const partners = matchPages(earlier.pages, later.pages);
    const inE = (id: string) => locationOf(earlier, id, (s) => `P${s}`);
    const inL = (id: string) => locationOf(later, id, (t) => (partners[t] === null ? `new${t}` : `P${partners[t]}`));
    const out: LayoutChange[] = [];
    const moved = (item: EditorItem) => {
      const [from, to] = [inE(item.id), inL(item.id)];
      if (from.key !== to.key) out.push({ kind: 'moved', id: item.id, name: item.name, from: from.label, to: to.label });
    };
    for (const item of allItems(later)) {
      if (!isFolder(item)) {
        moved(item);
        continue;
      }
      const old = findItem(earlier, item.id)?.item;
      if (old === undefined) out.push({ kind: 'folderCreated', id: item.id, name: item.name, count: item.pages.flat().length });
      else if (old.name !== item.name) out.push({ kind: 'folderRenamed', id: item.id, from: old.name, to: item.name });
      if (old === undefined || !isFolder(old)) continue;
      const stayed = old.pages.flat().filter((leaf) => inL(leaf.id).key !== 'none' && inL(leaf.id).key === inE(leaf.id).key);
      const reduce = (f: EditorFolder) =>
        f.pages.map((page) => page.filter((leaf) => stayed.some((s) => s.id === leaf.id)).map((leaf) => leaf.id)).filter((page) => page.length > 0);
      if (JSON.stringify(reduce(old)) !== JSON.stringify(reduce(item))) out.push({ kind: 'folderReordered', id: item.id, name: item.name });
      moved(item);
    }
    for (const item of allItems(earlier)) {
      if (isFolder(item) && findItem(later, item.id) === undefined) out.push({ kind: 'folderRemoved', id: item.id, name: item.name });
    }
    for (const leaf of later.removed ?? []) {
      if (!(earlier.removed ?? []).some((r) => r.id === leaf.id)) {
        out.push({ kind: 'removedFromHomeScreen', id: leaf.id, name: leaf.name, from: inE(leaf.id).label });
      }
    }
    const shared = (a: ItemList, b: ItemList) => a.map((item) => item.id).filter((id) => b.some((other) => other.id === id));
    const sameOrder = (a: ItemList, b: ItemList) => JSON.stringify(shared(a, b)) === JSON.stringify(shared(b, a));
    if (!sameOrder(earlier.dock, later.dock)) out.push({ kind: 'dockReordered' });
    partners.forEach((s, t) => {
      if (s === null) out.push({ kind: 'pageAdded', page: t });
      else if (!sameOrder(earlier.pages[s]!, later.pages[t]!)) out.push({ kind: 'reordered', page: t });
    });
    earlier.pages.forEach((_, s) => {
      if (!partners.includes(s)) out.push({ kind: 'pageRemoved', page: s });
    });
    const order = partners.filter((s): s is number => s !== null);
    if (order.some((s, i) => i > 0 && s < order[i - 1]!)) out.push({ kind: 'pagesReordered' });
    return out;
  }

  it('agrees on random pairs of layouts, ids twice among them, and on layouts before and after random edits', () => {
    const kinds = new Set<string>();
    for (let seed = 1; seed <= 400; seed++) {
      const next = seeded(seed);
      // Drawn pairs may hold an id more than once (though never twice at the top of one list,
      // which the order test does not allow for); edits are made only to layouts of unique ids,
      // which they keep unique.
      const unique = seed % 2 === 0;
      const edited = seed % 4 === 0;
      const earlier = randomLayout(next, unique);
      let later = edited ? earlier : randomLayout(next, unique);
      for (let tries = 0, done = 0; edited && tries < 40 && done < 6; tries++) {
        const result = applyEdit(later, randomOperation(next, later, `new:${tries}`), defaultLimits);
        if (result.ok) [later, done] = [result.layout, done + 1];
      }
      const expected = byTheRules(earlier, later);
      expect(diffLayouts(earlier, later), `seed ${seed}`).toEqual(expected);
      for (const change of expected) kinds.add(change.kind);
    }
    // Every kind of entry turned up, so each rule was compared.
    expect(kinds.size).toBe(11);
  });
});

import { describe, expect, it } from 'vitest';
import {
  allItems,
  applyEdit,
  checkSelection,
  defaultLimits,
  findItem,
  isEditable,
  isFolder,
  messages,
  takeItems,
  validFolderName,
  type EditOperation,
  type EditorItem,
  type EditorLayout,
  type LayoutLimits,
} from '../../src/model';
import {
  app,
  apps,
  deepFreeze,
  folder,
  layout,
  picture,
  randomLayout,
  randomOperation,
  seeded,
  unknown,
  webclip,
  widget,
} from './fixtures';

// Dock: d0 d1 and a folder DF; page 1: a0 a1, a widget, the folder Games, a web clip, an
// unrecognised item; page 2: b0 b1 and the folder G holding only g0.
const base = layout(
  [app('d0'), app('d1'), folder('DF', 'Dock folder', [[app('df0')]])],
  [app('a0'), app('a1'), widget('w'), folder('F', 'Games', [[app('f0'), app('f1')], [app('f2')]]), webclip('c'), unknown('u')],
  [app('b0'), app('b1'), folder('G', 'Solo', [[app('g0')]])],
);

const small: LayoutLimits = { ...defaultLimits, folderPage: 2, folderPages: 2 };

function refusal(l: EditorLayout, op: EditOperation, limits = defaultLimits): string {
  const result = applyEdit(l, op, limits);
  if (result.ok) throw new Error(`expected a refusal, got ${picture(result.layout)}`);
  return result.reason;
}

function outcome(l: EditorLayout, op: EditOperation, limits = defaultLimits): string {
  const result = applyEdit(l, op, limits);
  if (!result.ok) throw new Error(`refused: ${result.reason}`);
  return picture(result.layout);
}

describe('refusals, in the order the checks are made', () => {
  it.each<[string, EditOperation, string, LayoutLimits?]>([
    // move
    ['move: nothing selected', { type: 'move', ids: [], toPage: 0 }, messages.nothingSelected],
    ['move: a missing item before a page that does not exist', { type: 'move', ids: ['zz'], toPage: 9 }, messages.gone],
    ['move: the first problem in selection order', { type: 'move', ids: ['w', 'zz'], toPage: 0 }, messages.preserved],
    ['move: an unrecognised item', { type: 'move', ids: ['u'], toPage: 0 }, messages.preserved],
    ['move: a Dock folder', { type: 'move', ids: ['DF'], toPage: 0 }, messages.dockFolder],
    ['move: an item in a Dock folder', { type: 'move', ids: ['df0'], toPage: 0 }, messages.dockFolder],
    ['move: a page after the new last one', { type: 'move', ids: ['a0'], toPage: 3 }, messages.noPage],
    ['move: a negative page', { type: 'move', ids: ['a0'], toPage: -1 }, messages.noPage],
    ['move: a fractional page', { type: 'move', ids: ['a0'], toPage: 0.5 }, messages.noPage],
    // movePage
    ['movePage: from past the end', { type: 'movePage', from: 2, to: 0 }, messages.noPage],
    ['movePage: to below 0', { type: 'movePage', from: 0, to: -1 }, messages.noPage],
    ['movePage: a fractional index', { type: 'movePage', from: 0.5, to: 1 }, messages.noPage],
    ['movePage: a bad index before the same place', { type: 'movePage', from: 5, to: 5 }, messages.noPage],
    ['movePage: the same place', { type: 'movePage', from: 1, to: 1 }, messages.pageAlreadyThere],
    // moveToDock
    ['moveToDock: a widget', { type: 'moveToDock', ids: ['w'] }, messages.preserved],
    ['moveToDock: a folder before a bad target', { type: 'moveToDock', ids: ['a0', 'F'], beforeId: 'a1' }, messages.folderIntoDock],
    ['moveToDock: before a selected item', { type: 'moveToDock', ids: ['a0'], beforeId: 'a0' }, messages.dropOnDockIcon],
    ['moveToDock: before a page item', { type: 'moveToDock', ids: ['a0'], beforeId: 'a1' }, messages.dropOnDockIcon],
    ['moveToDock: before an item in a Dock folder', { type: 'moveToDock', ids: ['a0'], beforeId: 'df0' }, messages.dropOnDockIcon],
    // swapWithDock
    ['swapWithDock: a widget', { type: 'swapWithDock', id: 'w', dockId: 'd0' }, messages.preserved],
    ['swapWithDock: the Dock folder', { type: 'swapWithDock', id: 'a0', dockId: 'DF' }, messages.dockFolder],
    ['swapWithDock: a target off the Dock before the item test', { type: 'swapWithDock', id: 'F', dockId: 'a1' }, messages.dropOnDockIconToSwap],
    ['swapWithDock: a Dock item', { type: 'swapWithDock', id: 'd1', dockId: 'd0' }, messages.onlyPageIconSwaps],
    ['swapWithDock: an item in a folder', { type: 'swapWithDock', id: 'f0', dockId: 'd0' }, messages.onlyPageIconSwaps],
    ['swapWithDock: a folder', { type: 'swapWithDock', id: 'F', dockId: 'd0' }, messages.onlyPageIconSwaps],
    // moveIntoFolder
    ['moveIntoFolder: a widget', { type: 'moveIntoFolder', ids: ['w'], folderId: 'F' }, messages.preserved],
    ['moveIntoFolder: itself', { type: 'moveIntoFolder', ids: ['F'], folderId: 'F' }, messages.folderInsideItself],
    ['moveIntoFolder: a missing folder', { type: 'moveIntoFolder', ids: ['a0'], folderId: 'zz' }, messages.folderGone],
    ['moveIntoFolder: an app as folder', { type: 'moveIntoFolder', ids: ['a0'], folderId: 'a1' }, messages.folderGone],
    ['moveIntoFolder: the Dock folder', { type: 'moveIntoFolder', ids: ['a0'], folderId: 'DF' }, messages.dockFolder],
    ['moveIntoFolder: a folder', { type: 'moveIntoFolder', ids: ['a0', 'G'], folderId: 'F' }, messages.foldersInFolders],
    ['moveIntoFolder: every item of the folder', { type: 'moveIntoFolder', ids: ['g0'], folderId: 'G' }, messages.folderGone],
    ['moveIntoFolder: a full folder', { type: 'moveIntoFolder', ids: ['a0', 'a1'], folderId: 'F' }, messages.folderFull('Games'), small],
    // moveInFolder
    ['moveInFolder: an unrecognised item', { type: 'moveInFolder', ids: ['u'], folderId: 'F', page: 0 }, messages.preserved],
    ['moveInFolder: itself', { type: 'moveInFolder', ids: ['F'], folderId: 'F', page: 0 }, messages.folderInsideItself],
    ['moveInFolder: a missing folder', { type: 'moveInFolder', ids: ['a0'], folderId: 'zz', page: 0 }, messages.folderGone],
    ['moveInFolder: the Dock folder', { type: 'moveInFolder', ids: ['a0'], folderId: 'DF', page: 0 }, messages.dockFolder],
    ['moveInFolder: a folder', { type: 'moveInFolder', ids: ['G'], folderId: 'F', page: 0 }, messages.foldersInFolders],
    ['moveInFolder: before a selected item, checked before taking', { type: 'moveInFolder', ids: ['g0'], folderId: 'G', page: 0, beforeId: 'g0' }, messages.dropOnDifferentIcon],
    ['moveInFolder: every item of the folder', { type: 'moveInFolder', ids: ['g0'], folderId: 'G', page: 0 }, messages.folderNeedsOther],
    ['moveInFolder: before an icon outside the folder', { type: 'moveInFolder', ids: ['a0'], folderId: 'F', page: 0, beforeId: 'a1' }, messages.iconLeftFolder],
    ['moveInFolder: before an icon that was taken', { type: 'moveInFolder', ids: ['f0', 'a0'], folderId: 'F', page: 0, beforeId: 'f0' }, messages.dropOnDifferentIcon],
    ['moveInFolder: a full folder page', { type: 'moveInFolder', ids: ['a0'], folderId: 'F', page: 0 }, messages.folderPageFull(1, 2), small],
    ['moveInFolder: one folder page too many', { type: 'moveInFolder', ids: ['a0'], folderId: 'F', page: 5 }, messages.folderFull('Games'), small],
    // createFolder
    ['createFolder: a blank name before anything else', { type: 'createFolder', ids: ['a0'], targetId: 'a0', name: '   ', newId: 'new:1' }, messages.badFolderName],
    ['createFolder: 41 code units', { type: 'createFolder', ids: ['a0'], targetId: 'a1', name: 'x'.repeat(41), newId: 'new:1' }, messages.badFolderName],
    ['createFolder: onto a selected item', { type: 'createFolder', ids: ['a0'], targetId: 'a0', name: 'X', newId: 'new:1' }, messages.dropOnDifferentIconForFolder],
    ['createFolder: a missing item before a folder target', { type: 'createFolder', ids: ['zz'], targetId: 'F', name: 'X', newId: 'new:1' }, messages.gone],
    ['createFolder: onto a widget', { type: 'createFolder', ids: ['a0'], targetId: 'w', name: 'X', newId: 'new:1' }, messages.preserved],
    ['createFolder: onto a folder', { type: 'createFolder', ids: ['a0'], targetId: 'F', name: 'X', newId: 'new:1' }, messages.foldersInFolders],
    ['createFolder: with a folder', { type: 'createFolder', ids: ['G'], targetId: 'a0', name: 'X', newId: 'new:1' }, messages.foldersInFolders],
    ['createFolder: onto an item in a folder', { type: 'createFolder', ids: ['a0'], targetId: 'f0', name: 'X', newId: 'new:1' }, messages.targetInFolder],
    ['createFolder: onto a Dock item', { type: 'createFolder', ids: ['a0'], targetId: 'd0', name: 'X', newId: 'new:1' }, messages.folderInDock],
    // renameFolder
    ['renameFolder: an empty name before a missing folder', { type: 'renameFolder', folderId: 'zz', name: '' }, messages.badFolderName],
    ['renameFolder: a missing folder', { type: 'renameFolder', folderId: 'zz', name: 'X' }, messages.folderGone],
    ['renameFolder: an app', { type: 'renameFolder', folderId: 'a0', name: 'X' }, messages.folderGone],
    ['renameFolder: the Dock folder', { type: 'renameFolder', folderId: 'DF', name: 'X' }, messages.dockFolder],
    // removeFromHomeScreen
    ['remove: nothing selected', { type: 'removeFromHomeScreen', ids: [] }, messages.nothingSelected],
    ['remove: a widget', { type: 'removeFromHomeScreen', ids: ['w'] }, messages.preserved],
    ['remove: a Dock app', { type: 'removeFromHomeScreen', ids: ['d0'] }, messages.removeFromDock],
    ['remove: a folder', { type: 'removeFromHomeScreen', ids: ['F'] }, messages.removeFolder],
    ['remove: a web clip', { type: 'removeFromHomeScreen', ids: ['c'] }, messages.removeWebClip],
    ['remove: the first problem in selection order', { type: 'removeFromHomeScreen', ids: ['a0', 'c', 'd0'] }, messages.removeWebClip],
    // ungroupFolder
    ['ungroup: a missing folder', { type: 'ungroupFolder', folderId: 'zz' }, messages.folderGone],
    ['ungroup: an app', { type: 'ungroupFolder', folderId: 'a0' }, messages.folderGone],
    ['ungroup: the Dock folder', { type: 'ungroupFolder', folderId: 'DF' }, messages.dockFolder],
  ])('%s', (_name, op, reason, limits) => {
    expect(refusal(base, op, limits)).toBe(reason);
  });
});

describe('edits that succeed', () => {
  const two = layout([app('d0')], [app('a'), app('b'), app('c')], [app('x')]);
  it.each<[string, EditorLayout, EditOperation, string]>([
    ['moving the only item of a page drops the page', two, { type: 'move', ids: ['x'], toPage: 0 }, 'D[d0] P[a b c x]'],
    ['moving to the page count makes a new last page', two, { type: 'move', ids: ['a'], toPage: 2 }, 'D[d0] P[b c] P[x] P[a]'],
    ['moved items keep their layout order', two, { type: 'move', ids: ['c', 'a'], toPage: 1 }, 'D[d0] P[b] P[x a c]'],
    ['an id given twice is taken once', two, { type: 'move', ids: ['a', 'a'], toPage: 1, beforeId: 'x' }, 'D[d0] P[b c] P[a x]'],
    ['moving before an item on the same page', two, { type: 'move', ids: ['c'], toPage: 0, beforeId: 'a' }, 'D[d0] P[c a b] P[x]'],
    ['a beforeId that was taken puts the items at the end', two, { type: 'move', ids: ['a', 'b'], toPage: 0, beforeId: 'b' }, 'D[d0] P[c a b] P[x]'],
    ['a Dock item moves to a page', two, { type: 'move', ids: ['d0'], toPage: 1 }, 'D[] P[a b c] P[x d0]'],
    ['the last item of a folder leaves it and the folder goes', base, { type: 'move', ids: ['g0'], toPage: 0 }, 'D[d0 d1 Dock folder(df0)] P[a0 a1 w Games(f0 f1/f2) c u g0] P[b0 b1]'],
    ['a folder travels with a selected item inside it, once', base, { type: 'move', ids: ['f0', 'F'], toPage: 1 }, 'D[d0 d1 Dock folder(df0)] P[a0 a1 w c u] P[b0 b1 Solo(g0) Games(f0 f1/f2)]'],
    ['a page moves to another place', two, { type: 'movePage', from: 1, to: 0 }, 'D[d0] P[x] P[a b c]'],
    ['moving into the Dock before an icon', two, { type: 'moveToDock', ids: ['b'], beforeId: 'd0' }, 'D[b d0] P[a c] P[x]'],
    ['a swap works with a full Dock', layout(apps('d', 4), [app('a')]), { type: 'swapWithDock', id: 'a', dockId: 'd2' }, 'D[d0 d1 a d3] P[d2]'],
    ['reordering a full Dock keeps its count', layout(apps('d', 4), [app('a')]), { type: 'moveToDock', ids: ['d3'], beforeId: 'd0' }, 'D[d3 d0 d1 d2] P[a]'],
    ['moving into a folder appends at its end', base, { type: 'moveIntoFolder', ids: ['f0', 'b1'], folderId: 'F' }, 'D[d0 d1 Dock folder(df0)] P[a0 a1 w Games(f1/f2 f0 b1) c u] P[b0 Solo(g0)]'],
    ['a folder page of -3 means the first', base, { type: 'moveInFolder', ids: ['b0'], folderId: 'F', page: -3 }, 'D[d0 d1 Dock folder(df0)] P[a0 a1 w Games(f0 f1 b0/f2) c u] P[b1 Solo(g0)]'],
    ['a folder page past the end adds one', base, { type: 'moveInFolder', ids: ['f0'], folderId: 'F', page: 9 }, 'D[d0 d1 Dock folder(df0)] P[a0 a1 w Games(f1/f2/f0) c u] P[b0 b1 Solo(g0)]'],
    ['before an icon in the folder, from another folder', base, { type: 'moveInFolder', ids: ['g0'], folderId: 'F', page: 0, beforeId: 'f2' }, 'D[d0 d1 Dock folder(df0)] P[a0 a1 w Games(f0 f1/g0 f2) c u] P[b0 b1]'],
    ['a folder made from a selection replaces its target', base, { type: 'createFolder', ids: ['b1', 'a0'], targetId: 'b0', name: '  Fun ', newId: 'new:5' }, 'D[d0 d1 Dock folder(df0)] P[a1 w Games(f0 f1/f2) c u] P[Fun(b0 a0 b1) Solo(g0)]'],
    ['a folder of the target alone', base, { type: 'createFolder', ids: [], targetId: 'a1', name: 'One', newId: 'new:5' }, 'D[d0 d1 Dock folder(df0)] P[a0 One(a1) w Games(f0 f1/f2) c u] P[b0 b1 Solo(g0)]'],
    ['renaming trims the name', base, { type: 'renameFolder', folderId: 'G', name: ' Two ' }, 'D[d0 d1 Dock folder(df0)] P[a0 a1 w Games(f0 f1/f2) c u] P[b0 b1 Two(g0)]'],
    ['renaming to the present name', base, { type: 'renameFolder', folderId: 'G', name: 'Solo' }, picture(base)],
    ['removed apps are listed in removal order', { ...two, removed: [app('r')] }, { type: 'removeFromHomeScreen', ids: ['c', 'a'] }, 'D[d0] P[b] P[x] R[r a c]'],
    ['removing the only app of a folder removes the folder', base, { type: 'removeFromHomeScreen', ids: ['g0'] }, 'D[d0 d1 Dock folder(df0)] P[a0 a1 w Games(f0 f1/f2) c u] P[b0 b1] R[g0]'],
    ['ungrouping puts the contents at the folder place', base, { type: 'ungroupFolder', folderId: 'F' }, 'D[d0 d1 Dock folder(df0)] P[a0 a1 w f0 f1 f2 c u] P[b0 b1 Solo(g0)]'],
  ])('%s', (_name, l, op, expected) => {
    expect(outcome(deepFreeze(l), op)).toBe(expected);
  });

  it('grows a folder into a new page, leaving room on its first page empty', () => {
    const l = layout([], [folder('F', 'F', [apps('p', 5), apps('q', 9)]), app('z')]);
    expect(outcome(l, { type: 'moveIntoFolder', ids: ['z'], folderId: 'F' })).toBe(
      'D[] P[F(p0 p1 p2 p3 p4/q0 q1 q2 q3 q4 q5 q6 q7 q8/z)]',
    );
  });
});

describe('folder limits', () => {
  // Six pages of 24 apps: enough members for the biggest folder the default limits allow.
  const crowd = layout([], ...Array.from({ length: 6 }, (_, p) => apps(`p${p}.`, 24)));
  const members = allItems(crowd).map((item) => item.id);
  const make = (count: number): EditOperation => ({
    type: 'createFolder',
    targetId: members[0]!,
    ids: members.slice(1, count),
    name: 'All',
    newId: 'new:1',
  });

  it('makes 15 pages of 9 from 135 members', () => {
    const result = applyEdit(crowd, make(135), defaultLimits);
    expect(result.ok).toBe(true);
    const made = result.ok ? result.layout.pages[0]![0]! : undefined;
    expect(made && isFolder(made) ? made.pages.map((p) => p.length) : []).toEqual(Array(15).fill(9));
  });

  it('refuses 136 members', () => {
    expect(refusal(crowd, make(136))).toBe(messages.tooManyForFolder);
  });

  it.each([
    ['a blank name', '   ', undefined],
    ['40 code units', ` ${'é'.repeat(40)} `, 'é'.repeat(40)],
    ['41 code units', 'é'.repeat(41), undefined],
    ['20 characters outside the basic plane are 40 units', '😀'.repeat(20), '😀'.repeat(20)],
    ['21 such characters are 42 units', '😀'.repeat(21), undefined],
  ])('folder names: %s', (_name, text, valid) => {
    expect(validFolderName(text)).toBe(valid);
    const renamed = applyEdit(base, { type: 'renameFolder', folderId: 'F', name: text }, defaultLimits);
    expect(renamed.ok ? renamed.layout.pages[0]![3]!.name : renamed.reason).toBe(valid ?? messages.badFolderName);
  });
});

describe('capacity', () => {
  const full = apps('f', 24);
  it.each<[string, EditorLayout, EditOperation, string]>([
    ['a full page', layout([], [app('a'), app('b')], full), { type: 'move', ids: ['a'], toPage: 1 }, messages.pageFull(2, 24, false)],
    ['a full page, counted in the new layout', layout([], [app('a')], full), { type: 'move', ids: ['a'], toPage: 1 }, messages.pageFull(1, 24, false)],
    ['a full page with a widget', layout([], [app('a'), app('b')], [widget('w'), ...apps('f', 20)]), { type: 'move', ids: ['a'], toPage: 1 }, messages.pageFull(2, 24, true)],
    ['a full Dock', layout(apps('d', 4), [app('a'), app('b')]), { type: 'moveToDock', ids: ['a'] }, messages.dockFull(4)],
    ['a page with no room to ungroup', layout([], [folder('F', 'F', [apps('i', 5)]), ...apps('a', 21)]), { type: 'ungroupFolder', folderId: 'F' }, messages.noRoomToUngroup(1, 5)],
    ['ungrouping has no tolerance for an overfull page', layout([], [folder('F', 'F', [[app('i')]]), ...apps('a', 24)]), { type: 'ungroupFolder', folderId: 'F' }, messages.noRoomToUngroup(1, 1)],
  ])('refuses %s', (_name, l, op, reason) => {
    expect(refusal(l, op)).toBe(reason);
  });

  // A read layout whose second page uses 26 of 24 spaces.
  const over = layout([app('d')], [app('a'), app('b')], [...apps('o', 26)], [app('z')]);
  it.each<[string, EditOperation]>([
    ['an edit elsewhere', { type: 'move', ids: ['a'], toPage: 2 }],
    ['moving one of its items off it', { type: 'move', ids: ['o3'], toPage: 0 }],
    ['reordering its items', { type: 'move', ids: ['o25'], toPage: 1, beforeId: 'o0' }],
    ['moving it to another place', { type: 'movePage', from: 1, to: 0 }],
    ['shifting it to another index', { type: 'move', ids: ['a', 'b'], toPage: 2 }],
  ])('tolerates an overfull page: %s', (_name, op) => {
    expect(applyEdit(over, op, defaultLimits).ok).toBe(true);
  });

  it('refuses adding an app to an overfull page', () => {
    expect(refusal(over, { type: 'move', ids: ['a'], toPage: 1 })).toBe(messages.pageFull(2, 24, false));
  });

  it('refuses emptying the Home Screen', () => {
    expect(refusal(layout([], [app('a')]), { type: 'moveToDock', ids: ['a'] })).toBe(messages.needsOnePage);
  });

  // A read layout whose Dock holds more than its limit: it has no tolerance.
  const crowdedDock = layout([...apps('d', 5)], [app('a'), app('b'), folder('F', 'F', [[app('f')]])]);
  it.each<[string, EditOperation, boolean]>([
    ['move', { type: 'move', ids: ['a'], toPage: 0, beforeId: 'b' }, false],
    ['moveToDock', { type: 'moveToDock', ids: ['d4'], beforeId: 'd0' }, false],
    ['moveIntoFolder', { type: 'moveIntoFolder', ids: ['a'], folderId: 'F' }, false],
    ['moveInFolder', { type: 'moveInFolder', ids: ['a'], folderId: 'F', page: 0 }, false],
    ['createFolder', { type: 'createFolder', ids: ['b'], targetId: 'a', name: 'X', newId: 'new:1' }, false],
    ['removeFromHomeScreen', { type: 'removeFromHomeScreen', ids: ['a'] }, false],
    ['movePage', { type: 'movePage', from: 0, to: 1 }, true],
    ['swapWithDock', { type: 'swapWithDock', id: 'a', dockId: 'd0' }, true],
    ['renameFolder', { type: 'renameFolder', folderId: 'F', name: 'Y' }, true],
    ['ungroupFolder', { type: 'ungroupFolder', folderId: 'F' }, true],
  ])('with an overfull Dock, %s succeeds: %s', (_name, op, succeeds) => {
    const l = { ...crowdedDock, pages: [...crowdedDock.pages, [app('z')]] };
    const result = applyEdit(deepFreeze(l), op, defaultLimits);
    expect(result.ok ? 'ok' : result.reason).toBe(succeeds ? 'ok' : messages.dockFull(4));
  });
});

describe('every item stays exactly once', () => {
  const start = layout(
    [app('d0'), app('d1'), folder('DF', 'Dock folder', [[app('df0'), app('df1')]])],
    [app('a0'), widget('w0'), folder('F0', 'One', [[app('f0'), app('f1'), app('f2')], [app('f3')]]), webclip('c0'), app('a1')],
    [...apps('b', 10), unknown('u0'), folder('F1', 'Two', [apps('g', 4)])],
    [widget('w1', [4, 2]), ...apps('e', 6)],
  );
  const leaves = (l: EditorLayout) =>
    [...allItems(l).filter((item) => !isFolder(item)), ...(l.removed ?? [])].map((item) => item.id).sort();
  const expected = leaves(start);
  const limits: LayoutLimits = { ...defaultLimits, page: 16, dock: 4, folderPage: 4, folderPages: 3 };

  it('through many random edits', () => {
    let refused = 0;
    let applied = 0;
    for (let seed = 1; seed <= 20; seed++) {
      const next = seeded(seed);
      let l = start;
      for (let step = 0; step < 150; step++) {
        const folders = allItems(l).filter(isFolder).map((f) => f.id);
        const op = randomOperation(next, l, `new:${step}`);
        const result = applyEdit(deepFreeze(l), op, limits);
        if (!result.ok) {
          refused++;
          continue;
        }
        applied++;
        expect(leaves(result.layout), `seed ${seed} step ${step}: ${JSON.stringify(op)}`).toEqual(expected);
        expect(new Set(folders).size).toBe(folders.length);
        l = result.layout;
      }
    }
    // Both kinds of outcome must have been exercised for the test to mean anything.
    expect(applied).toBeGreaterThan(500);
    expect(refused).toBeGreaterThan(500);
  });
});

describe('selections looked up in one pass', () => {
  // checkSelection and takeItems look every id up once in an index of the layout; they must give
  // what a findItem per id gives, also where an id stands more than once.
  function checkedOneByOne(l: EditorLayout, ids: readonly string[]): string | undefined {
    if (ids.length === 0) return messages.nothingSelected;
    for (const id of ids) {
      const found = findItem(l, id);
      if (!found) return messages.gone;
      if (!isEditable(found.item)) return messages.preserved;
      if (found.location.area === 'dock' && (isFolder(found.item) || found.location.folderId !== undefined)) return messages.dockFolder;
    }
    return undefined;
  }
  /** The items of the layout, in order, that leave it: an item inside a folder that leaves too stays in it. */
  function takenOneByOne(l: EditorLayout, ids: readonly string[]): EditorItem[] {
    return allItems(l).filter((item) => {
      if (!ids.includes(item.id)) return false;
      const folderId = isFolder(item) ? undefined : findItem(l, item.id)?.location.folderId;
      return folderId === undefined || !ids.includes(folderId);
    });
  }

  it('checks and takes as a lookup per id does', () => {
    const messagesSeen = new Set<string | undefined>();
    for (let seed = 1; seed <= 300; seed++) {
      const next = seeded(seed);
      const l = randomLayout(next, seed % 3 === 0);
      const all = allItems(l).map((item) => item.id);
      const ids = Array.from({ length: Math.floor(next() * 6) }, () => (next() < 0.1 ? 'gone' : all[Math.floor(next() * all.length)]!));
      const problem = checkedOneByOne(l, ids);
      messagesSeen.add(problem);
      expect(checkSelection(l, ids), `seed ${seed}: ${ids.join(' ')}`).toBe(problem);
      const { taken } = takeItems(l, ids);
      const expected = takenOneByOne(l, ids);
      expect(taken.length, `seed ${seed}: ${ids.join(' ')}`).toBe(expected.length);
      taken.forEach((item, i) => expect(item).toBe(expected[i]));
    }
    expect(messagesSeen).toEqual(new Set([undefined, messages.nothingSelected, messages.gone, messages.preserved, messages.dockFolder]));
  });

  it('goes by where findItem finds an id first, also when it stands again inside a folder taken with it', () => {
    // x stands in the Dock and again inside F. findItem finds x in the Dock, outside any folder,
    // so the x inside F is taken on its own as well as inside F.
    const l = layout([app('x')], [folder('F', 'F', [[app('x'), app('y')]]), app('z')]);
    expect(takeItems(l, ['x', 'F']).taken.map((item) => item.id)).toEqual(['x', 'F', 'x']);
    expect(picture(takeItems(l, ['x', 'F']).layout)).toBe('D[] P[z]');
  });
});

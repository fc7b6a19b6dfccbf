import { describe, expect, it } from 'vitest';
import {
  computeHover,
  defaultLimits,
  describeDragId,
  draggedIds,
  dropEffect,
  prioritizeTargets,
  splitFolderPage,
  splitTargetId,
  type DropHover,
} from '../../src/model';
import { app, apps, folder, layout, unknown, widget } from './fixtures';

// Dock a b c; page 0: d e F(f1 f2 / f3) w(widget) u(unknown); page 1: g h.
const base = layout(
  [app('a'), app('b'), app('c')],
  [app('d'), app('e'), folder('F', 'Games', [[app('f1'), app('f2')], [app('f3')]]), widget('w'), unknown('u')],
  [app('g'), app('h')],
);
const fullDock = layout(apps('k', 4), [app('d'), app('e')]);

const cell = { left: 100, width: 100 };
const hoverAt = (l: typeof base, dragged: string[], id: string, x: number) =>
  computeHover({ layout: l, limits: defaultLimits, dragged, target: { id, ...cell }, pointerX: cell.left + x * cell.width });

describe('the target under the pointer', () => {
  it('puts cells first, then folder pages, folder sections and page cards, keeping nearness within each', () => {
    const nearestFirst = [{ id: 'page:0' }, { id: 'folder:F' }, { id: 'item:x' }, { id: 'fpage:F:0' }, { id: 'item:y' }, { id: 'page:1' }];
    expect(prioritizeTargets(nearestFirst).map((t) => t.id)).toEqual([
      'item:x',
      'item:y',
      'fpage:F:0',
      'folder:F',
      'page:0',
      'page:1',
    ]);
  });

  it('splits target ids at the first colon and folder pages at the last', () => {
    expect(splitTargetId('item:new:1712')).toEqual({ prefix: 'item:', rest: 'new:1712' });
    expect(splitFolderPage(splitTargetId('fpage:new:1712:2').rest)).toEqual({ folderId: 'new:1712', page: 2 });
  });

  it('drags the whole selection only when the dragged item is in it', () => {
    expect(draggedIds('b', ['c', 'b'])).toEqual(['c', 'b']);
    expect(draggedIds('a', ['c', 'b'])).toEqual(['a']);
  });
});

describe('the hover zones', () => {
  it.each([
    [0.1, 'before'],
    [0.279, 'before'],
    [0.28, 'combine'],
    [0.5, 'combine'],
    [0.72, 'combine'],
    [0.721, 'after'],
    [0.95, 'after'],
  ])('on a page icon at %f of its width: %s', (x, zone) => {
    expect(hoverAt(base, ['g'], 'item:e', x)).toEqual({ overId: 'item:e', zone });
  });

  it('turns combine into before on a widget and an unrecognised item, and keeps it on a folder', () => {
    expect(hoverAt(base, ['g'], 'item:w', 0.5)?.zone).toBe('before');
    expect(hoverAt(base, ['g'], 'item:u', 0.5)?.zone).toBe('before');
    expect(hoverAt(base, ['g'], 'item:F', 0.5)?.zone).toBe('combine');
  });

  it('splits a folder icon and a Dock icon with room in halves', () => {
    expect(hoverAt(base, ['g'], 'item:f1', 0.49)?.zone).toBe('before');
    expect(hoverAt(base, ['g'], 'item:f1', 0.5)?.zone).toBe('after');
    expect(hoverAt(base, ['g'], 'item:a', 0.3)?.zone).toBe('before');
    expect(hoverAt(base, ['g'], 'item:a', 0.7)?.zone).toBe('after');
  });

  it('offers a swap on a full Dock to one page icon, and nothing to two', () => {
    expect(hoverAt(fullDock, ['d'], 'item:k0', 0.2)).toEqual({ overId: 'item:k0', zone: 'combine' });
    expect(hoverAt(fullDock, ['d', 'e'], 'item:k0', 0.2)).toBeUndefined();
    // Reordering within a full Dock brings nothing in.
    expect(hoverAt(fullDock, ['k3'], 'item:k0', 0.2)?.zone).toBe('before');
  });

  it('gives other targets combine, and nothing over a dragged, vanished or missing target', () => {
    expect(hoverAt(base, ['g'], 'page:1', 0.1)).toEqual({ overId: 'page:1', zone: 'combine' });
    expect(hoverAt(base, ['g'], 'fpage:F:1', 0.9)).toEqual({ overId: 'fpage:F:1', zone: 'combine' });
    expect(hoverAt(base, ['g', 'e'], 'item:e', 0.5)).toBeUndefined();
    expect(hoverAt(base, ['g'], 'item:gone', 0.5)).toBeUndefined();
    expect(computeHover({ layout: base, limits: defaultLimits, dragged: ['g'], pointerX: 0 })).toBeUndefined();
  });
});

describe('what a drop does', () => {
  const drop = (dragged: string[], hover: DropHover | undefined, targetId?: string, l = base) =>
    dropEffect({ layout: l, limits: defaultLimits, dragged, hover, targetId: targetId ?? hover?.overId });

  it.each<[string, string[], DropHover, unknown]>([
    ['appends to a page', ['a'], { overId: 'page:1', zone: 'combine' }, { type: 'move', ids: ['a'], toPage: 1 }],
    ['starts a new page', ['a'], { overId: 'page:2', zone: 'combine' }, { type: 'move', ids: ['a'], toPage: 2 }],
    ['adds to a folder section', ['g'], { overId: 'folder:F', zone: 'combine' }, { type: 'moveIntoFolder', ids: ['g'], folderId: 'F' }],
    ['appends to a folder page', ['g'], { overId: 'fpage:F:1', zone: 'combine' }, { type: 'moveInFolder', ids: ['g'], folderId: 'F', page: 1 }],
    ['swaps with a Dock icon', ['g', 'h'], { overId: 'item:a', zone: 'combine' }, { type: 'swapWithDock', id: 'g', dockId: 'a' }],
    ['goes before a Dock icon', ['g'], { overId: 'item:b', zone: 'before' }, { type: 'moveToDock', ids: ['g'], beforeId: 'b' }],
    ['goes after a Dock icon', ['g'], { overId: 'item:a', zone: 'after' }, { type: 'moveToDock', ids: ['g'], beforeId: 'b' }],
    ['goes after the last Dock icon', ['g'], { overId: 'item:c', zone: 'after' }, { type: 'moveToDock', ids: ['g'] }],
    ['skips dragged Dock icons after the target', ['b'], { overId: 'item:a', zone: 'after' }, { type: 'moveToDock', ids: ['b'], beforeId: 'c' }],
    ['goes before an icon in a folder', ['g'], { overId: 'item:f2', zone: 'before' }, { type: 'moveInFolder', ids: ['g'], folderId: 'F', page: 0, beforeId: 'f2' }],
    ['goes after the last icon of a folder page', ['g'], { overId: 'item:f2', zone: 'after' }, { type: 'moveInFolder', ids: ['g'], folderId: 'F', page: 0 }],
    ['joins a folder icon', ['g', 'h'], { overId: 'item:F', zone: 'combine' }, { type: 'moveIntoFolder', ids: ['g', 'h'], folderId: 'F' }],
    ['goes before a page icon', ['g'], { overId: 'item:e', zone: 'before' }, { type: 'move', ids: ['g'], toPage: 0, beforeId: 'e' }],
    ['goes after a page icon', ['g'], { overId: 'item:d', zone: 'after' }, { type: 'move', ids: ['g'], toPage: 0, beforeId: 'e' }],
    ['skips dragged page icons after the target', ['e', 'g'], { overId: 'item:d', zone: 'after' }, { type: 'move', ids: ['e', 'g'], toPage: 0, beforeId: 'F' }],
    ['goes to the end after the last page icon', ['a'], { overId: 'item:h', zone: 'after' }, { type: 'move', ids: ['a'], toPage: 1 }],
  ])('%s', (_, dragged, hover, op) => {
    expect(drop(dragged, hover)).toEqual({ kind: 'edit', op });
  });

  it('opens the new-folder dialog on an icon, and refuses a folder there', () => {
    expect(drop(['g', 'h'], { overId: 'item:d', zone: 'combine' })).toEqual({ kind: 'newFolder', targetId: 'd', ids: ['g', 'h'] });
    expect(drop(['F'], { overId: 'item:d', zone: 'combine' })).toEqual({
      kind: 'toast',
      message: "Folders can't go inside other folders.",
    });
  });

  it('tells of the full Dock when nothing is hovered over a Dock icon, and does nothing elsewhere', () => {
    expect(drop(['d', 'e'], undefined, 'item:k1', fullDock)).toEqual({
      kind: 'toast',
      message: 'The Dock is full (4 icons). Drag one icon onto a Dock icon to swap, or drag one out first.',
    });
    expect(drop(['k1'], undefined, 'item:k1', fullDock)).toEqual({ kind: 'none' });
    expect(drop(['d'], undefined, 'item:e', fullDock)).toEqual({ kind: 'none' });
    expect(drop(['d'], undefined, undefined, fullDock)).toEqual({ kind: 'none' });
  });

  it('appends to an empty Dock', () => {
    const noDock = layout([], [app('d'), app('e')]);
    expect(drop(['d'], { overId: 'dock:', zone: 'combine' }, undefined, noDock)).toEqual({
      kind: 'edit',
      op: { type: 'moveToDock', ids: ['d'] },
    });
  });
});

describe('drag ids in words', () => {
  it.each([
    ['drag:e', 'e'],
    ['item:f2', 'f2'],
    ['page:1', 'page 2'],
    ['page:2', 'a new page'],
    ['folder:F', 'folder Games'],
    ['fpage:F:1', 'page 2 of folder Games'],
    ['dock:', 'the Dock'],
    ['item:gone', 'an item'],
  ])('%s: %s', (id, words) => {
    expect(describeDragId(base, id)).toBe(words);
  });
});

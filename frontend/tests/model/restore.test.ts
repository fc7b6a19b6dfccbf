import { describe, expect, it } from 'vitest';
import { allItems, buildDemoLayout, contentIds, diffRestorePreview, spacesUsed, type SummaryItem } from '../../src/model';
import { app, folder, layout } from './fixtures';

const s = (id: string, bundle: string, name = bundle): SummaryItem => ({ id, kind: 'app', name, bundleId: `com.x.${bundle}` });
const sFolder = (id: string, name: string, ...pages: SummaryItem[][]): SummaryItem => ({ id, kind: 'folder', name, folderPages: pages });

describe('content ids', () => {
  it('numbers repeated content in layout order: Dock, pages, folder contents where the folder stands', () => {
    const twice = layout(
      [app('d0', 'One')],
      [folder('F', 'Games', [[{ id: 'f0', kind: 'app', name: 'Dup', bundleId: 'com.x.dup' }]])],
      [{ id: 'p0', kind: 'app', name: 'Dup', bundleId: 'com.x.dup' }, { id: 'w', kind: 'widget', name: 'Clock', span: [2, 2] }],
    );
    const ids = allItems(contentIds(twice, new Map([['F', 'folder:0']]))).map((item) => item.id);
    expect(ids).toEqual(['app:com.example.d0', 'folder:0', 'app:com.x.dup', 'app:com.x.dup#2', 'widget:Clock']);
  });

  it('keeps a folder its own id when the table has none for it, and carries removed apps over', () => {
    const l = { ...layout([], [folder('F', 'Games', [[app('a')]])]), removed: [app('r')] };
    const out = contentIds(l, new Map());
    expect(out.pages[0]![0]!.id).toBe('F');
    expect(out.removed).toBe(l.removed);
  });
});

describe('the restore preview', () => {
  const current = {
    dock: [s('0.0', 'mail')],
    pages: [[s('1.0', 'maps'), sFolder('1.1', 'Games', [s('1.1.0.0', 'chess'), s('1.1.0.1', 'go')])], [s('2.0', 'notes')]],
  };

  it('finds nothing to change in an identical target, whatever its position ids', () => {
    const target = {
      dock: [s('x0', 'mail')],
      pages: [[s('x1', 'maps'), sFolder('x2', 'Games', [s('x3', 'chess'), s('x4', 'go')])], [s('x5', 'notes')]],
    };
    expect(diffRestorePreview(current, target)).toEqual([]);
  });

  it('pairs a renamed folder by its content', () => {
    const target = { ...current, pages: [[s('1.0', 'maps'), sFolder('1.1', 'Play', [s('a', 'chess'), s('b', 'go')])], current.pages[1]!] };
    expect(diffRestorePreview(current, target)).toEqual([{ kind: 'folderRenamed', id: 'folder:0', from: 'Games', to: 'Play' }]);
  });

  it('pairs a folder sharing as much with two folders with the first, and lists the other as removed', () => {
    const two = {
      dock: [],
      pages: [
        [sFolder('1.0', 'A', [s('a1', 'a1'), s('a2', 'a2'), s('a3', 'a3')]), sFolder('1.1', 'B', [s('b1', 'b1'), s('b2', 'b2'), s('b3', 'b3')])],
      ],
    };
    const merged = {
      dock: [],
      pages: [[sFolder('9', 'AB', [s('a1', 'a1'), s('a2', 'a2'), s('a3', 'a3'), s('b1', 'b1'), s('b2', 'b2'), s('b3', 'b3')])]],
    };
    const changes = diffRestorePreview(two, merged);
    expect(changes.filter((c) => c.kind.startsWith('folder'))).toEqual([
      { kind: 'folderRenamed', id: 'folder:0', from: 'A', to: 'AB' },
      { kind: 'folderRemoved', id: 'folder:1', name: 'B' },
    ]);
    expect(changes.filter((c) => c.kind === 'moved').map((c) => (c.kind === 'moved' ? [c.name, c.from, c.to] : []))).toEqual([
      ['b1', 'Page 1 › B', 'Page 1 › AB'],
      ['b2', 'Page 1 › B', 'Page 1 › AB'],
      ['b3', 'Page 1 › B', 'Page 1 › AB'],
    ]);
  });

  it('lists an item the restore puts back as moved from the App Library, and a target folder without a partner as created', () => {
    const target = { ...current, pages: [...current.pages, [sFolder('3.0', 'New', [s('y', 'camera')])]] };
    expect(diffRestorePreview(current, target)).toEqual([
      { kind: 'folderCreated', id: 'new:1', name: 'New', count: 1 },
      { kind: 'moved', id: 'app:com.x.camera', name: 'camera', from: 'App Library', to: 'Page 3 › New' },
      { kind: 'pageAdded', page: 2 },
    ]);
  });
});

describe('the demo layout', () => {
  it('is the same, ids included, every time it is built', () => {
    expect(buildDemoLayout()).toEqual(buildDemoLayout());
  });

  it('holds its fixed ids and the spaces of each page', () => {
    const demo = buildDemoLayout();
    const ids = allItems(demo).map((item) => item.id);
    for (const id of ['demo.0', 'demo.62', 'demo.w63', 'demo.u64', 'demo.f65', 'demo.f66', 'demo.f67', 'demo.dup69', 'demo.f70']) {
      expect(ids).toContain(id);
    }
    expect(ids).not.toContain('demo.68');
    expect(new Set(ids).size).toBe(ids.length);
    expect(demo.dock.map((item) => item.name)).toEqual(['Notes Plus', 'Weatherly', 'Pocket Maps', 'Daybook']);
    expect(demo.pages.map(spacesUsed)).toEqual([16, 14, 10, 5]);
    const travel = allItems(demo).find((item) => item.id === 'demo.f66');
    expect(travel?.kind === 'folder' && travel.pages.map((p) => p.length)).toEqual([9, 2]);
    const twin = allItems(demo).find((item) => item.id === 'demo.dup69');
    expect(twin).toMatchObject({ name: 'Notes Plus', bundleId: 'com.example.notesplus' });
    expect(allItems(demo).find((item) => item.name === 'Voice Memo X')).toMatchObject({ bundleId: 'com.example.voicememox' });
  });
});

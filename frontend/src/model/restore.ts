// What a restore would change, in the terms of the change list. The two layouts of a restore
// preview come from two different reads, so their position ids say nothing about each other: every
// leaf first gets an id drawn from its content, and folders are paired by the items they share.

import { diffLayouts, type LayoutChange } from './diff';
import {
  isFolder,
  layoutFromSummary,
  type EditorFolder,
  type EditorItem,
  type EditorLayout,
  type EditorLeaf,
  type ItemList,
  type LayoutSummary,
} from './layout';

function contentKey(leaf: EditorLeaf): string {
  return `${leaf.kind}:${leaf.bundleId ?? leaf.name}`;
}

/**
 * A copy of the layout in which every leaf has its content id (its kind and bundle identifier or
 * name, with "#2", "#3"… for the second and later leaves of one key, counted in layout order) and
 * every folder the id that `folderIds` holds under its own id, or its own id when none.
 */
export function contentIds(layout: EditorLayout, folderIds: ReadonlyMap<string, string>): EditorLayout {
  const seen = new Map<string, number>();
  const leafId = (leaf: EditorLeaf): EditorLeaf => {
    const key = contentKey(leaf);
    const n = (seen.get(key) ?? 0) + 1;
    seen.set(key, n);
    return { ...leaf, id: n === 1 ? key : `${key}#${n}` };
  };
  const itemId = (item: EditorItem): EditorItem => {
    if (!isFolder(item)) return leafId(item);
    return { ...item, id: folderIds.get(item.id) ?? item.id, pages: item.pages.map((page) => page.map(leafId)) };
  };
  const list = (items: ItemList) => items.map(itemId);
  return { ...layout, dock: list(layout.dock), pages: layout.pages.map(list) };
}

function topFolders(layout: EditorLayout): EditorFolder[] {
  return [layout.dock, ...layout.pages].flatMap((list) => list.filter(isFolder));
}

function contentSet(folder: EditorFolder): Set<string> {
  return new Set(folder.pages.flat().map((leaf) => leaf.id));
}

export function diffRestorePreview(current: LayoutSummary, target: LayoutSummary): LayoutChange[] {
  const c0 = layoutFromSummary(current);
  const t0 = layoutFromSummary(target);
  const c = contentIds(c0, new Map());
  const t = contentIds(t0, new Map());
  const cFolders = topFolders(c);
  const tFolders = topFolders(t);

  const candidates: { i: number; j: number; count: number }[] = [];
  cFolders.forEach((cf, i) => {
    const inside = contentSet(cf);
    tFolders.forEach((tf, j) => {
      const count = tf.pages.flat().filter((leaf) => inside.has(leaf.id)).length;
      if (count > 0) candidates.push({ i, j, count });
    });
  });
  candidates.sort((a, b) => b.count - a.count);

  const cIds = new Map<string, string>();
  const tIds = new Map<string, string>();
  const takenJ = new Set<number>();
  for (const { i, j } of candidates) {
    const cf = cFolders[i]!;
    if (cIds.has(cf.id) || takenJ.has(j)) continue;
    cIds.set(cf.id, `folder:${i}`);
    tIds.set(tFolders[j]!.id, `folder:${i}`);
    takenJ.add(j);
  }
  cFolders.forEach((cf, i) => {
    if (!cIds.has(cf.id)) cIds.set(cf.id, `folder:${i}`);
  });
  tFolders.forEach((tf, j) => {
    if (!takenJ.has(j)) tIds.set(tf.id, `new:${j}`);
  });
  return diffLayouts(contentIds(c0, cIds), contentIds(t0, tIds));
}

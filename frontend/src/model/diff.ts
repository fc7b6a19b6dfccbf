// The change list: what differs between two layouts, in the owner's terms. Pages are paired first,
// so that an item counts as moved only when it changed its Dock, folder or page, not when its page
// merely moved to another index.

import {
  allItems,
  findItem,
  indexItems,
  isFolder,
  placeName,
  type EditorFolder,
  type EditorLayout,
  type FoundItem,
  type ItemList,
} from './layout';

export type LayoutChange =
  | { readonly kind: 'moved'; readonly id: string; readonly name: string; readonly from: string; readonly to: string }
  | { readonly kind: 'reordered'; readonly page: number }
  | { readonly kind: 'dockReordered' }
  | { readonly kind: 'folderReordered'; readonly id: string; readonly name: string }
  | { readonly kind: 'folderCreated'; readonly id: string; readonly name: string; readonly count: number }
  | { readonly kind: 'folderRenamed'; readonly id: string; readonly from: string; readonly to: string }
  | { readonly kind: 'folderRemoved'; readonly id: string; readonly name: string }
  | { readonly kind: 'removedFromHomeScreen'; readonly id: string; readonly name: string; readonly from: string }
  | { readonly kind: 'pageAdded'; readonly page: number }
  | { readonly kind: 'pageRemoved'; readonly page: number }
  | { readonly kind: 'pagesReordered' };

/** The separator between a folder's place and its name in a location label. */
export const folderMark = ' › ';

/**
 * For each later page in order, the index of the earlier page it continues, or null. Pages are
 * paired greedily by the items they share (one more for the same index), then by nearness.
 */
export function matchPages(earlier: readonly ItemList[], later: readonly ItemList[]): (number | null)[] {
  const pageOf = new Map<string, number>();
  earlier.forEach((page, s) => {
    for (const item of page) {
      if (!pageOf.has(item.id)) pageOf.set(item.id, s);
      if (isFolder(item)) for (const leaf of item.pages.flat()) if (!pageOf.has(leaf.id)) pageOf.set(leaf.id, s);
    }
  });

  const candidates: { t: number; s: number; score: number }[] = [];
  later.forEach((page, t) => {
    const ids: string[] = [];
    for (const item of page) {
      if (!isFolder(item) || pageOf.has(item.id)) ids.push(item.id);
      else for (const leaf of item.pages.flat()) ids.push(leaf.id);
    }
    const counts = new Map<number, number>();
    for (const id of ids) {
      const s = pageOf.get(id);
      if (s !== undefined) counts.set(s, (counts.get(s) ?? 0) + 1);
    }
    for (const [s, count] of counts) candidates.push({ t, s, score: count + (s === t ? 1 : 0) });
  });
  candidates.sort((a, b) => b.score - a.score || Math.abs(a.t - a.s) - Math.abs(b.t - b.s) || a.t - b.t);

  const partner: (number | null)[] = later.map(() => null);
  const taken = new Set<number>();
  for (const { t, s } of candidates) {
    if (partner[t] !== null || taken.has(s)) continue;
    partner[t] = s;
    taken.add(s);
  }
  return partner;
}

export interface Location {
  readonly key: string;
  readonly label: string;
}

/** Where an item stands: a key that tells whether it moved, and a label for the owner. */
export function locationOf(layout: EditorLayout, id: string, pageKey: (page: number) => string): Location {
  return placeOf((at) => findItem(layout, at), id, pageKey);
}

/** `locationOf` with the layout's items looked up by `find`. */
function placeOf(find: (id: string) => FoundItem | undefined, id: string, pageKey: (page: number) => string): Location {
  const found = find(id);
  if (!found) return { key: 'none', label: 'App Library' };
  const { area, page, folderId } = found.location;
  const place = placeName(found.location);
  if (folderId === undefined) return { key: area === 'dock' ? 'Dock' : pageKey(page), label: place };
  const folder = find(folderId)!.item;
  return { key: `folder:${folderId}`, label: `${place}${folderMark}${folder.name}` };
}

function sameOrder(a: ItemList, b: ItemList): boolean {
  const inA = new Set(a.map((item) => item.id));
  const inB = new Set(b.map((item) => item.id));
  const x = a.filter((item) => inB.has(item.id));
  const y = b.filter((item) => inA.has(item.id));
  return x.every((item, i) => item.id === y[i]!.id);
}

/** The folder's pages of the given items, in order, with pages left empty dropped. */
function stayingPages(folder: EditorFolder, stays: ReadonlySet<string>): string[][] {
  return folder.pages.map((page) => page.filter((leaf) => stays.has(leaf.id)).map((leaf) => leaf.id)).filter((p) => p.length > 0);
}

export function diffLayouts(earlier: EditorLayout, later: EditorLayout): LayoutChange[] {
  const partners = matchPages(earlier.pages, later.pages);
  const keyE = (s: number) => `P${s}`;
  const keyL = (t: number) => (partners[t] !== null ? `P${partners[t]}` : `new${t}`);
  // Every item is looked up several times: by id, in one index of each layout.
  const itemsE = indexItems(earlier);
  const itemsL = indexItems(later);
  const findE = (id: string) => itemsE.get(id);
  const findL = (id: string) => itemsL.get(id);
  const inE = (id: string) => placeOf(findE, id, keyE);
  const inL = (id: string) => placeOf(findL, id, keyL);
  const changes: LayoutChange[] = [];

  for (const item of allItems(later)) {
    const from = inE(item.id);
    const to = inL(item.id);
    if (!isFolder(item)) {
      if (from.key !== to.key) changes.push({ kind: 'moved', id: item.id, name: item.name, from: from.label, to: to.label });
      continue;
    }
    const old = findE(item.id)?.item;
    if (old === undefined) {
      changes.push({ kind: 'folderCreated', id: item.id, name: item.name, count: item.pages.flat().length });
    } else if (old.name !== item.name) {
      changes.push({ kind: 'folderRenamed', id: item.id, from: old.name, to: item.name });
    }
    if (old === undefined || !isFolder(old)) continue;
    const stays = new Set(
      old.pages
        .flat()
        .filter((leaf) => {
          const now = inL(leaf.id);
          return now.key !== 'none' && now.key === inE(leaf.id).key;
        })
        .map((leaf) => leaf.id),
    );
    if (JSON.stringify(stayingPages(old, stays)) !== JSON.stringify(stayingPages(item, stays))) {
      changes.push({ kind: 'folderReordered', id: item.id, name: item.name });
    }
    if (from.key !== to.key) changes.push({ kind: 'moved', id: item.id, name: item.name, from: from.label, to: to.label });
  }

  for (const item of allItems(earlier)) {
    if (isFolder(item) && !itemsL.has(item.id)) changes.push({ kind: 'folderRemoved', id: item.id, name: item.name });
  }

  const removedBefore = new Set((earlier.removed ?? []).map((leaf) => leaf.id));
  for (const leaf of later.removed ?? []) {
    if (!removedBefore.has(leaf.id)) {
      changes.push({ kind: 'removedFromHomeScreen', id: leaf.id, name: leaf.name, from: inE(leaf.id).label });
    }
  }

  if (!sameOrder(earlier.dock, later.dock)) changes.push({ kind: 'dockReordered' });
  partners.forEach((s, t) => {
    if (s === null) changes.push({ kind: 'pageAdded', page: t });
    else if (!sameOrder(earlier.pages[s]!, later.pages[t]!)) changes.push({ kind: 'reordered', page: t });
  });
  const partnered = new Set(partners.filter((s): s is number => s !== null));
  earlier.pages.forEach((_, s) => {
    if (!partnered.has(s)) changes.push({ kind: 'pageRemoved', page: s });
  });
  const order = partners.filter((s): s is number => s !== null);
  if (order.some((s, i) => i > 0 && s < order[i - 1]!)) changes.push({ kind: 'pagesReordered' });
  return changes;
}

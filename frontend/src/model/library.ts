// The lists of the library sidebar: the Apps rows (installed apps matched to the layout's items),
// the folders, where an item stands in words, and the titles of stored snapshots.

import type { AppRow, SnapshotEntry } from '../backend/call';
import {
  allItems,
  findItem,
  indexItems,
  isFolder,
  placeName,
  type EditorFolder,
  type EditorLayout,
  type EditorLeaf,
  type FoundItem,
} from './layout';

export const snapshotLabelNames: Readonly<Record<string, string>> = {
  read: 'Read from iPhone',
  baseline1: 'Original layout (first read)',
  preapply: 'Before a change',
  cyclestart: 'Before a test',
  prerestore: 'Before a restore',
  reconnect: 'After reconnect',
  reread: 'Read from iPhone',
  preuninstall: 'Before deleting apps',
  postuninstall: 'After deleting apps',
};

const readBack = /^post\d+$/;

export function snapshotTitle(entry: Pick<SnapshotEntry, 'label'>): string {
  const label = entry.label;
  if (typeof label !== 'string' || label === '') return 'Snapshot';
  if (readBack.test(label)) return 'After a change';
  return Object.hasOwn(snapshotLabelNames, label) ? snapshotLabelNames[label]! : label;
}

/** The snapshots the sidebar offers: readable ones, without the first four read-backs of a write. */
export function listedSnapshots(snapshots: readonly SnapshotEntry[]): SnapshotEntry[] {
  const hidden = new Set(['post0', 'post1', 'post2', 'post3']);
  return snapshots.filter((s) => s.readable === true && !hidden.has(String(s.label ?? '')));
}

/** "Dock", "Page 2", "Page 2 · Travel" for an item in a folder; empty when the id is not there. */
export function locationText(layout: EditorLayout, id: string): string {
  return placeText((at) => findItem(layout, at), id);
}

/** `locationText` with the layout's items looked up by `find`. */
function placeText(find: (id: string) => FoundItem | undefined, id: string): string {
  const found = find(id);
  if (!found) return '';
  const place = placeName(found.location);
  const { folderId } = found.location;
  if (folderId === undefined) return place;
  return `${place} · ${find(folderId)!.item.name}`;
}

export interface AppListRow {
  readonly key: string;
  readonly name: string;
  readonly bundleId?: string;
  /** The layout item the row shows, or none for an installed app that is not on the Home Screen. */
  readonly leaf?: EditorLeaf;
  readonly deletable: boolean;
  readonly system: boolean;
  readonly offloaded: boolean;
  /** "Removed (draft)", the item's location, or "App Library". */
  readonly location: string;
  /** The id that selecting the row selects: the layout item's, unless the draft removed it. */
  readonly liveId?: string;
}

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

export function appRows(
  layout: EditorLayout,
  installed: readonly AppRow[] | null | undefined,
  demo: boolean,
  search: string,
): AppListRow[] {
  const removed = layout.removed ?? [];
  const removedIds = new Set(removed.map((leaf) => leaf.id));
  const index = indexItems(layout);
  const find = (at: string) => index.get(at);
  const candidates = [...allItems(layout).filter((item): item is EditorLeaf => !isFolder(item)), ...removed];
  const leafOf = new Map<string, EditorLeaf>();
  for (const leaf of candidates) if (leaf.bundleId !== undefined && !leafOf.has(leaf.bundleId)) leafOf.set(leaf.bundleId, leaf);

  const row = (base: Omit<AppListRow, 'location' | 'liveId'>): AppListRow => {
    const id = base.leaf?.id;
    const isRemoved = id !== undefined && removedIds.has(id);
    return {
      ...base,
      location: isRemoved ? 'Removed (draft)' : id !== undefined ? placeText(find, id) : 'App Library',
      ...(id !== undefined && !isRemoved ? { liveId: id } : {}),
    };
  };
  const fromLeaf = (leaf: EditorLeaf, deletable: boolean) =>
    row({
      key: leaf.id,
      name: leaf.name,
      ...(leaf.bundleId !== undefined ? { bundleId: leaf.bundleId } : {}),
      leaf,
      deletable,
      system: false,
      offloaded: false,
    });

  const rows: AppListRow[] = [];
  if (installed) {
    const known = new Set<string>();
    for (const app of installed) {
      known.add(app.bundleId);
      const leaf = leafOf.get(app.bundleId);
      if (!app.deletable && leaf === undefined) continue;
      rows.push(
        row({
          key: app.bundleId,
          name: leaf?.name ?? app.name,
          bundleId: app.bundleId,
          ...(leaf ? { leaf } : {}),
          deletable: app.deletable,
          system: !app.deletable,
          offloaded: app.offloaded,
        }),
      );
    }
    for (const leaf of candidates) {
      if (leaf.bundleId === undefined || !known.has(leaf.bundleId)) rows.push(fromLeaf(leaf, false));
    }
  } else {
    for (const leaf of candidates) rows.push(fromLeaf(leaf, demo && leaf.kind === 'app'));
  }

  const needle = search.trim().toLowerCase();
  const shown = needle === '' ? rows : rows.filter(
    (r) => r.name.toLowerCase().includes(needle) || (r.bundleId ?? '').toLowerCase().includes(needle),
  );
  return shown.sort(byName);
}

/**
 * The name of an app chosen for deletion: the installed app's, else that of the first item with
 * its bundle identifier among the draft's removed items and then the layout's; else the identifier.
 */
export function appName(bundleId: string, layout: EditorLayout | undefined, installed: readonly AppRow[] | null | undefined): string {
  const app = installed?.find((row) => row.bundleId === bundleId);
  if (app) return app.name;
  const leaves = layout ? [...(layout.removed ?? []), ...allItems(layout)] : [];
  return leaves.find((item) => !isFolder(item) && item.bundleId === bundleId)?.name ?? bundleId;
}

/** Every folder of the layout, the Dock's included, by name. */
export function folderRows(layout: EditorLayout): EditorFolder[] {
  return allItems(layout).filter(isFolder).sort(byName);
}

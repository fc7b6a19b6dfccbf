// What the inspector offers for a selection: which selected items may be moved, removed, checked
// for deletion or made into a folder, and which folder is open in it.

import { allItems, findItem, isEditable, isFolder, type EditorFolder, type EditorLayout, type EditorLeaf, type FoundItem } from './layout';

export interface DeletableApp {
  readonly id: string;
  readonly name: string;
  readonly bundleId: string;
}

export interface InspectorView {
  readonly inspected?: FoundItem;
  readonly inspectedFolder?: EditorFolder;
  /** Every folder of the layout in layout order, the Dock's included. */
  readonly folders: readonly EditorFolder[];
  /** Selected ids that may move: not widgets or unrecognised items, and not a Dock folder or inside one. */
  readonly movable: readonly string[];
  /** The movable selection without the Dock's items. */
  readonly pageSelection: readonly string[];
  readonly removable: readonly string[];
  readonly deletableApps: readonly DeletableApp[];
  /** The selected ids inside the inspected folder. */
  readonly folderSelection: readonly string[];
  /** Movable selected items that are neither folders nor inside one. */
  readonly folderCandidates: readonly string[];
}

export function inspectorView(
  layout: EditorLayout,
  selection: readonly string[],
  inspectedId: string | undefined,
  deletable: ReadonlySet<string>,
): InspectorView {
  const inspected = inspectedId === undefined ? undefined : findItem(layout, inspectedId);
  const inspectedFolder = inspected && isFolder(inspected.item) ? inspected.item : undefined;
  const found = selection.map((id) => ({ id, found: findItem(layout, id) }));
  const movableFound = found.filter(({ found: f }) => {
    if (!f || !isEditable(f.item)) return false;
    if (f.location.area === 'page') return true;
    return !isFolder(f.item) && f.location.folderId === undefined;
  });
  const pageFound = movableFound.filter(({ found: f }) => f!.location.area === 'page');
  const removableFound = pageFound.filter(({ found: f }) => f!.item.kind === 'app');
  const deletableApps: DeletableApp[] = [];
  for (const { id, found: f } of removableFound) {
    const leaf = f!.item as EditorLeaf;
    if (leaf.bundleId !== undefined && deletable.has(leaf.bundleId)) {
      deletableApps.push({ id, name: leaf.name, bundleId: leaf.bundleId });
    }
  }
  const ids = (list: typeof found) => list.map(({ id }) => id);
  return {
    ...(inspected ? { inspected } : {}),
    ...(inspectedFolder ? { inspectedFolder } : {}),
    folders: allItems(layout).filter(isFolder),
    movable: ids(movableFound),
    pageSelection: ids(pageFound),
    removable: ids(removableFound),
    deletableApps,
    folderSelection:
      inspectedFolder === undefined ? [] : ids(found.filter(({ found: f }) => f?.location.folderId === inspectedFolder.id)),
    folderCandidates: ids(pageFound.filter(({ found: f }) => !isFolder(f!.item) && f!.location.folderId === undefined)),
  };
}

/** The ids in layout order (the order of allItems), leaving out those the layout does not hold. */
export function inLayoutOrder(layout: EditorLayout, ids: readonly string[]): string[] {
  const wanted = new Set(ids);
  return allItems(layout)
    .map((item) => item.id)
    .filter((id) => wanted.has(id));
}

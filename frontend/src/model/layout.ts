// The editor's model of a Home Screen: limits from the phone's icon metrics, the editable layout
// built from the summary of a read, spans and grid packing, lookup, and the arrangement that a
// preview sends to the back end. Everything here is a pure function over plain, read-only values:
// no function changes a layout it is given.

export interface LayoutLimits {
  readonly page: number;
  readonly dock: number;
  readonly folderPage: number;
  readonly folderPages: number;
  readonly columns: number;
  readonly rows: number;
}

export type LeafKind = 'app' | 'webclip' | 'widget' | 'unknown';

export interface EditorLeaf {
  readonly id: string;
  readonly kind: LeafKind;
  readonly name: string;
  readonly bundleId?: string;
  readonly span?: readonly [number, number];
  readonly appId?: string;
  readonly stack?: true;
}

export interface EditorFolder {
  readonly id: string;
  readonly kind: 'folder';
  readonly name: string;
  readonly pages: readonly (readonly EditorLeaf[])[];
}

export type EditorItem = EditorLeaf | EditorFolder;
export type ItemList = readonly EditorItem[];

export interface EditorLayout {
  readonly dock: ItemList;
  readonly pages: readonly ItemList[];
  readonly removed?: readonly EditorLeaf[];
}

/** One item of the back end's layout summary, as far as the editor reads it. */
export interface SummaryItem {
  readonly id: string;
  readonly kind?: string;
  readonly name?: string | null;
  readonly bundleId?: string | null;
  readonly span?: readonly [number, number] | null;
  readonly folderPages?: readonly (readonly SummaryItem[])[] | null;
  readonly containerBundleId?: string | null;
  readonly stack?: boolean | null;
}

export interface LayoutSummary {
  readonly dock: readonly SummaryItem[];
  readonly pages: readonly (readonly SummaryItem[])[];
}

/** The phone's icon metrics with its own key names; every key may be missing. */
export type IconMetrics = Readonly<Record<string, unknown>>;

export const defaultLimits: LayoutLimits = {
  page: 24,
  dock: 4,
  folderPage: 9,
  folderPages: 15,
  columns: 4,
  rows: 6,
};

/** A metric that is absent or null takes the fallback; any other value is used as it is. */
function metric(metrics: IconMetrics, key: string, fallback: number): number {
  const value = metrics[key];
  return value === undefined || value === null ? fallback : (value as number);
}

export function limitsFromMetrics(metrics?: IconMetrics | null): LayoutLimits {
  if (metrics === undefined || metrics === null) return defaultLimits;
  const rows = metric(metrics, 'homeScreenIconRows', 6);
  const columns = metric(metrics, 'homeScreenIconColumns', 4);
  return {
    page: rows * columns,
    dock: metric(metrics, 'homeScreenIconDockMaxCount', 4),
    folderPage:
      metric(metrics, 'homeScreenIconFolderRows', 3) * metric(metrics, 'homeScreenIconFolderColumns', 3),
    folderPages: metric(metrics, 'homeScreenIconFolderMaxPages', 15),
    columns,
    rows,
  };
}

export function isFolder(item: EditorItem): item is EditorFolder {
  return item.kind === 'folder';
}

/** Apps, web clips and folders; widgets and unrecognised items stay as they are. */
export function isEditable(item: EditorItem): boolean {
  return item.kind === 'app' || item.kind === 'webclip' || item.kind === 'folder';
}

export function itemSpan(item: EditorItem): readonly [number, number] {
  if (isFolder(item) || item.span === undefined) return [1, 1];
  return item.span;
}

export function spacesUsed(items: ItemList): number {
  let total = 0;
  for (const item of items) {
    const [w, h] = itemSpan(item);
    total += w * h;
  }
  return total;
}

/** A span that is not a whole number of at least one cell is drawn as one cell. */
function cells(n: number): number {
  return Number.isInteger(n) && n >= 1 ? n : 1;
}

/**
 * Places the items of one page on a grid with the given number of columns, in list order: each at
 * the first free place, row by row, whose column is a multiple of its width. Gives one
 * [column, row] per item. A column count that is not a whole number of at least 1 means 4.
 */
export function packGrid(items: ItemList, columns: number): [number, number][] {
  const cols = Number.isInteger(columns) && columns >= 1 ? columns : 4;
  const occupied = new Set<string>();
  const free = (c: number, r: number, w: number, h: number): boolean => {
    for (let y = r; y < r + h; y++) {
      for (let x = c; x < c + w; x++) if (occupied.has(`${x},${y}`)) return false;
    }
    return true;
  };
  return items.map((item) => {
    const [spanW, spanH] = itemSpan(item);
    const w = Math.min(cells(spanW), cols);
    const h = cells(spanH);
    const step = w > 1 ? w : 1;
    for (let r = 0; ; r++) {
      for (let c = 0; c + w <= cols; c += step) {
        if (!free(c, r, w, h)) continue;
        for (let y = r; y < r + h; y++) for (let x = c; x < c + w; x++) occupied.add(`${x},${y}`);
        return [c, r];
      }
    }
  });
}

const leafKinds: readonly string[] = ['app', 'webclip', 'widget', 'unknown'];

function isText(value: unknown): value is string {
  return typeof value === 'string';
}

/** "com.apple.weather" gives "Weather widget"; nothing usable gives none. */
function widgetNameFromApp(appId: string | null | undefined): string | undefined {
  if (!isText(appId)) return undefined;
  const last = appId.slice(appId.lastIndexOf('.') + 1);
  if (last === '') return undefined;
  const first = String.fromCodePoint(last.codePointAt(0)!);
  return `${first.toUpperCase()}${last.slice(first.length)} widget`;
}

export function leafFromSummary(summary: SummaryItem): EditorLeaf {
  const kind = (leafKinds.includes(summary.kind ?? '') ? summary.kind : 'unknown') as LeafKind;
  if (kind === 'widget') {
    const stack = summary.stack === true;
    const name =
      isText(summary.name) && summary.name !== ''
        ? summary.name
        : stack
          ? 'Smart Stack'
          : (widgetNameFromApp(summary.containerBundleId) ?? 'Widget');
    return {
      id: summary.id,
      kind,
      name,
      span: summary.span ?? [4, 4],
      ...(isText(summary.containerBundleId) ? { appId: summary.containerBundleId } : {}),
      ...(stack ? { stack: true as const } : {}),
    };
  }
  const bundleId = summary.bundleId ?? undefined;
  const name = summary.name ?? bundleId ?? 'Unnamed item';
  return {
    id: summary.id,
    kind,
    name,
    ...(bundleId !== undefined ? { bundleId } : {}),
    ...(kind === 'unknown' && summary.span ? { span: summary.span } : {}),
  };
}

/** A folder becomes an editor folder; anything inside its pages becomes a leaf. */
export function itemFromSummary(summary: SummaryItem): EditorItem {
  if (summary.kind !== 'folder') return leafFromSummary(summary);
  return {
    id: summary.id,
    kind: 'folder',
    name: summary.name ?? 'Folder',
    pages: (summary.folderPages ?? []).map((page) => page.map(leafFromSummary)),
  };
}

export function layoutFromSummary(summary: LayoutSummary): EditorLayout {
  return {
    dock: summary.dock.map(itemFromSummary),
    pages: summary.pages.map((page) => page.map(itemFromSummary)),
  };
}

export interface ItemLocation {
  readonly area: 'dock' | 'page';
  /** The page index from 0; -1 for the Dock. */
  readonly page: number;
  /** The index in the Dock or page, or within the folder page for an item inside a folder. */
  readonly index: number;
  readonly folderId?: string;
  readonly folderPage?: number;
}

export interface FoundItem {
  readonly item: EditorItem;
  readonly location: ItemLocation;
}

function findIn(list: ItemList, id: string, area: 'dock' | 'page', page: number): FoundItem | undefined {
  for (let index = 0; index < list.length; index++) {
    const item = list[index]!;
    if (item.id === id) return { item, location: { area, page, index } };
    if (!isFolder(item)) continue;
    for (let folderPage = 0; folderPage < item.pages.length; folderPage++) {
      const inner = item.pages[folderPage]!.findIndex((leaf) => leaf.id === id);
      if (inner >= 0) {
        return {
          item: item.pages[folderPage]![inner]!,
          location: { area, page, index: inner, folderId: item.id, folderPage },
        };
      }
    }
  }
  return undefined;
}

/** "Dock" or "Page 2": the Dock or the Home Screen page that a location lies on. */
export function placeName(location: ItemLocation): string {
  return location.area === 'dock' ? 'Dock' : `Page ${location.page + 1}`;
}

/** Looks an item up by id: the Dock first, then the pages; a folder before its contents. */
export function findItem(layout: EditorLayout, id: string): FoundItem | undefined {
  const inDock = findIn(layout.dock, id, 'dock', -1);
  if (inDock) return inDock;
  for (let page = 0; page < layout.pages.length; page++) {
    const found = findIn(layout.pages[page]!, id, 'page', page);
    if (found) return found;
  }
  return undefined;
}

/** Items by id, each as `findItem` gives it. */
export type ItemIndex = ReadonlyMap<string, FoundItem>;

/**
 * Every id of the layout with the item and location that `findItem` gives for it, built in one
 * pass: for work that looks up many ids, where a `findItem` per id would scan the layout each time.
 * `findItem` searches in the order of `allItems`, so the first item of that order with an id wins.
 */
export function indexItems(layout: EditorLayout): ItemIndex {
  const index = new Map<string, FoundItem>();
  const add = (list: ItemList, area: 'dock' | 'page', page: number) => {
    for (let at = 0; at < list.length; at++) {
      const item = list[at]!;
      if (!index.has(item.id)) index.set(item.id, { item, location: { area, page, index: at } });
      if (!isFolder(item)) continue;
      for (let folderPage = 0; folderPage < item.pages.length; folderPage++) {
        const leaves = item.pages[folderPage]!;
        for (let inner = 0; inner < leaves.length; inner++) {
          const leaf = leaves[inner]!;
          if (index.has(leaf.id)) continue;
          index.set(leaf.id, { item: leaf, location: { area, page, index: inner, folderId: item.id, folderPage } });
        }
      }
    }
  };
  add(layout.dock, 'dock', -1);
  layout.pages.forEach((list, page) => add(list, 'page', page));
  return index;
}

/** Every item of the Dock and the pages in order, each folder followed by its contents. */
export function allItems(layout: EditorLayout): EditorItem[] {
  const out: EditorItem[] = [];
  for (const list of [layout.dock, ...layout.pages]) {
    for (const item of list) {
      out.push(item);
      if (isFolder(item)) for (const page of item.pages) out.push(...page);
    }
  }
  return out;
}

export interface ReferenceEntry {
  readonly ref: string;
}
export interface ExistingFolderEntry {
  readonly ref: string;
  readonly name: string;
  readonly pages: ReferenceEntry[][];
}
export interface NewFolderEntry {
  readonly newFolder: true;
  readonly name: string;
  readonly pages: ReferenceEntry[][];
}
export type ArrangementEntry = ReferenceEntry | ExistingFolderEntry | NewFolderEntry;

/** The wanted layout as the back end's arrangement builder reads it; keys in this order. */
export interface Arrangement {
  readonly dock: ArrangementEntry[];
  readonly pages: ArrangementEntry[][];
  readonly removed?: ReferenceEntry[];
}

export const newFolderPrefix = 'new:';

export function arrangementEntry(item: EditorItem): ArrangementEntry {
  if (!isFolder(item)) return { ref: item.id };
  const pages = item.pages.map((page) => page.map((leaf) => ({ ref: leaf.id })));
  if (item.id.startsWith(newFolderPrefix)) return { newFolder: true, name: item.name, pages };
  return { ref: item.id, name: item.name, pages };
}

export function toArrangement(layout: EditorLayout): Arrangement {
  const arrangement: Arrangement = {
    dock: layout.dock.map(arrangementEntry),
    pages: layout.pages.map((page) => page.map(arrangementEntry)),
  };
  if (layout.removed && layout.removed.length > 0) {
    return { ...arrangement, removed: layout.removed.map((leaf) => ({ ref: leaf.id })) };
  }
  return arrangement;
}

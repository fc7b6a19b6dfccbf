// The edit operations of the Home Screen editor. Every change the owner makes is one
// EditOperation given to applyEdit with the draft's present layout and the phone's limits;
// applyEdit either refuses it with a message for the owner or gives the whole new layout, and never
// changes the layout it was given. Every item of a layout stays in it exactly once: moved, put into
// a folder, or listed as removed.

import {
  allItems,
  findItem,
  indexItems,
  isEditable,
  isFolder,
  spacesUsed,
  type EditorFolder,
  type EditorItem,
  type EditorLayout,
  type EditorLeaf,
  type FoundItem,
  type ItemIndex,
  type ItemList,
  type LayoutLimits,
} from './layout';

export type EditOperation =
  | { readonly type: 'move'; readonly ids: readonly string[]; readonly toPage: number; readonly beforeId?: string }
  | { readonly type: 'movePage'; readonly from: number; readonly to: number }
  | { readonly type: 'moveToDock'; readonly ids: readonly string[]; readonly beforeId?: string }
  | { readonly type: 'swapWithDock'; readonly id: string; readonly dockId: string }
  | { readonly type: 'moveIntoFolder'; readonly ids: readonly string[]; readonly folderId: string }
  | {
      readonly type: 'moveInFolder';
      readonly ids: readonly string[];
      readonly folderId: string;
      readonly page: number;
      readonly beforeId?: string;
    }
  | {
      readonly type: 'createFolder';
      readonly ids: readonly string[];
      readonly targetId: string;
      readonly name: string;
      readonly newId: string;
    }
  | { readonly type: 'renameFolder'; readonly folderId: string; readonly name: string }
  | { readonly type: 'removeFromHomeScreen'; readonly ids: readonly string[] }
  | { readonly type: 'ungroupFolder'; readonly folderId: string };

export type EditOperationType = EditOperation['type'];

export type EditResult =
  | { readonly ok: true; readonly layout: EditorLayout }
  | { readonly ok: false; readonly reason: string };

export const messages = {
  dockFolder: "Folders in the Dock can be reordered, but moving or editing them isn't supported yet.",
  dockFull: (dock: number) =>
    `The Dock is full (${dock} icons). Drop onto a Dock icon to swap, or drag one out first.`,
  pageFull: (n: number, page: number, withWidget: boolean) =>
    `Page ${n} is full (${page} spaces).` +
    (withWidget ? ' A small widget takes 4 spaces, a medium one 8 and a large one 16.' : ''),
  folderFull: (name: string) => `"${name}" is full.`,
  badFolderName: 'Folder names must be 1–40 characters.',
  nothingSelected: 'Nothing selected.',
  gone: 'An item in the selection no longer exists.',
  preserved: 'This item will be preserved. Editing it is not supported.',
  noPage: "That page doesn't exist.",
  pageAlreadyThere: 'The page is already there.',
  folderIntoDock: "Moving folders into the Dock isn't supported yet.",
  dropOnDockIcon: 'Drop onto an icon in the Dock.',
  dropOnDockIconToSwap: 'Drop onto an icon in the Dock to swap.',
  onlyPageIconSwaps: 'Only an icon on a page can be swapped with a Dock icon.',
  folderInsideItself: "A folder can't go inside itself.",
  folderGone: 'That folder no longer exists.',
  foldersInFolders: "Folders can't go inside other folders.",
  dropOnDifferentIcon: 'Drop onto a different icon.',
  folderNeedsOther: 'A folder needs at least one other icon to rearrange.',
  iconLeftFolder: 'That icon is no longer in this folder.',
  folderPageFull: (n: number, folderPage: number) =>
    `Folder page ${n} is full (${folderPage} icons). Move an icon off it first.`,
  dropOnDifferentIconForFolder: 'Drop onto a different icon to make a folder.',
  targetInFolder: 'Drop onto an icon on a page, not inside a folder.',
  folderInDock: "Making folders in the Dock isn't supported yet.",
  tooManyForFolder: 'Too many items for one folder.',
  removeFromDock: "Drag Dock apps onto a page first. Removing them straight from the Dock isn't supported yet.",
  removeFolder: "Remove the apps inside a folder instead; the folder disappears when it's empty.",
  removeWebClip:
    "iOS puts web shortcuts back when they're removed from a computer. Delete it on your iPhone: touch and hold it, then Delete Bookmark.",
  noRoomToUngroup: (n: number, count: number) =>
    `Page ${n} doesn't have room for ${count} icons. Move some icons out first.`,
  needsOnePage: 'The Home Screen needs at least one page.',
} as const;

const refuse = (reason: string): EditResult => ({ ok: false, reason });
const succeed = (layout: EditorLayout): EditResult => ({ ok: true, layout });

/** The name with white space trimmed when 1 to 40 UTF-16 code units remain, else none. */
export function validFolderName(text: string): string | undefined {
  if (typeof text !== 'string') return undefined;
  const trimmed = text.trim();
  return trimmed.length >= 1 && trimmed.length <= 40 ? trimmed : undefined;
}

function withoutIds(folder: EditorFolder, drop: ReadonlySet<string>): EditorFolder | undefined {
  const pages = folder.pages.map((page) => page.filter((leaf) => !drop.has(leaf.id))).filter((page) => page.length > 0);
  if (pages.length === 0) return undefined;
  const same = pages.length === folder.pages.length && pages.every((page, i) => page.length === folder.pages[i]!.length);
  return same ? folder : { ...folder, pages };
}

function stripList(list: ItemList, drop: ReadonlySet<string>): ItemList {
  const out: EditorItem[] = [];
  for (const item of list) {
    if (drop.has(item.id)) continue;
    if (!isFolder(item)) {
      out.push(item);
      continue;
    }
    const kept = withoutIds(item, drop);
    if (kept) out.push(kept);
  }
  return out;
}

/**
 * The layout without the items of the given ids, and the items taken in layout order, each as it
 * stood. Every folder left without items disappears; Home Screen pages left empty stay until
 * finishEdit. An item inside a folder that is itself taken travels with its folder and is not
 * taken a second time.
 */
export function takeItems(
  layout: EditorLayout,
  ids: readonly string[],
): { layout: EditorLayout; taken: EditorItem[] } {
  return take(layout, indexItems(layout), ids);
}

/** `takeItems` with the layout's index at hand. */
function take(layout: EditorLayout, index: ItemIndex, ids: readonly string[]): { layout: EditorLayout; taken: EditorItem[] } {
  const drop = new Set(ids);
  const taken: EditorItem[] = [];
  for (const item of allItems(layout)) {
    if (!drop.has(item.id)) continue;
    if (!isFolder(item)) {
      const where = index.get(item.id)?.location.folderId;
      if (where !== undefined && drop.has(where)) continue;
    }
    taken.push(item);
  }
  return {
    layout: { ...layout, dock: stripList(layout.dock, drop), pages: layout.pages.map((page) => stripList(page, drop)) },
    taken,
  };
}

/** The first problem of a selection as a message, or none. */
export function checkSelection(layout: EditorLayout, ids: readonly string[]): string | undefined {
  return selectionProblem(indexItems(layout), ids);
}

/** `checkSelection` with the layout's index at hand. */
function selectionProblem(index: ItemIndex, ids: readonly string[]): string | undefined {
  if (ids.length === 0) return messages.nothingSelected;
  for (const id of ids) {
    const found = index.get(id);
    if (!found) return messages.gone;
    if (!isEditable(found.item)) return messages.preserved;
    if (found.location.area === 'dock' && (isFolder(found.item) || found.location.folderId !== undefined)) {
      return messages.dockFolder;
    }
  }
  return undefined;
}

/**
 * False when some page of before used at least as many spaces and held every item of this page at
 * top level: a page that was over its limit already and only kept, lost or reordered items.
 */
export function isNewOverflow(page: ItemList, before: EditorLayout): boolean {
  const used = spacesUsed(page);
  return !before.pages.some((old) => {
    if (spacesUsed(old) < used) return false;
    const held = new Set(old.map((item) => item.id));
    return page.every((item) => held.has(item.id));
  });
}

export function capacityProblem(layout: EditorLayout, limits: LayoutLimits, before: EditorLayout): string | undefined {
  if (layout.dock.length > limits.dock) return messages.dockFull(limits.dock);
  for (let i = 0; i < layout.pages.length; i++) {
    const page = layout.pages[i]!;
    if (spacesUsed(page) > limits.page && isNewOverflow(page, before)) {
      return messages.pageFull(i + 1, limits.page, page.some((item) => item.kind === 'widget'));
    }
  }
  return undefined;
}

/** Drops empty pages, then checks the capacities against the layout the edit started from. */
export function finishEdit(layout: EditorLayout, limits: LayoutLimits, before: EditorLayout): EditResult {
  const pages = layout.pages.filter((page) => page.length > 0);
  if (pages.length === 0) return refuse(messages.needsOnePage);
  const result = pages.length === layout.pages.length ? layout : { ...layout, pages };
  const problem = capacityProblem(result, limits, before);
  return problem === undefined ? succeed(result) : refuse(problem);
}

/** The folder with the items appended, a new folder page whenever the last one is full. */
export function addToFolderPages(
  folder: EditorFolder,
  items: readonly EditorLeaf[],
  limits: LayoutLimits,
): EditorFolder | undefined {
  const pages = folder.pages.map((page) => [...page]);
  for (const item of items) {
    const last = pages[pages.length - 1];
    if (last === undefined || last.length >= limits.folderPage) pages.push([item]);
    else last.push(item);
  }
  const count = pages.reduce((n, page) => n + page.length, 0);
  if (pages.length > limits.folderPages || count > limits.folderPage * limits.folderPages) return undefined;
  return { ...folder, pages };
}

/** Every top-level item with that id, in the Dock and on every page, replaced by the given item. */
export function replaceTopLevel(layout: EditorLayout, id: string, item: EditorItem): EditorLayout {
  const swap = (list: ItemList): ItemList =>
    list.some((it) => it.id === id) ? list.map((it) => (it.id === id ? item : it)) : list;
  return { ...layout, dock: swap(layout.dock), pages: layout.pages.map(swap) };
}

function insertBefore<T extends { readonly id: string }>(
  list: readonly T[],
  items: readonly T[],
  beforeId: string | undefined,
): T[] {
  const at = beforeId === undefined ? -1 : list.findIndex((it) => it.id === beforeId);
  if (at < 0) return [...list, ...items];
  return [...list.slice(0, at), ...items, ...list.slice(at)];
}

function setAt<T>(list: readonly T[], index: number, value: T): T[] {
  return list.map((it, i) => (i === index ? value : it));
}

/** The folder found under a folder's id, or a message: gone, or in the Dock. */
function editableFolder(found: FoundItem | undefined): EditorFolder | string {
  if (!found || !isFolder(found.item)) return messages.folderGone;
  if (found.location.area === 'dock') return messages.dockFolder;
  return found.item;
}

/** Whether any of the ids names a folder. */
export function anyFolder(index: ItemIndex, ids: readonly string[]): boolean {
  return ids.some((id) => {
    const found = index.get(id);
    return found !== undefined && isFolder(found.item);
  });
}

function isPageIndex(n: number, count: number): boolean {
  return Number.isInteger(n) && n >= 0 && n < count;
}

type Op<T extends EditOperationType> = Extract<EditOperation, { type: T }>;

function move(layout: EditorLayout, op: Op<'move'>, limits: LayoutLimits): EditResult {
  const index = indexItems(layout);
  const problem = selectionProblem(index, op.ids);
  if (problem) return refuse(problem);
  if (!Number.isInteger(op.toPage) || op.toPage < 0 || op.toPage > layout.pages.length) return refuse(messages.noPage);
  const { layout: rest, taken } = take(layout, index, op.ids);
  const pages = op.toPage === rest.pages.length ? [...rest.pages, []] : rest.pages;
  const target = insertBefore(pages[op.toPage]!, taken, op.beforeId);
  return finishEdit({ ...rest, pages: setAt(pages, op.toPage, target) }, limits, layout);
}

function movePage(layout: EditorLayout, op: Op<'movePage'>): EditResult {
  const count = layout.pages.length;
  if (!isPageIndex(op.from, count) || !isPageIndex(op.to, count)) return refuse(messages.noPage);
  if (op.from === op.to) return refuse(messages.pageAlreadyThere);
  const pages = [...layout.pages];
  const [page] = pages.splice(op.from, 1);
  pages.splice(op.to, 0, page!);
  return succeed({ ...layout, pages });
}

function moveToDock(layout: EditorLayout, op: Op<'moveToDock'>, limits: LayoutLimits): EditResult {
  const index = indexItems(layout);
  const problem = selectionProblem(index, op.ids);
  if (problem) return refuse(problem);
  for (const id of op.ids) {
    const found = index.get(id)!;
    if (isFolder(found.item) && found.location.area === 'page') return refuse(messages.folderIntoDock);
  }
  if (
    op.beforeId !== undefined &&
    (op.ids.includes(op.beforeId) || !layout.dock.some((item) => item.id === op.beforeId))
  ) {
    return refuse(messages.dropOnDockIcon);
  }
  const { layout: rest, taken } = take(layout, index, op.ids);
  return finishEdit({ ...rest, dock: insertBefore(rest.dock, taken, op.beforeId) }, limits, layout);
}

function swapWithDock(layout: EditorLayout, op: Op<'swapWithDock'>): EditResult {
  const index = indexItems(layout);
  const problem = selectionProblem(index, [op.id, op.dockId]);
  if (problem) return refuse(problem);
  const dockItem = index.get(op.dockId)!;
  if (dockItem.location.area !== 'dock') return refuse(messages.dropOnDockIconToSwap);
  const pageItem = index.get(op.id)!;
  const at = pageItem.location;
  if (at.area !== 'page' || at.folderId !== undefined || isFolder(pageItem.item)) {
    return refuse(messages.onlyPageIconSwaps);
  }
  return succeed({
    ...layout,
    dock: setAt(layout.dock, dockItem.location.index, pageItem.item),
    pages: setAt(layout.pages, at.page, setAt(layout.pages[at.page]!, at.index, dockItem.item)),
  });
}

/** The checks that moving items into a folder and within a folder share, in their order. */
function folderTargetProblem(index: ItemIndex, ids: readonly string[], folderId: string): string | undefined {
  const problem = selectionProblem(index, ids);
  if (problem) return problem;
  if (ids.includes(folderId)) return messages.folderInsideItself;
  const folder = editableFolder(index.get(folderId));
  if (typeof folder === 'string') return folder;
  if (anyFolder(index, ids)) return messages.foldersInFolders;
  return undefined;
}

function folderAfterTaking(layout: EditorLayout, folderId: string): EditorFolder | undefined {
  const found = findItem(layout, folderId);
  return found && isFolder(found.item) ? found.item : undefined;
}

function moveIntoFolder(layout: EditorLayout, op: Op<'moveIntoFolder'>, limits: LayoutLimits): EditResult {
  const index = indexItems(layout);
  const problem = folderTargetProblem(index, op.ids, op.folderId);
  if (problem) return refuse(problem);
  const { layout: rest, taken } = take(layout, index, op.ids);
  const folder = folderAfterTaking(rest, op.folderId);
  if (!folder) return refuse(messages.folderGone);
  const grown = addToFolderPages(folder, taken as EditorLeaf[], limits);
  if (!grown) return refuse(messages.folderFull(folder.name));
  return finishEdit(replaceTopLevel(rest, op.folderId, grown), limits, layout);
}

function moveInFolder(layout: EditorLayout, op: Op<'moveInFolder'>, limits: LayoutLimits): EditResult {
  const index = indexItems(layout);
  const problem = folderTargetProblem(index, op.ids, op.folderId);
  if (problem) return refuse(problem);
  if (op.beforeId !== undefined && op.ids.includes(op.beforeId)) return refuse(messages.dropOnDifferentIcon);
  const { layout: rest, taken } = take(layout, index, op.ids);
  const folder = folderAfterTaking(rest, op.folderId);
  if (!folder) return refuse(messages.folderNeedsOther);
  const pages = folder.pages.map((page) => [...page]);
  let target: number;
  let at: number | undefined;
  if (op.beforeId !== undefined) {
    target = pages.findIndex((page) => page.some((leaf) => leaf.id === op.beforeId));
    if (target < 0) return refuse(messages.iconLeftFolder);
    at = pages[target]!.findIndex((leaf) => leaf.id === op.beforeId);
  } else {
    const page = Number.isInteger(op.page) ? op.page : 0;
    target = Math.min(Math.max(page, 0), pages.length);
  }
  if (target === pages.length) pages.push([]);
  const leaves = taken as EditorLeaf[];
  const onPage = pages[target]!;
  onPage.splice(at ?? onPage.length, 0, ...leaves);
  if (onPage.length > limits.folderPage) return refuse(messages.folderPageFull(target + 1, limits.folderPage));
  if (pages.length > limits.folderPages) return refuse(messages.folderFull(folder.name));
  return finishEdit(replaceTopLevel(rest, op.folderId, { ...folder, pages }), limits, layout);
}

function createFolder(layout: EditorLayout, op: Op<'createFolder'>, limits: LayoutLimits): EditResult {
  const name = validFolderName(op.name);
  if (name === undefined) return refuse(messages.badFolderName);
  if (op.ids.includes(op.targetId)) return refuse(messages.dropOnDifferentIconForFolder);
  const index = indexItems(layout);
  const problem = selectionProblem(index, [...op.ids, op.targetId]);
  if (problem) return refuse(problem);
  const target = index.get(op.targetId)!;
  if (isFolder(target.item) || anyFolder(index, op.ids)) return refuse(messages.foldersInFolders);
  if (target.location.folderId !== undefined) return refuse(messages.targetInFolder);
  if (target.location.area === 'dock') return refuse(messages.folderInDock);
  const { layout: rest, taken } = take(layout, index, op.ids);
  const members = [target.item as EditorLeaf, ...(taken as EditorLeaf[])];
  if (members.length > limits.folderPage * limits.folderPages) return refuse(messages.tooManyForFolder);
  const pages: EditorLeaf[][] = [];
  for (let i = 0; i < members.length; i += limits.folderPage) pages.push(members.slice(i, i + limits.folderPage));
  const folder: EditorFolder = { id: op.newId, kind: 'folder', name, pages };
  return finishEdit(replaceTopLevel(rest, op.targetId, folder), limits, layout);
}

function renameFolder(layout: EditorLayout, op: Op<'renameFolder'>): EditResult {
  const name = validFolderName(op.name);
  if (name === undefined) return refuse(messages.badFolderName);
  const folder = editableFolder(findItem(layout, op.folderId));
  if (typeof folder === 'string') return refuse(folder);
  return succeed(replaceTopLevel(layout, op.folderId, { ...folder, name }));
}

function removeFromHomeScreen(layout: EditorLayout, op: Op<'removeFromHomeScreen'>, limits: LayoutLimits): EditResult {
  const index = indexItems(layout);
  const problem = selectionProblem(index, op.ids);
  if (problem) return refuse(problem);
  for (const id of op.ids) {
    const found = index.get(id)!;
    if (found.location.area === 'dock') return refuse(messages.removeFromDock);
    if (isFolder(found.item)) return refuse(messages.removeFolder);
    if (found.item.kind === 'webclip') return refuse(messages.removeWebClip);
  }
  const { layout: rest, taken } = take(layout, index, op.ids);
  const removed = [...(layout.removed ?? []), ...(taken as EditorLeaf[])];
  return finishEdit({ ...rest, removed }, limits, layout);
}

function ungroupFolder(layout: EditorLayout, op: Op<'ungroupFolder'>, limits: LayoutLimits): EditResult {
  const found = findItem(layout, op.folderId);
  const folder = editableFolder(found);
  if (typeof folder === 'string') return refuse(folder);
  const { page: p, index } = found!.location;
  const contents = folder.pages.flat();
  const old = layout.pages[p]!;
  const page = [...old.slice(0, index), ...contents, ...old.slice(index + 1)];
  if (spacesUsed(page) > limits.page) return refuse(messages.noRoomToUngroup(p + 1, contents.length));
  return succeed({ ...layout, pages: setAt(layout.pages, p, page) });
}

/** Applies one operation; a refusal carries the message for the owner and changes nothing. */
export function applyEdit(layout: EditorLayout, op: EditOperation, limits: LayoutLimits): EditResult {
  switch (op.type) {
    case 'move':
      return move(layout, op, limits);
    case 'movePage':
      return movePage(layout, op);
    case 'moveToDock':
      return moveToDock(layout, op, limits);
    case 'swapWithDock':
      return swapWithDock(layout, op);
    case 'moveIntoFolder':
      return moveIntoFolder(layout, op, limits);
    case 'moveInFolder':
      return moveInFolder(layout, op, limits);
    case 'createFolder':
      return createFolder(layout, op, limits);
    case 'renameFolder':
      return renameFolder(layout, op);
    case 'removeFromHomeScreen':
      return removeFromHomeScreen(layout, op, limits);
    case 'ungroupFolder':
      return ungroupFolder(layout, op, limits);
  }
}

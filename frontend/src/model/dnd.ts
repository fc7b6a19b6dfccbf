// The rules of drag and drop over the Home Screen: the ids of drag sources and drop targets, which
// target wins under the pointer, where a running drag would land (the hover) and what a drop does.
// Free of the toolkit and of React: the workspace hands in plain values and carries out the answer.

import { anyFolder, messages, type EditOperation } from './edit';
import { allItems, findItem, indexItems, isEditable, isFolder, type EditorLayout, type LayoutLimits } from './layout';

export type DropZone = 'before' | 'after' | 'combine';

/** Where a running drag would land: the drop target under the pointer and the zone on it. */
export interface DropHover {
  readonly overId: string;
  readonly zone: DropZone;
}

export const dragPrefix = 'drag:';
export const itemPrefix = 'item:';
export const pagePrefix = 'page:';
export const folderPrefix = 'folder:';
export const folderPagePrefix = 'fpage:';
/** The Dock strip, a drop target only while the Dock is empty: a drop there appends to the Dock. */
export const dockTargetId = 'dock:';

export const dragSourceId = (id: string) => `${dragPrefix}${id}`;
export const itemTargetId = (id: string) => `${itemPrefix}${id}`;
export const pageTargetId = (index: number) => `${pagePrefix}${index}`;
export const folderTargetId = (folderId: string) => `${folderPrefix}${folderId}`;
export const folderPageTargetId = (folderId: string, page: number) => `${folderPagePrefix}${folderId}:${page}`;

/** A cell beats the folder page or page card around it; a folder page beats its folder section. */
export const dropTargetPriority: readonly string[] = [itemPrefix, folderPagePrefix, folderPrefix, pagePrefix, dockTargetId];

function priorityOf(id: string): number {
  const at = dropTargetPriority.findIndex((prefix) => id.startsWith(prefix));
  return at < 0 ? dropTargetPriority.length : at;
}

/** The targets under the pointer, nearest first, re-ordered stably by the priority of their kind. */
export function prioritizeTargets<T extends { readonly id: string | number }>(nearestFirst: readonly T[]): T[] {
  return nearestFirst
    .map((target, order) => ({ target, order, rank: priorityOf(String(target.id)) }))
    .sort((a, b) => a.rank - b.rank || a.order - b.order)
    .map(({ target }) => target);
}

/** A drop target id split at its first ":" (the rest may hold ":" itself, as new folders' ids do). */
export function splitTargetId(id: string): { prefix: string; rest: string } {
  const at = id.indexOf(':');
  return at < 0 ? { prefix: id, rest: '' } : { prefix: id.slice(0, at + 1), rest: id.slice(at + 1) };
}

/** The folder id and page index of a folder page target's rest ("{folder id}:{page}"). */
export function splitFolderPage(rest: string): { folderId: string; page: number } {
  const at = rest.lastIndexOf(':');
  return { folderId: rest.slice(0, at), page: Number(rest.slice(at + 1)) };
}

/** The items a drag moves: the whole selection when the dragged item is selected, else it alone. */
export function draggedIds(draggedId: string, selection: readonly string[]): string[] {
  return selection.includes(draggedId) ? [...selection] : [draggedId];
}

export interface HoverInput {
  readonly layout: EditorLayout;
  readonly limits: LayoutLimits;
  /** The items being dragged. */
  readonly dragged: readonly string[];
  /** The winning drop target, or none. */
  readonly target?: { readonly id: string; readonly left: number; readonly width: number };
  /** The pointer's horizontal position: where the drag began plus how far it went. */
  readonly pointerX: number;
}

const sides = (x: number): DropZone => (x < 0.5 ? 'before' : 'after');

export function computeHover({ layout, limits, dragged, target, pointerX }: HoverInput): DropHover | undefined {
  if (target === undefined) return undefined;
  const overId = target.id;
  if (!overId.startsWith(itemPrefix)) return { overId, zone: 'combine' };
  const id = overId.slice(itemPrefix.length);
  if (dragged.includes(id)) return undefined;
  const found = findItem(layout, id);
  if (!found) return undefined;
  const x = (pointerX - target.left) / target.width;
  if (found.location.folderId !== undefined) return { overId, zone: sides(x) };
  if (found.location.area === 'dock') {
    // The Dock is searched first, so an id is found in the Dock exactly when the Dock holds it.
    const inDock = new Set(allItems({ dock: layout.dock, pages: [] }).map((item) => item.id));
    const incoming = dragged.filter((d) => !inDock.has(d)).length;
    if (layout.dock.length + incoming <= limits.dock) return { overId, zone: sides(x) };
    if (incoming === 1 && dragged.length === 1) return { overId, zone: 'combine' };
    return undefined;
  }
  if (x < 0.28) return { overId, zone: 'before' };
  if (x > 0.72) return { overId, zone: 'after' };
  return { overId, zone: isEditable(found.item) ? 'combine' : 'before' };
}

/** What a drop does: one edit, a toast, the new-folder dialog, or nothing. */
export type DropEffect =
  | { readonly kind: 'edit'; readonly op: EditOperation }
  | { readonly kind: 'toast'; readonly message: string }
  | { readonly kind: 'newFolder'; readonly targetId: string; readonly ids: readonly string[] }
  | { readonly kind: 'none' };

export const dropMessages = {
  dockFull: (dock: number) =>
    `The Dock is full (${dock} icons). Drag one icon onto a Dock icon to swap, or drag one out first.`,
} as const;

export interface DropInput {
  readonly layout: EditorLayout;
  readonly limits: LayoutLimits;
  /** The items being dragged, in the order they move. */
  readonly dragged: readonly string[];
  readonly hover: DropHover | undefined;
  /** The winning drop target under the pointer at the drop, whatever the hover says. */
  readonly targetId: string | undefined;
}

/** The first item after `id` in the list that is not being dragged, or none. */
function nextUndragged(list: readonly { readonly id: string }[], id: string, dragged: readonly string[]): string | undefined {
  const at = list.findIndex((item) => item.id === id);
  return list.slice(at + 1).find((item) => !dragged.includes(item.id))?.id;
}

const edit = (op: EditOperation): DropEffect => ({ kind: 'edit', op });
const nothing: DropEffect = { kind: 'none' };

export function dropEffect({ layout, limits, dragged, hover, targetId }: DropInput): DropEffect {
  const ids = [...dragged];
  if (hover === undefined) {
    if (targetId?.startsWith(itemPrefix)) {
      const id = targetId.slice(itemPrefix.length);
      const found = findItem(layout, id);
      if (found && found.location.area === 'dock' && found.location.folderId === undefined && !dragged.includes(id)) {
        return { kind: 'toast', message: dropMessages.dockFull(limits.dock) };
      }
    }
    return nothing;
  }
  const { prefix, rest } = splitTargetId(hover.overId);
  switch (prefix) {
    case pagePrefix:
      return edit({ type: 'move', ids, toPage: Number(rest) });
    case folderPrefix:
      return edit({ type: 'moveIntoFolder', ids, folderId: rest });
    case folderPagePrefix: {
      const { folderId, page } = splitFolderPage(rest);
      return edit({ type: 'moveInFolder', ids, folderId, page });
    }
    case dockTargetId:
      return edit({ type: 'moveToDock', ids });
    case itemPrefix:
      break;
    default:
      return nothing;
  }
  const found = findItem(layout, rest);
  if (!found) return nothing;
  const { area, page, folderId, folderPage } = found.location;
  const zone = hover.zone;
  if (folderId !== undefined) {
    const folder = findItem(layout, folderId)!.item;
    const leaves = isFolder(folder) ? (folder.pages[folderPage!] ?? []) : [];
    const beforeId = zone === 'before' ? rest : nextUndragged(leaves, rest, dragged);
    return edit({ type: 'moveInFolder', ids, folderId, page: folderPage!, ...(beforeId !== undefined ? { beforeId } : {}) });
  }
  if (area === 'dock') {
    if (zone === 'combine') return edit({ type: 'swapWithDock', id: ids[0]!, dockId: rest });
    const beforeId = zone === 'before' ? rest : nextUndragged(layout.dock, rest, dragged);
    return edit({ type: 'moveToDock', ids, ...(beforeId !== undefined ? { beforeId } : {}) });
  }
  if (zone === 'combine') {
    if (isFolder(found.item)) return edit({ type: 'moveIntoFolder', ids, folderId: rest });
    if (anyFolder(indexItems(layout), ids)) return { kind: 'toast', message: messages.foldersInFolders };
    return { kind: 'newFolder', targetId: rest, ids };
  }
  const beforeId = zone === 'before' ? rest : nextUndragged(layout.pages[page]!, rest, dragged);
  return edit({ type: 'move', ids, toPage: page, ...(beforeId !== undefined ? { beforeId } : {}) });
}

/** A drag source or drop target in words, for the screen reader's announcements. */
export function describeDragId(layout: EditorLayout, id: string): string {
  const { prefix, rest } = splitTargetId(id);
  const nameOf = (itemId: string) => findItem(layout, itemId)?.item.name ?? 'an item';
  switch (prefix) {
    case dragPrefix:
    case itemPrefix:
      return nameOf(rest);
    case pagePrefix: {
      const n = Number(rest);
      return n === layout.pages.length ? 'a new page' : `page ${n + 1}`;
    }
    case folderPrefix:
      return `folder ${nameOf(rest)}`;
    case folderPagePrefix: {
      const { folderId, page } = splitFolderPage(rest);
      return `page ${page + 1} of folder ${nameOf(folderId)}`;
    }
    case dockTargetId:
      return 'the Dock';
    default:
      return id;
  }
}

// Small builders for editor layouts, and a one-line picture of a layout to compare results with.
import { allItems, isFolder, type EditOperation, type EditorFolder, type EditorItem, type EditorLayout, type EditorLeaf } from '../../src/model';

export const app = (id: string, name = id): EditorLeaf => ({ id, kind: 'app', name, bundleId: `com.example.${id}` });
export const webclip = (id: string): EditorLeaf => ({ id, kind: 'webclip', name: id });
export const unknown = (id: string): EditorLeaf => ({ id, kind: 'unknown', name: id });
export const widget = (id: string, span: [number, number] = [2, 2]): EditorLeaf => ({ id, kind: 'widget', name: id, span });
export const folder = (id: string, name: string, pages: EditorLeaf[][]): EditorFolder => ({
  id,
  kind: 'folder',
  name,
  pages,
});

export const apps = (prefix: string, n: number): EditorLeaf[] =>
  Array.from({ length: n }, (_, i) => app(`${prefix}${i}`));

export function layout(dock: EditorItem[], ...pages: EditorItem[][]): EditorLayout {
  return deepFreeze({ dock, pages });
}

/** Freezes a value through and through, so that a change in place throws. */
export function deepFreeze<T>(value: T): T {
  if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const inner of Object.values(value)) deepFreeze(inner);
  }
  return value;
}

const itemPicture = (item: EditorItem): string =>
  item.kind === 'folder' ? `${item.name}(${item.pages.map((p) => p.map((l) => l.id).join(' ')).join('/')})` : item.id;

/** "D[a b] P[c Games(d e/f)] P[g] R[x]": the Dock, each page, and the removed apps if any. */
export function picture(l: EditorLayout): string {
  const parts = [`D[${l.dock.map(itemPicture).join(' ')}]`, ...l.pages.map((p) => `P[${p.map(itemPicture).join(' ')}]`)];
  if (l.removed !== undefined) parts.push(`R[${l.removed.map((x) => x.id).join(' ')}]`);
  return parts.join(' ');
}

/** A small deterministic generator of numbers from 0 to 1, so that a failure can be replayed. */
export function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

/**
 * A layout drawn at random from a small pool of ids, so that two layouts drawn alike share many
 * items: a Dock (sometimes with a folder), pages (sometimes empty), folders of one to three pages,
 * widgets, web clips, unrecognised items and sometimes removed apps. Unless `unique`, an id may
 * stand more than once (in different lists, or inside folders), also as a folder's and an app's.
 */
export function randomLayout(next: () => number, unique: boolean): EditorLayout {
  const leafIds = Array.from({ length: 40 }, (_, i) => `x${i}`);
  const folderIds = ['F0', 'F1', 'F2', 'F3', 'F4', 'new:0', 'new:1'];
  const used = new Set<string>();
  const draw = (pool: readonly string[]): string => {
    const fresh = unique ? pool.filter((id) => !used.has(id)) : pool;
    const id = fresh.length > 0 ? fresh[Math.floor(next() * fresh.length)]! : `extra${used.size}`;
    used.add(id);
    return id;
  };
  const count = (most: number) => Math.floor(next() * (most + 1));
  const leaf = (): EditorLeaf => {
    const id = draw(next() < 0.1 && !unique ? folderIds : leafIds);
    const roll = next();
    if (roll < 0.08) return widget(id);
    if (roll < 0.14) return webclip(id);
    if (roll < 0.18) return unknown(id);
    return app(id, next() < 0.2 ? `${id} renamed` : id);
  };
  const item = (): EditorItem => {
    if (next() >= 0.2) return leaf();
    const pages = Array.from({ length: 1 + count(2) }, () => Array.from({ length: 1 + count(3) }, leaf));
    return folder(draw(next() < 0.1 && !unique ? leafIds : folderIds), next() < 0.5 ? 'Games' : 'Play', pages);
  };
  // An id stands at most once at the top of one list, as the order tests of the change list expect.
  const list = (length: number) => {
    const items = Array.from({ length }, item);
    return items.filter((it, i) => items.findIndex((other) => other.id === it.id) === i);
  };
  const dock = list(count(4));
  const pages = Array.from({ length: 1 + count(4) }, () => list(next() < 0.15 ? 0 : 1 + count(6)));
  if (next() < 0.5) return deepFreeze({ dock, pages });
  return deepFreeze({ dock, pages, removed: Array.from({ length: count(3) }, () => app(draw(leafIds))) });
}

/**
 * One edit operation of any type drawn at random for the layout: ids of its items (now and then
 * one it does not hold), folders where one is wanted (any item when it has none), and page
 * indices from one below the first page to one past the last.
 */
export function randomOperation(next: () => number, l: EditorLayout, newId: string): EditOperation {
  const pick = <T,>(list: readonly T[]): T => list[Math.floor(next() * list.length)]!;
  const ids = allItems(l).map((item) => item.id);
  const folders = allItems(l).filter(isFolder).map((f) => f.id);
  const some = () => Array.from({ length: 1 + Math.floor(next() * 3) }, () => (next() < 0.05 ? 'gone' : pick(ids)));
  const page = () => Math.floor(next() * (l.pages.length + 2)) - 1;
  const ops: EditOperation[] = [
    { type: 'move', ids: some(), toPage: page(), ...(next() < 0.5 ? { beforeId: pick(ids) } : {}) },
    { type: 'movePage', from: page(), to: page() },
    { type: 'moveToDock', ids: some(), ...(next() < 0.5 ? { beforeId: pick(ids) } : {}) },
    { type: 'swapWithDock', id: pick(ids), dockId: pick(ids) },
    { type: 'moveIntoFolder', ids: some(), folderId: pick(folders.length ? folders : ids) },
    { type: 'moveInFolder', ids: some(), folderId: pick(folders.length ? folders : ids), page: page(), ...(next() < 0.5 ? { beforeId: pick(ids) } : {}) },
    { type: 'createFolder', ids: some(), targetId: pick(ids), name: 'New', newId },
    { type: 'renameFolder', folderId: pick(folders.length ? folders : ids), name: 'Renamed' },
    { type: 'removeFromHomeScreen', ids: some() },
    { type: 'ungroupFolder', folderId: pick(folders.length ? folders : ids) },
  ];
  return pick(ops);
}

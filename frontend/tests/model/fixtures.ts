// Small builders for editor layouts, and a one-line picture of a layout to compare results with.
import type { EditorFolder, EditorItem, EditorLayout, EditorLeaf } from '../../src/model';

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

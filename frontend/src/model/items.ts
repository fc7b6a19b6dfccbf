// How an item presents itself wherever the editor shows one: the hue of its placeholder, its
// initials, the size word of a widget and the accessible label of its cell.

import { isFolder, type EditorFolder, type EditorItem } from './layout';

/** "1 app", "2 apps": the count and the word, with a plural s unless the count is 1. */
export function counted(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

/** A hue from 0 to 359 drawn from the text's UTF-16 code units. */
export function nameHue(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (h * 31 + text.charCodeAt(i)) % 360;
  return h;
}

/** One or two upper-case characters from the first two words of a name, or "?". */
export function initials(name: string): string {
  const words = name
    .replace(/[^\p{L}\p{N} ]/gu, ' ')
    .trim()
    .split(/\s+/)
    .filter((word) => word !== '');
  if (words.length === 0) return '?';
  const first = (word: string) => String.fromCodePoint(word.codePointAt(0)!);
  return (first(words[0]!) + (words.length > 1 ? first(words[1]!) : '')).toUpperCase();
}

export const widgetSizeNames: Readonly<Record<string, string>> = {
  '2x2': 'small',
  '4x2': 'medium',
  '4x4': 'large',
};

/** The size word of a widget's span; no span counts as 4 × 4, a span not in the table as large. */
export function widgetSizeName(span: readonly [number, number] | undefined): string {
  const [w, h] = span ?? [4, 4];
  return widgetSizeNames[`${w}x${h}`] ?? 'large';
}

export function folderItemCount(folder: EditorFolder): number {
  return folder.pages.reduce((n, page) => n + page.length, 0);
}

export function itemAriaLabel(item: EditorItem): string {
  if (isFolder(item)) return `Folder ${item.name}, ${counted(folderItemCount(item), 'item')}`;
  switch (item.kind) {
    case 'webclip':
      return `${item.name} (web shortcut)`;
    case 'widget':
      return `${item.name}. Widgets stay where they are; moving them isn't supported yet.`;
    case 'unknown':
      return `${item.name}. This item will be preserved. Editing it is not supported.`;
    default:
      return item.name;
  }
}

/**
 * An ISO time as the owner's locale writes it: the date and time, or only the time of day; none
 * when the text is no time.
 */
export function localTime(iso: string | null | undefined, form: 'dateTime' | 'time' = 'dateTime'): string | undefined {
  if (typeof iso !== 'string') return undefined;
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return undefined;
  return form === 'time' ? when.toLocaleTimeString() : when.toLocaleString();
}

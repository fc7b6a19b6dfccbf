// The review dialog's words: the labels of the report's kinds, the line of each change-list entry,
// the lines of position differences, and the texts of failures.
import type { BackendError } from '../backend/call';
import { failureMessage } from '../backend/failure';
import type { PositionDiff } from '../backend/replies';
import { counted, type LayoutChange } from '../model';

/** A failed preview with one of these codes may be asked for again. */
export const retryableCodes: readonly string[] = ['DISCONNECTED', 'DEVICE_LOCKED', 'TIMEOUT', 'BUSY', 'APPLE_SERVICE_UNAVAILABLE'];

export const changeKindLabels: Readonly<Record<string, string>> = {
  moveWithinPage: 'Rearrange icons within a page',
  moveWithinDock: 'Rearrange icons in the Dock',
  moveWithinFolder: 'Rearrange icons inside folders',
  moveIntoDock: 'Move icons into the Dock',
  moveOutOfDock: 'Move icons out of the Dock',
  moveAcrossPages: 'Move icons between pages',
  createFolder: 'Create folders',
  renameFolder: 'Rename folders',
  moveIntoFolder: 'Move icons into folders',
  moveOutOfFolder: 'Move icons out of folders',
  removeEmptiedFolder: 'Remove emptied folders',
  multiPageFolder: 'Change folders with more than one page',
  removeFromHomeScreen: 'Remove apps from the Home Screen (they stay installed)',
  returnToHomeScreen: 'Put apps back on the Home Screen from the App Library',
  leaveOutGone: 'Leave out apps and shortcuts that are no longer on your iPhone',
  keepNewAtEnd: 'Keep apps, web shortcuts and widgets added since this snapshot, after your last page',
  replaceWebClip: 'Put re-added shortcuts and widgets where the old ones were',
  newAppsToLibrary: "Send new apps that don't fit on the Home Screen to the App Library",
  addPage: 'Add Home Screen pages',
  removePage: 'Remove emptied Home Screen pages',
  reorderPages: 'Reorder Home Screen pages',
  moveFolderAcrossPages: 'Move folders between pages',
};

/** The label of a kind of the report; a kind without one is shown by its key. */
export function kindLabel(kind: string): string {
  return Object.hasOwn(changeKindLabels, kind) ? changeKindLabels[kind]! : kind;
}

const quoted = (name: string) => `"${name}"`;

/** The line shown for one entry of the change list. */
export function changeText(change: LayoutChange): string {
  switch (change.kind) {
    case 'moved':
      return `${change.name}: ${change.from} → ${change.to}`;
    case 'reordered':
      return `Page ${change.page + 1}: icons reordered`;
    case 'dockReordered':
      return 'Dock: icons reordered';
    case 'folderReordered':
      return `Folder ${quoted(change.name)}: icons rearranged`;
    case 'folderCreated':
      return `New folder ${quoted(change.name)} with ${counted(change.count, 'item')}`;
    case 'folderRenamed':
      return `Folder ${quoted(change.from)} renamed to ${quoted(change.to)}`;
    case 'folderRemoved':
      return `Folder ${quoted(change.name)} removed (no apps are deleted)`;
    case 'removedFromHomeScreen':
      return `${change.name}: removed from ${change.from} — stays in the App Library`;
    case 'pageAdded':
      return `New page ${change.page + 1}`;
    case 'pageRemoved':
      return `Page ${change.page + 1} removed (no apps are deleted)`;
    case 'pagesReordered':
      return 'Pages reordered';
  }
}

const place = (diff: PositionDiff) => (diff.container === 0 ? 'Dock' : `Page ${diff.container}`);
const folderMark = '[folder] ';

/** A line of the restore's position details: what stands at a position now and after the restore. */
export function positionText(diff: PositionDiff): string {
  const head = `${place(diff)}, position ${diff.index + 1}: `;
  const { before, after } = diff;
  if (before && before === after && before.startsWith(folderMark)) {
    return `${head}folder ${quoted(before.slice(folderMark.length))} rearranged inside`;
  }
  return `${head}${before ?? 'empty'} → ${after ?? 'empty'}`;
}

/** A line of a write's difference: what the target holds at a position and what the phone shows. */
export function differenceText(diff: PositionDiff): string {
  return `${place(diff)} position ${diff.index + 1}: expected ${diff.before ?? 'nothing'}, found ${diff.after ?? 'nothing'}`;
}

/**
 * The alert of a failed preview or commit. Only a refusal because the phone's layout changed
 * since the preview gets the dialog's own words; every other conflict (another device, a full
 * Home Screen, a target that differs) is shown as the back end words it, since refreshing does
 * not cure it.
 */
export function errorText(error: BackendError, during: 'prepare' | 'commit'): string {
  if (error.code === 'CONFLICT' && failureMessage(error, '').startsWith('Phone layout changed')) {
    return 'Your iPhone layout changed. Refresh and review your draft before applying.';
  }
  if (during === 'prepare' && error.code === 'DISCONNECTED') {
    return "Your iPhone isn't connected. Plug it back in, unlock it, then click Try again. Nothing was changed on the iPhone.";
  }
  return failureMessage(error, 'Something went wrong.');
}

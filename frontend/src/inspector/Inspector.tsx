// The right-hand panel: explains the selection and offers what needs no dragging (moving to a page
// or into a folder, making a folder, taking apps off the Home Screen, checking apps for deletion)
// and, for a folder on a page, its name, pages and ungrouping. Every action is a call into the
// workspace, which applies the edit.
import { memo, useMemo, type ChangeEvent } from 'react';
import {
  counted,
  findItem,
  folderItemCount,
  inspectorView,
  isFolder,
  placeName,
  type DropHover,
  type EditorItem,
  type EditorLayout,
  type FoundItem,
} from '../model';
import { currentPlatform } from '../platform';
import type { IconMap } from '../canvas/ItemTile';
import { FolderEditor } from './FolderEditor';
import './inspector.css';

export interface InspectorProps {
  readonly layout: EditorLayout;
  readonly icons: IconMap;
  readonly selection: readonly string[];
  readonly inspectedId?: string;
  readonly draggingIds: ReadonlySet<string>;
  readonly hover?: DropHover;
  readonly deletable: ReadonlySet<string>;
  readonly deleteSet: ReadonlySet<string>;
  readonly onSelect: (id: string, additive: boolean) => void;
  readonly onInspect: (id: string) => void;
  readonly onRename: (folderId: string, name: string) => void;
  readonly onMoveToPage: (ids: readonly string[], page: number) => void;
  readonly onMoveToFolder: (ids: readonly string[], folderId: string) => void;
  readonly onRemove: (ids: readonly string[]) => void;
  readonly onCreateFolder: (ids: readonly string[]) => void;
  readonly onUngroup: (folderId: string) => void;
  readonly onToggleDelete: (bundleId: string) => void;
}

function kindWord(item: EditorItem): string {
  if (isFolder(item)) return `Folder · ${counted(folderItemCount(item), 'item')}`;
  if (item.kind === 'webclip') return 'Web shortcut';
  if (item.kind === 'app') return 'App';
  return 'Preserved item';
}

function Guide() {
  const { shortcutKey } = currentPlatform();
  return (
    <div className="block">
      <p>{`Select an icon or folder. ${shortcutKey}-click to select several, then drag them together.`}</p>
      <h3>Making folders</h3>
      <ul className="guide">
        <li>Drag one icon onto the middle of another, then name the folder.</li>
        <li>
          {`Or select icons (${shortcutKey}-click for several) and click `}
          <b>New folder…</b> here.
        </li>
        <li>Drop more icons onto a folder to add them.</li>
      </ul>
    </div>
  );
}

interface DetailsProps {
  readonly found: FoundItem;
  readonly layout: EditorLayout;
  readonly props: InspectorProps & { readonly selectedSet: ReadonlySet<string> };
}

function Details({ found, layout, props }: DetailsProps) {
  const { item, location } = found;
  const folder = location.folderId !== undefined ? findItem(layout, location.folderId)?.item : undefined;
  const place = placeName(location);
  const bundleId = isFolder(item) ? undefined : item.bundleId;
  return (
    <div className="block">
      <h2>{item.name}</h2>
      <p className="muted">
        {`${kindWord(item)} · ${place}`}
        {folder ? ` · in ${folder.name}` : ''}
      </p>
      {folder && (
        <button type="button" className="link" onClick={() => props.onInspect(folder.id)}>
          {`‹ Open folder “${folder.name}”`}
        </button>
      )}
      {bundleId !== undefined && bundleId !== '' && (
        <details className="details">
          <summary>Details</summary>
          <code className="bundle-id">{bundleId}</code>
        </details>
      )}
      {item.kind === 'webclip' && (
        <div className="note">
          <p>
            This is a web shortcut: a website added from Safari with <b>Share › Add to Home Screen</b>, not an app from
            the App Store. Web shortcuts don't go to the App Library, and iOS puts them back when they're removed from a
            computer, so there's no Remove or Delete option here. You can move it or put it in a folder.
          </p>
          <p>
            To delete it, do it on your iPhone: touch and hold the icon, then tap <b>Delete Bookmark</b>.
          </p>
        </div>
      )}
      {(item.kind === 'widget' || item.kind === 'unknown') && (
        <div className="note">This item will be preserved. Editing it is not supported.</div>
      )}
      {location.area === 'dock' && (
        <div className="note">
          Drag Dock icons left or right to reorder, or onto a page to take them out of the Dock. When the Dock is full, drop
          a page icon onto a Dock icon to swap them.
        </div>
      )}
      {isFolder(item) && location.area === 'page' && (
        <FolderEditor
          folder={item}
          page={location.page}
          icons={props.icons}
          selection={props.selectedSet}
          draggingIds={props.draggingIds}
          {...(props.hover ? { hover: props.hover } : {})}
          onSelect={props.onSelect}
          onRename={props.onRename}
          onUngroup={props.onUngroup}
        />
      )}
    </div>
  );
}

/** A drop-down list that acts on its choice and goes back to its first entry. */
function ChooseList({
  label,
  first,
  options,
  onChoose,
}: {
  label: string;
  first: string;
  options: readonly { value: string; text: string }[];
  onChoose: (value: string) => void;
}) {
  return (
    <select
      className="input"
      aria-label={label}
      value=""
      onChange={(e: ChangeEvent<HTMLSelectElement>) => {
        const value = e.target.value;
        e.target.value = '';
        if (value !== '') onChoose(value);
      }}
    >
      <option value="" disabled>
        {first}
      </option>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.text}
        </option>
      ))}
    </select>
  );
}

export const Inspector = memo(function Inspector(props: InspectorProps) {
  const { layout, selection, inspectedId, deletable, deleteSet } = props;
  const view = useMemo(
    () => inspectorView(layout, selection, inspectedId, deletable),
    [layout, selection, inspectedId, deletable],
  );
  const { inspected, inspectedFolder, movable, removable, deletableApps, folderSelection, folderCandidates } = view;
  const pageCount = layout.pages.length;
  const movableSet = new Set(movable);
  const selectedSet = useMemo(() => new Set(selection), [selection]);

  return (
    <aside className="inspector" aria-label="Inspector">
      {inspected === undefined && selection.length === 0 && <Guide />}
      {selection.length > 1 && inspectedFolder === undefined && (
        <div className="block">
          <h2>{`${selection.length} items selected`}</h2>
          <p className="muted">Dragging any selected icon moves them all, in their current order.</p>
        </div>
      )}
      {inspected !== undefined && (selection.length <= 1 || inspectedFolder !== undefined) && (
        <Details found={inspected} layout={layout} props={{ ...props, selectedSet }} />
      )}
      {folderSelection.length > 0 && (
        <div className="block">
          <h3>
            {folderSelection.length === 1
              ? `Selected: ${findItem(layout, folderSelection[0]!)?.item.name ?? ''}`
              : `${folderSelection.length} selected in this folder`}
          </h3>
        </div>
      )}
      {movable.length > 0 && (
        <div className="block move-block">
          <h3>{movable.length === 1 ? 'Move to' : `Move ${movable.length} items`}</h3>
          <ChooseList
            label="Move to page"
            first="Move to page…"
            options={[
              ...layout.pages.map((_, i) => ({ value: String(i), text: `Page ${i + 1}` })),
              { value: String(pageCount), text: `New page (${pageCount + 1})` },
            ]}
            onChoose={(value) => props.onMoveToPage(movable, Number(value))}
          />
          <ChooseList
            label="Move into folder"
            first="Move into folder…"
            options={view.folders.filter((f) => !movableSet.has(f.id)).map((f) => ({ value: f.id, text: f.name }))}
            onChoose={(folderId) => props.onMoveToFolder(movable, folderId)}
          />
          {folderCandidates.length > 0 && folderCandidates.length === movable.length && (
            <button type="button" className="btn wide" onClick={() => props.onCreateFolder(folderCandidates)}>
              {folderCandidates.length === 1 ? 'New folder…' : `New folder with ${folderCandidates.length} items…`}
            </button>
          )}
        </div>
      )}
      {removable.length > 0 && (
        <div className="block">
          <button type="button" className="btn danger wide" title="Delete key" onClick={() => props.onRemove(removable)}>
            {removable.length === 1 ? 'Remove app from Home Screen' : `Remove ${removable.length} apps from Home Screen`}
          </button>
          <p className="small">
            {removable.length === 1 ? 'It stays installed in the App Library.' : 'They stay installed in the App Library.'}
          </p>
        </div>
      )}
      {deletableApps.length > 0 && (
        <div className="block">
          {deletableApps.map((a) => (
            <label key={a.id} className="check delete-check">
              <input
                type="checkbox"
                checked={deleteSet.has(a.bundleId)}
                onChange={() => props.onToggleDelete(a.bundleId)}
              />
              <span>{deletableApps.length === 1 ? 'Select this app for deletion' : `Select ${a.name} for deletion`}</span>
            </label>
          ))}
          <p className="small">
            Checked apps are deleted from the iPhone with <b>Delete…</b> at the top of the Apps list, after a warning.
          </p>
        </div>
      )}
    </aside>
  );
});

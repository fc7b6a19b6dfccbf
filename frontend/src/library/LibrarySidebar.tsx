// The left-hand panel: the apps (installed and on the Home Screen, searchable, with the check
// boxes that choose apps for deletion), the folders, and the phone's snapshots.
import { memo, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import type { AppRow, SnapshotEntry } from '../backend/call';
import {
  appRows,
  counted,
  folderItemCount,
  folderRows,
  listedSnapshots,
  localTime,
  locationText,
  snapshotTitle,
  type AppListRow,
  type EditorLayout,
  type EditorLeaf,
} from '../model';
import { ItemTile, type IconMap } from '../canvas/ItemTile';
import './library.css';

export type LibraryTab = 'apps' | 'folders' | 'snapshots';

const tabs: readonly { key: LibraryTab; label: string }[] = [
  { key: 'apps', label: 'Apps' },
  { key: 'folders', label: 'Folders' },
  { key: 'snapshots', label: 'Snapshots' },
];

export interface LibrarySidebarProps {
  readonly layout: EditorLayout;
  readonly icons: IconMap;
  readonly selection: readonly string[];
  readonly snapshots?: readonly SnapshotEntry[] | null;
  readonly installed?: readonly AppRow[] | null;
  readonly demo: boolean;
  readonly deleteSet: ReadonlySet<string>;
  readonly onToggleDelete: (bundleId: string) => void;
  readonly onClearDelete: () => void;
  readonly onDelete: () => void;
  readonly onSelect: (id: string, additive: boolean) => void;
  readonly onReveal: (id: string) => void;
  readonly onRestore: (entry: SnapshotEntry) => void;
  readonly onRenameFolder: (folderId: string, name: string) => void;
}

function rowLeaf(row: AppListRow): EditorLeaf {
  return row.leaf ?? { id: row.key, kind: 'app', name: row.name, ...(row.bundleId !== undefined ? { bundleId: row.bundleId } : {}) };
}

function AppsTab(props: LibrarySidebarProps & { readonly search: string; readonly setSearch: (s: string) => void }) {
  const { layout, installed, demo, search, setSearch, deleteSet, selection, icons } = props;
  const rows = useMemo(() => appRows(layout, installed, demo, search), [layout, installed, demo, search]);
  const checked = deleteSet.size;
  const selected = new Set(selection);
  return (
    <>
      <input
        className="input lib-search"
        type="search"
        placeholder="Search apps"
        aria-label="Search apps"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <div className="lib-actions" aria-live="polite">
        {checked > 0 ? (
          <>
            <span>{`${checked} checked`}</span>
            <button type="button" className="link" onClick={props.onClearDelete}>
              Clear
            </button>
            <button type="button" className="btn danger" onClick={props.onDelete}>
              {`Delete ${counted(checked, 'app')}…`}
            </button>
          </>
        ) : (
          <span>Check apps to delete them from your iPhone.</span>
        )}
      </div>
      <ul className="lib-list" role="listbox" aria-multiselectable="true" aria-label="Apps">
        {rows.length === 0 && (
          <li role="presentation">
            <h3 className="lib-heading">No matches</h3>
          </li>
        )}
        {rows.map((row) => {
          const meta = [
            row.system ? 'Apple' : undefined,
            row.offloaded ? 'Offloaded' : undefined,
            row.leaf?.kind === 'webclip' ? 'Web shortcut' : undefined,
            row.location,
          ].filter((part) => part !== undefined && part !== '');
          const live = row.liveId;
          return (
            <li key={row.key} role="presentation" className="lib-row" data-layout-id={row.leaf?.id}>
              {row.deletable && row.bundleId !== undefined ? (
                <input
                  type="checkbox"
                  className="lib-check"
                  aria-label={`Delete ${row.name}`}
                  checked={deleteSet.has(row.bundleId)}
                  onChange={() => props.onToggleDelete(row.bundleId!)}
                />
              ) : (
                <span className="lib-check" {...(row.system ? { title: "Apple system app — can't be deleted here" } : {})} />
              )}
              <button
                type="button"
                role="option"
                aria-selected={live !== undefined && selected.has(live)}
                className="lib-option"
                onClick={(e: MouseEvent) => {
                  if (live === undefined) return;
                  props.onSelect(live, e.ctrlKey || e.metaKey);
                  props.onReveal(live);
                }}
              >
                <ItemTile item={rowLeaf(row)} icons={icons} size={22} />
                <span className="lib-text">
                  <span className="lib-name">{row.name}</span>
                  <span className="lib-meta" {...(row.offloaded ? { title: offloadedHelp } : {})}>
                    {meta.join(' · ')}
                  </span>
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </>
  );
}

const offloadedHelp =
  'Offloaded: the app was removed to save space but its data was kept. It reinstalls when you tap it.';

function FoldersTab({ layout, icons, selection, onSelect, onReveal, onRenameFolder }: LibrarySidebarProps) {
  const folders = useMemo(() => folderRows(layout), [layout]);
  return (
    <ul className="lib-list" role="listbox" aria-label="Folders">
      {folders.length === 0 && (
        <li role="presentation">
          <h3 className="lib-heading">No folders yet</h3>
        </li>
      )}
      {folders.map((folder) => (
        <li key={folder.id} role="presentation" className="lib-row">
          <button
            type="button"
            role="option"
            aria-selected={selection.includes(folder.id)}
            className="lib-option"
            onClick={() => {
              onSelect(folder.id, false);
              onReveal(folder.id);
            }}
          >
            <ItemTile item={folder} icons={icons} size={22} />
            <span className="lib-text">
              <span className="lib-name">{folder.name}</span>
              <span className="lib-meta">{`${folderItemCount(folder)} · ${locationText(layout, folder.id)}`}</span>
            </span>
          </button>
          <button
            type="button"
            className="link lib-rename"
            aria-label={`Rename ${folder.name}`}
            title="Rename folder"
            onClick={() => onRenameFolder(folder.id, folder.name)}
          >
            Rename
          </button>
        </li>
      ))}
    </ul>
  );
}

function SnapshotsTab({ snapshots, onRestore }: LibrarySidebarProps) {
  if (snapshots === null || snapshots === undefined) {
    return <h3 className="lib-heading">Snapshots are saved when you connect an iPhone.</h3>;
  }
  return (
    <ul className="lib-list snapshot-list">
      {listedSnapshots(snapshots).map((entry) => {
        const device = entry.device as { ProductVersion?: unknown } | null | undefined;
        const version = typeof device?.ProductVersion === 'string' ? device.ProductVersion : '?';
        return (
          <li key={entry.snapshotDir} className="snapshot-row">
            <b>{snapshotTitle(entry)}</b>
            <span className="lib-meta">{`${localTime(entry.observedAt) ?? 'Unknown time'} · iOS ${version}`}</span>
            <button type="button" className="btn" onClick={() => onRestore(entry)}>
              Restore this layout…
            </button>
          </li>
        );
      })}
    </ul>
  );
}

export const LibrarySidebar = memo(function LibrarySidebar(props: LibrarySidebarProps) {
  const [tab, setTab] = useState<LibraryTab>('apps');
  const [search, setSearch] = useState('');
  const list = useRef<HTMLDivElement>(null);
  const only = props.selection.length === 1 ? props.selection[0] : undefined;

  // Keep the one selected item's row in view while the Apps list shows.
  useEffect(() => {
    if (tab !== 'apps' || only === undefined) return;
    const row = list.current?.querySelector(`[data-layout-id="${CSS.escape(only)}"]`);
    row?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest' });
  }, [tab, only]);

  return (
    <aside className="library" aria-label="Library">
      <div className="lib-tabs" role="tablist">
        {tabs.map((t) => (
          <button
            key={t.key}
            type="button"
            role="tab"
            aria-selected={tab === t.key}
            className={tab === t.key ? 'lib-tab open' : 'lib-tab'}
            onClick={() => setTab(t.key)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div className="lib-body" ref={list} role="tabpanel">
        {tab === 'apps' && <AppsTab {...props} search={search} setSearch={setSearch} />}
        {tab === 'folders' && <FoldersTab {...props} />}
        {tab === 'snapshots' && <SnapshotsTab {...props} />}
      </div>
    </aside>
  );
});

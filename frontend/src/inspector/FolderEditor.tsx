// A folder on a page, opened in the inspector: its name field, its pages as drop targets holding
// their icons, and the ungroup button.
import { useEffect, useState } from 'react';
import { useDroppable } from '@dnd-kit/core';
import { folderPageTargetId, folderTargetId, type DropHover, type EditorFolder } from '../model';
import { cells } from '../canvas/PagesAndDock';
import type { IconMap } from '../canvas/ItemTile';

export interface FolderPagesProps {
  readonly icons: IconMap;
  readonly selection: ReadonlySet<string>;
  readonly draggingIds: ReadonlySet<string>;
  readonly hover?: DropHover;
  readonly onSelect: (id: string, additive: boolean) => void;
}

interface FolderPageViewProps extends FolderPagesProps {
  readonly folder: EditorFolder;
  readonly index: number;
  /** The whole folder section is hovered. */
  readonly over: boolean;
}

export function FolderPageView(props: FolderPageViewProps) {
  const { folder, index, over, hover } = props;
  const targetId = folderPageTargetId(folder.id, index);
  const { setNodeRef } = useDroppable({ id: targetId });
  const target = over || hover?.overId === targetId;
  return (
    <div ref={setNodeRef} aria-label={`${folder.name} page ${index + 1}`} className={target ? 'phone-box folder-page over' : 'phone-box folder-page'}>
      {cells(folder.pages[index] ?? [], props)}
    </div>
  );
}

export interface FolderEditorProps extends FolderPagesProps {
  readonly folder: EditorFolder;
  /** The page that holds the folder, from 0. */
  readonly page: number;
  readonly onRename: (folderId: string, name: string) => void;
  readonly onUngroup: (folderId: string) => void;
}

export function FolderEditor(props: FolderEditorProps) {
  const { folder, page, hover, onRename, onUngroup } = props;
  const [name, setName] = useState(folder.name);
  useEffect(() => setName(folder.name), [folder.id, folder.name]);
  const sectionId = folderTargetId(folder.id);
  const { setNodeRef } = useDroppable({ id: sectionId });
  const over = hover?.overId === sectionId;

  function commit() {
    const trimmed = name.trim();
    if (trimmed !== '' && trimmed !== folder.name) onRename(folder.id, name);
    else setName(folder.name);
  }

  return (
    <div className="folder-editor">
      <label className="field">
        <span>Folder name</span>
        <input
          className="input"
          type="text"
          maxLength={40}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              e.currentTarget.blur();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              setName(folder.name);
            }
          }}
        />
      </label>
      <section ref={setNodeRef} className="folder-section" aria-label={`Folder ${folder.name}`}>
        <p className="muted">
          Drag icons to rearrange them or move them between folder pages. Drag one out onto any page, or drop icons here
          to add them.
        </p>
        {folder.pages.map((_, index) => (
          <FolderPageView key={index} {...props} index={index} over={over} />
        ))}
      </section>
      <button type="button" className="btn wide" onClick={() => onUngroup(folder.id)}>
        Ungroup folder
      </button>
      <p className="muted">
        {`Puts these apps on page ${page + 1} where the folder is. A folder also disappears by itself once it's empty.`}
      </p>
    </div>
  );
}

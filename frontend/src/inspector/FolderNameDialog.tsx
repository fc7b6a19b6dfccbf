// The modal dialog that names a folder: for a new folder and for a rename.
import { useEffect, useId, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { validFolderName } from '../model';

export interface FolderNameDialogProps {
  readonly initial: string;
  readonly title?: string;
  readonly confirmLabel?: string;
  readonly onCancel: () => void;
  readonly onConfirm: (name: string) => void;
}

export function FolderNameDialog({
  initial,
  title = 'New folder',
  confirmLabel = 'Create folder',
  onCancel,
  onConfirm,
}: FolderNameDialogProps) {
  const [name, setName] = useState(initial);
  const field = useRef<HTMLInputElement>(null);
  const headingId = useId();
  const valid = validFolderName(name);

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  function submit(e: FormEvent) {
    e.preventDefault();
    if (valid !== undefined) onConfirm(valid);
  }

  function onKeyDown(e: KeyboardEvent) {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    onCancel();
  }

  return (
    <div className="overlay" onKeyDown={onKeyDown}>
      <form className="dialog name-dialog" role="dialog" aria-modal="true" aria-labelledby={headingId} onSubmit={submit}>
        <h2 id={headingId}>{title}</h2>
        <label className="field">
          <span>Folder name</span>
          <input
            ref={field}
            className="input"
            type="text"
            maxLength={40}
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        <div className="actions">
          <button type="button" className="btn" onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={valid === undefined}>
            {confirmLabel}
          </button>
        </div>
      </form>
    </div>
  );
}

// The modal dialog that names a folder: for a new folder and for a rename. Its frame listens for
// Escape on the whole document, so a click that takes the focus out of the field (on the heading,
// on the overlay) does not leave the dialog without a way out.
import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { DialogFrame } from '../dialog/DialogFrame';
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

  return (
    <DialogFrame role="dialog" labelledBy={headingId} className="name-dialog" onEscape={onCancel}>
      <form onSubmit={submit}>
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
    </DialogFrame>
  );
}

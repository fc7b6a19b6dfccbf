// Stands in front of a deletion while the draft holds changes that are not on the phone: apps are
// deleted from what the phone shows now, so the owner first applies the draft or throws it away.
import { DialogFrame } from '../dialog/DialogFrame';
import { counted } from '../dialog/lists';
import './delete.css';

export interface DraftFirstDialogProps {
  /** The number of draft changes. */
  readonly changeCount: number;
  /** The number of apps checked for deletion. */
  readonly appCount: number;
  readonly onApplyFirst: () => void;
  readonly onDiscard: () => void;
  readonly onCancel: () => void;
}

export function DraftFirstDialog({ changeCount, appCount, onApplyFirst, onDiscard, onCancel }: DraftFirstDialogProps) {
  const changes = counted(changeCount, 'layout change');
  const apps = counted(appCount, 'app');
  return (
    <DialogFrame role="alertdialog" labelledBy="draft-first-title" describedBy="draft-first-body" onEscape={onCancel} className="narrow">
      <h2 id="draft-first-title">First, save your layout changes?</h2>
      <p id="draft-first-body">
        You have {changes} that aren't on your iPhone yet. Apps are deleted from what's on the phone now, so your changes
        need to be applied or discarded first.
      </p>
      <div className="choice-list">
        <button className="choice" type="button" autoFocus onClick={onApplyFirst}>
          <strong>Apply changes, then delete</strong>
          <span>
            Review and apply your {changes}. When that's done, you'll confirm deleting {apps}.
          </span>
        </button>
        <button className="choice" type="button" onClick={onDiscard}>
          <strong>Discard changes and delete</strong>
          <span>
            Throw away your {changes} and go straight to deleting {apps}.
          </span>
        </button>
      </div>
      <div className="actions">
        <button className="btn" type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </DialogFrame>
  );
}

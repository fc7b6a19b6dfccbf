// The button row and the Escape rule of a dialog that runs a backend exchange: after a finished
// exchange only Close, which hands the result back; before it Cancel (unusable while the
// exchange's call runs) and the dialog's own primary button. Escape leaves the dialog in every
// state but a running call, and after a finished exchange acts as Close, so that the opener
// always learns that the phone was changed.
import type { ReactNode } from 'react';

export interface ExchangeActionsProps<R> {
  /** The result of the finished exchange, or none before it. */
  readonly result: R | undefined;
  /** The exchange's call runs. */
  readonly busy: boolean;
  /** Cancel takes the focus when the dialog opens. */
  readonly focusCancel?: boolean;
  readonly onClose: (result?: R) => void;
  /** The primary button shown beside Cancel before the exchange finished. */
  readonly children?: ReactNode;
}

export function ExchangeActions<R>({ result, busy, focusCancel = false, onClose, children }: ExchangeActionsProps<R>) {
  return (
    <div className="actions">
      {result !== undefined ? (
        <button key="close" className="btn primary" type="button" autoFocus onClick={() => onClose(result)}>
          Close
        </button>
      ) : (
        <>
          <button key="cancel" className="btn" type="button" autoFocus={focusCancel} disabled={busy} onClick={() => onClose()}>
            Cancel
          </button>
          {children}
        </>
      )}
    </div>
  );
}

/** What Escape does: nothing while the call runs, else close, with the result once there is one. */
export function exchangeEscape<R>(busy: boolean, result: R | undefined, onClose: (result?: R) => void): (() => void) | undefined {
  if (busy) return undefined;
  return () => (result !== undefined ? onClose(result) : onClose());
}

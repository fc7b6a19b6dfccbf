// The deletion of apps: asks the back end for a deletion preview, lists the apps, warns that their
// data may be lost, requires a confirmation, deletes, and shows each app's result. In the demo it
// lists the chosen apps and deletes nothing. The result is handed back only when the owner closes
// the dialog after a finished deletion.
import { useRef, useState } from 'react';
import { toBackendError, type BackendError } from '../backend/call';
import { failureMessage } from '../backend/failure';
import { readDeletionResult, readUninstallPreview, type DeletionResult, type UninstallPreview } from '../backend/replies';
import { DialogFrame } from '../dialog/DialogFrame';
import { exchangeEscape, ExchangeActions } from '../dialog/ExchangeActions';
import { CappedList, counted, Pill, type Tone } from '../dialog/lists';
import { useMounted, usePreview } from '../dialog/usePreview';
import './delete.css';

export type UninstallState =
  | { readonly k: 'preparing' }
  | { readonly k: 'ready'; readonly plan: UninstallPreview }
  | { readonly k: 'deleting'; readonly plan: UninstallPreview }
  | { readonly k: 'done'; readonly result: DeletionResult }
  | { readonly k: 'error'; readonly error: BackendError };

export interface UninstallDialogProps {
  /** The demo form: lists the names and deletes nothing. */
  readonly demo: boolean;
  /** The names of the chosen apps, in order, shown until the preview answers. */
  readonly names: readonly string[];
  /** Asks the back end for the deletion preview (device_prepare_uninstall). */
  readonly prepare?: () => Promise<unknown>;
  /** Deletes the previewed apps (device_commit_uninstall). */
  readonly commit?: (planToken: string, confirmed: boolean) => Promise<unknown>;
  /** Called with the deletion result after a finished deletion, and with nothing otherwise. */
  readonly onClose: (result?: DeletionResult) => void;
}

/** The pill of each final status of a deleted app. */
export const uninstallStatusPills: Readonly<Record<string, { readonly text: string; readonly tone: Tone }>> = {
  deleted: { text: 'Deleted', tone: 'ok' },
  stillInstalled: { text: 'Still installed', tone: 'warn' },
  notInstalled: { text: 'Already gone', tone: 'ok' },
  notEligible: { text: "Can't be deleted here", tone: 'warn' },
  notAttempted: { text: 'Not attempted', tone: 'warn' },
  unknown: { text: 'Unknown — reconnect to check', tone: 'bad' },
};

/** A status outside the table has no confirmed result, and is shown as unknown. */
function statusPill(status: string) {
  return Object.hasOwn(uninstallStatusPills, status) ? uninstallStatusPills[status]! : uninstallStatusPills.unknown!;
}

export function UninstallDialog({ demo, names, prepare, commit, onClose }: UninstallDialogProps) {
  const [state, setState] = useState<UninstallState>({ k: 'preparing' });
  const [confirmed, setConfirmed] = useState(false);
  const mounted = useMounted();
  const deleting = useRef(false);

  usePreview(demo ? undefined : prepare, readUninstallPreview, 0, (settled) =>
    setState(settled.ok ? { k: 'ready', plan: settled.value } : { k: 'error', error: settled.error }),
  );

  const shown = state.k === 'ready' || state.k === 'deleting' ? state.plan.apps.map((app) => app.name) : names;
  const apps = counted(shown.length, 'app');

  async function remove() {
    if (state.k !== 'ready' || !confirmed || !commit || deleting.current) return;
    const { plan } = state;
    deleting.current = true;
    setState({ k: 'deleting', plan });
    try {
      const result = readDeletionResult(await commit(plan.planToken, confirmed));
      if (mounted.current) setState({ k: 'done', result });
    } catch (reason) {
      if (mounted.current) setState({ k: 'error', error: toBackendError(reason) });
    }
  }

  const result = state.k === 'done' ? state.result : undefined;

  return (
    <DialogFrame role="alertdialog" labelledBy="uninstall-title" describedBy="uninstall-warning" onEscape={exchangeEscape(state.k === 'deleting', result, onClose)}>
      <h2 id="uninstall-title">Delete {apps} from your iPhone?</h2>
      {state.k === 'done' ? (
        <ul className="change-list" aria-label="Results">
          {state.result.apps.map((app, i) => {
            const pill = statusPill(app.status);
            return (
              <li className="result-row" key={i}>
                <span>{app.name}</span>
                <Pill tone={pill.tone}>{pill.text}</Pill>
              </li>
            );
          })}
        </ul>
      ) : (
        <CappedList label="Apps to delete" lines={shown} cap={60} />
      )}
      {state.k !== 'done' && (
        <>
          <div className="callout bad" id="uninstall-warning">
            Uninstall these apps? Their local data may be deleted. A layout snapshot cannot recover it. You can reinstall
            apps from the App Store, but data that isn't in iCloud or the app's own account may be lost.
          </div>
          <p>Each app is deleted one at a time, then the app list is read again to confirm.</p>
        </>
      )}
      {demo && <div className="callout warn">Demo layout — nothing is deleted.</div>}
      {!demo && state.k === 'preparing' && <p role="status">Checking these apps on your iPhone…</p>}
      {state.k === 'ready' && (
        <label className="check">
          <input type="checkbox" checked={confirmed} onChange={(e) => setConfirmed(e.target.checked)} />
          <span>I understand these apps and their data will be deleted from my iPhone, and this can't be undone here.</span>
        </label>
      )}
      {state.k === 'deleting' && <p role="status">Deleting apps… Keep your iPhone connected and unlocked.</p>}
      {state.k === 'done' && <Outcome outcome={state.result.outcome} />}
      {state.k === 'error' && (
        <div className="callout bad" role="alert">
          {failureMessage(state.error, 'Something went wrong.')}
        </div>
      )}
      <ExchangeActions result={result} busy={state.k === 'deleting'} focusCancel onClose={onClose}>
        {!demo && (
          <button key="delete" className="btn danger" type="button" disabled={state.k !== 'ready' || !confirmed} onClick={remove}>
            Delete {apps}
          </button>
        )}
      </ExchangeActions>
    </DialogFrame>
  );
}

function Outcome({ outcome }: { outcome: string }) {
  if (outcome === 'verified') {
    return (
      <div className="callout ok" role="status">
        Done — confirmed by reading your iPhone's app list.
      </div>
    );
  }
  if (outcome === 'partial') {
    return (
      <div className="callout warn" role="alert">
        Some apps weren't deleted. Nothing was retried automatically.
      </div>
    );
  }
  return (
    <div className="callout bad" role="alert">
      We couldn't confirm every result. Reconnect your iPhone to check.
    </div>
  );
}

// The review dialog: previews a change of the Home Screen (the draft, or the restore of a
// snapshot), shows what changes and which kinds are tested on the phone, lets the owner
// acknowledge untested changes, applies the plan and reports what the read-back found. In the demo
// it shows the draft's changes and applies nothing. The opener supplies the calls and decides what
// follows; the dialog hands the write result back only when the owner closes it after an apply.
import { useMemo, useRef, useState } from 'react';
import { toBackendError, type BackendError } from '../backend/call';
import { readPlanPreview, readWriteResult, type PlanPreview, type PositionDiff, type WriteResult } from '../backend/replies';
import { DialogFrame } from '../dialog/DialogFrame';
import { exchangeEscape, ExchangeActions } from '../dialog/ExchangeActions';
import { CappedList, NameList, Pill } from '../dialog/lists';
import { useMounted, usePreview } from '../dialog/usePreview';
import type { LayoutChange, LayoutSummary } from '../model';
import { changeText, differenceText, errorText, kindLabel, positionText, retryableCodes } from './texts';
import './review.css';

export type ReviewState =
  | { readonly k: 'preparing' }
  | { readonly k: 'ready'; readonly plan: PlanPreview }
  | { readonly k: 'applying'; readonly plan: PlanPreview }
  | { readonly k: 'done'; readonly result: WriteResult }
  | { readonly k: 'error'; readonly error: BackendError; readonly during: 'prepare' | 'commit' };

export interface ReviewDialogProps {
  readonly title: string;
  /** The demo form: shows the changes, asks nothing and applies nothing. */
  readonly demo: boolean;
  /** The draft's change list; empty for a restore. */
  readonly changes: readonly LayoutChange[];
  /** Asks the back end for the preview (device_prepare_apply or device_prepare_restore). */
  readonly prepare?: () => Promise<unknown>;
  /** Applies the previewed plan (device_commit_apply). */
  readonly commit?: (planToken: string, acknowledged: boolean) => Promise<unknown>;
  /**
   * Called with the write result after a finished apply (an unknown outcome after an interrupted
   * one), and with nothing otherwise.
   */
  readonly onClose: (result?: WriteResult) => void;
  /** Lists what a restore changes, from the two layouts of its preview. */
  readonly diffRestorePreview?: (current: LayoutSummary, target: LayoutSummary) => readonly LayoutChange[];
}

const noChanges: readonly LayoutChange[] = [];

/** What closing after an interrupted write ("OUTCOME_UNKNOWN") hands back. */
export const interruptedWrite: WriteResult = { outcome: 'outcomeUnknown', differenceFromTarget: [] };

export function ReviewDialog({ title, demo, changes, prepare, commit, onClose, diffRestorePreview }: ReviewDialogProps) {
  const [state, setState] = useState<ReviewState>({ k: 'preparing' });
  const [acknowledged, setAcknowledged] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const mounted = useMounted();
  const committing = useRef(false);

  usePreview(demo ? undefined : prepare, readPlanPreview, attempt, (settled) =>
    setState(settled.ok ? { k: 'ready', plan: settled.value } : { k: 'error', error: settled.error, during: 'prepare' }),
  );

  const plan = state.k === 'ready' || state.k === 'applying' ? state.plan : undefined;
  const report = plan?.report;
  const hasBlocked = report !== undefined && (report.blocked.length > 0 || report.unvalidated.length > 0);
  const untested = report?.experimental ?? [];
  const canApply =
    plan !== undefined && !plan.unchanged && !hasBlocked && (untested.length === 0 || acknowledged) && state.k === 'ready';
  const restoreChanges = useMemo(
    () => (plan?.layouts && diffRestorePreview ? diffRestorePreview(plan.layouts.current, plan.layouts.target) : noChanges),
    [plan, diffRestorePreview],
  );
  const shownChanges = changes.length > 0 ? changes : restoreChanges;
  const retryable = state.k === 'error' && state.during === 'prepare' && retryableCodes.includes(state.error.code);

  function tryAgain() {
    setState({ k: 'preparing' });
    setAttempt((n) => n + 1);
  }

  async function apply() {
    if (!canApply || !plan || !commit || committing.current) return;
    committing.current = true;
    setState({ k: 'applying', plan });
    try {
      const result = readWriteResult(await commit(plan.planToken, acknowledged));
      if (mounted.current) setState({ k: 'done', result });
    } catch (reason) {
      if (mounted.current) setState({ k: 'error', error: toBackendError(reason), during: 'commit' });
    }
  }

  const result = state.k === 'done' ? state.result : undefined;
  // A write that was interrupted may or may not have reached the phone: closing then hands back
  // an unknown outcome, so that the opener reads the phone again as after any other write.
  const interrupted = state.k === 'error' && state.during === 'commit' && state.error.code === 'OUTCOME_UNKNOWN';
  const close = interrupted ? () => onClose(interruptedWrite) : onClose;

  return (
    <DialogFrame role="dialog" labelledBy="review-title" onEscape={exchangeEscape(state.k === 'applying', result, close)}>
      <h2 id="review-title">{title}</h2>
      {shownChanges.length > 0 && <CappedList label="Changes" lines={shownChanges.map(changeText)} cap={60} />}
      {plan?.preview && plan.preview.length > 0 && changes.length === 0 && (
        <PositionDetails positions={plan.preview} initiallyOpen={shownChanges.length === 0} />
      )}
      <p>No apps will be uninstalled. Only Home Screen positions and folders change.</p>
      {plan && <RestoreNotes plan={plan} />}
      {demo && <div className="callout warn">Demo layout — changes here do not affect an iPhone.</div>}
      {!demo && state.k === 'preparing' && <p role="status">Reading your iPhone and checking the plan…</p>}
      {report && (
        <>
          <div className="report-rows">
            {Object.keys(report.changes).map((kind) => (
              <div className="report-row" key={kind}>
                <span>{kindLabel(kind)}</span>
                {report.experimental.includes(kind) ? (
                  <Pill tone="warn">Not yet tested on your iPhone</Pill>
                ) : report.unvalidated.includes(kind) ? (
                  <Pill tone="bad">Not supported</Pill>
                ) : (
                  <Pill tone="ok">Tested on your iPhone</Pill>
                )}
              </div>
            ))}
          </div>
          {report.blocked.map((message, i) => (
            <div className="callout bad" key={i}>
              {message}
            </div>
          ))}
        </>
      )}
      {plan && (
        <p>
          Your current layout was saved before this preview
          {plan.baselineSnapshot ? (
            <>
              {' at '}
              <code className="saved-path">{plan.baselineSnapshot}</code>
            </>
          ) : null}
          . Please don't rearrange icons on the phone while applying.
        </p>
      )}
      {plan?.unchanged && <div className="callout ok">Nothing to apply — this matches your iPhone.</div>}
      {untested.length > 0 && state.k === 'ready' && !state.plan.unchanged && (
        <label className="callout warn check">
          <input type="checkbox" checked={acknowledged} onChange={(e) => setAcknowledged(e.target.checked)} />
          <span>
            Some changes haven't been tested on your iPhone yet. Apply anyway — the result will be read back and checked,
            and your saved layout can be restored.
          </span>
        </label>
      )}
      {state.k === 'applying' && (
        <p role="status">Applying to your iPhone and reading it back… Keep it connected and unlocked.</p>
      )}
      {state.k === 'done' && <Outcome result={state.result} />}
      {state.k === 'error' && (
        <div className="callout bad" role="alert">
          {errorText(state.error, state.during)}
        </div>
      )}
      <ExchangeActions result={result} busy={state.k === 'applying'} onClose={close}>
        {!demo &&
          (retryable ? (
            <button key="primary" className="btn primary" type="button" onClick={tryAgain}>
              Try again
            </button>
          ) : (
            <button key="primary" className="btn primary" type="button" disabled={!canApply} onClick={apply}>
              Apply to iPhone
            </button>
          ))}
      </ExchangeActions>
    </DialogFrame>
  );
}

/** Every position that a restore changes, in a section that opens on request. */
function PositionDetails({ positions, initiallyOpen }: { positions: readonly PositionDiff[]; initiallyOpen: boolean }) {
  const [open, setOpen] = useState(initiallyOpen);
  return (
    <details className="position-details" open={open} onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>Show details: every position that changes ({positions.length})</summary>
      <CappedList label="Position changes" lines={positions.map(positionText)} cap={200} />
    </details>
  );
}

/** What a restore leaves out, and where what was added since the snapshot goes. */
function RestoreNotes({ plan }: { plan: PlanPreview }) {
  const leftOut = plan.leftOut ?? [];
  const one = leftOut.length === 1;
  const added = [plan.addedAtEnd, plan.replaced, plan.toLibrary].some((names) => names && names.length > 0);
  return (
    <>
      {leftOut.length > 0 && (
        <div className="callout warn">
          {one ? '1 item from this snapshot is' : `${leftOut.length} items from this snapshot are`} no longer on your
          iPhone, so {one ? "it's" : "they're"} left out. Everything else goes back where it was, and a folder or page that
          only held these items is removed.
          <NameList label="Left out" names={leftOut} />
        </div>
      )}
      {added && (
        <div className="callout warn">
          Nothing added since this snapshot is lost.
          {plan.addedAtEnd && plan.addedAtEnd.length > 0 && (
            <>
              {' These go after your last page, starting a new page if needed:'}
              <NameList label="Added at the end" names={plan.addedAtEnd} />
            </>
          )}
          {plan.replaced && plan.replaced.length > 0 && (
            <>
              {' These take the place of the matching shortcut or widget that was there before:'}
              <NameList label="Back in the old spot" names={plan.replaced} />
            </>
          )}
          {plan.toLibrary && plan.toLibrary.length > 0 && (
            <>
              {' Your Home Screen is full, so these new apps go to the App Library (they stay installed):'}
              <NameList label="To the App Library" names={plan.toLibrary} />
            </>
          )}
        </div>
      )}
    </>
  );
}

/** What the read-back after the write found. */
function Outcome({ result }: { result: WriteResult }) {
  if (result.outcome === 'verified') {
    return (
      <div className="callout ok" role="status">
        Done. Your iPhone now matches this layout — checked by reading it back.
      </div>
    );
  }
  if (result.outcome === 'outcomeUnknown') {
    return (
      <div className="callout bad" role="alert">
        We cannot yet confirm what changed. Reconnect to check the iPhone.
      </div>
    );
  }
  const differences = result.differenceFromTarget;
  return (
    <div className="callout warn" role="alert">
      The iPhone layout differs from the plan. Review the observed result.
      {differences.length > 0 && (
        <ul className="change-list" aria-label="Differences">
          {differences.slice(0, 10).map((diff, i) => (
            <li key={i}>{differenceText(diff)}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

// The workspace's bars: the toolbar with the device chip, refresh, undo and redo and the account,
// the footer with the draft's state, and the toast.
import { useEffect } from 'react';
import type { ConnectionState } from '../device/useDeviceConnection';
import { counted } from '../model';
import { currentPlatform } from '../platform';

export type ChipTone = 'ok' | 'warn' | 'idle';

/** The dot and text of the device chip for the connection state. */
export function deviceChip(demo: boolean, state: ConnectionState, connected: boolean): { tone: ChipTone; text: string } {
  if (demo) return { tone: 'warn', text: 'Demo mode' };
  switch (state.k) {
    case 'ready': {
      const name = state.probe.deviceName ?? 'iPhone';
      if (!connected) return { tone: 'warn', text: `${name} disconnected` };
      return { tone: 'ok', text: `${name} · iOS ${state.probe.productVersion ?? '?'} · USB` };
    }
    case 'searching':
    case 'reading':
      return { tone: 'idle', text: 'Connecting…' };
    case 'untrusted':
      return { tone: 'warn', text: 'Trust required' };
    case 'appleMissing':
    case 'appleStopped':
    case 'appleNotStarted':
      return { tone: 'warn', text: 'Apple software needed' };
    case 'none':
      return { tone: 'idle', text: 'No iPhone connected' };
    case 'error':
      return { tone: 'warn', text: 'Connection problem' };
    case 'idle':
      return { tone: 'idle', text: '' };
  }
}

export interface ToolbarProps {
  readonly demo: boolean;
  readonly state: ConnectionState;
  readonly connected: boolean;
  readonly email?: string;
  readonly canUndo: boolean;
  readonly canRedo: boolean;
  readonly onRefresh: () => void;
  readonly onUndo: () => void;
  readonly onRedo: () => void;
  readonly onAbout: () => void;
  readonly onSignOut: () => void;
}

export function Toolbar(props: ToolbarProps) {
  const { demo, state, connected } = props;
  const { shortcutKey } = currentPlatform();
  const chip = deviceChip(demo, state, connected);
  const loading = state.k === 'searching' || state.k === 'reading';
  return (
    <header className="toolbar">
      <span className="chip" aria-live="polite">
        <span className={`dot ${chip.tone}`} />
        {chip.text}
      </span>
      {!demo && (
        <button type="button" className="btn" disabled={loading} onClick={props.onRefresh}>
          Refresh
        </button>
      )}
      <button type="button" className="btn" title={`Undo (${shortcutKey}+Z)`} disabled={!props.canUndo} onClick={props.onUndo}>
        Undo <span className="key">{`${shortcutKey}+Z`}</span>
      </button>
      <button type="button" className="btn" title={`Redo (${shortcutKey}+Y)`} disabled={!props.canRedo} onClick={props.onRedo}>
        Redo <span className="key">{`${shortcutKey}+Y`}</span>
      </button>
      <span className="spacer" />
      <span className="account">{demo ? 'Not signed in' : (props.email ?? '')}</span>
      <button type="button" className="btn" onClick={props.onAbout}>
        About
      </button>
      <button type="button" className="btn" onClick={props.onSignOut}>
        {demo ? 'Exit demo' : 'Sign out'}
      </button>
    </header>
  );
}

export interface FooterProps {
  readonly changeCount: number;
  readonly checkedCount: number;
  readonly onDiscard: () => void;
  readonly onReview: () => void;
  readonly onUncheckAll: () => void;
  readonly onDelete: () => void;
}

export function Footer({ changeCount, checkedCount, onDiscard, onReview, onUncheckAll, onDelete }: FooterProps) {
  let content;
  if (changeCount > 0) {
    content = (
      <>
        <b>{counted(changeCount, 'draft change')}</b>
        <span className="muted">· Not applied to iPhone</span>
        <span className="spacer" />
        <button type="button" className="btn" onClick={onDiscard}>
          Discard
        </button>
        <button type="button" className="btn primary" onClick={onReview}>
          Review changes
        </button>
      </>
    );
  } else if (checkedCount > 0) {
    content = (
      <>
        <b>{`${counted(checkedCount, 'app')} checked for deletion`}</b>
        <span className="muted">· No layout changes</span>
        <span className="spacer" />
        <button type="button" className="btn" onClick={onUncheckAll}>
          Uncheck all
        </button>
        <button type="button" className="btn danger" onClick={onDelete}>
          {`Delete ${counted(checkedCount, 'app')}…`}
        </button>
      </>
    );
  } else {
    content = <span className="muted">No draft changes</span>;
  }
  return (
    <footer className="footer" aria-live="polite">
      {content}
    </footer>
  );
}

export const toastDuration = 6000;

export function Toast({ message, serial, onDismiss }: { message: string; serial: number; onDismiss: () => void }) {
  // Each new message counts its time afresh.
  useEffect(() => {
    const timer = window.setTimeout(onDismiss, toastDuration);
    return () => window.clearTimeout(timer);
  }, [serial, onDismiss]);
  return (
    <div className="toast" role="status">
      <span>{message}</span>
      <button type="button" className="toast-close" aria-label="Dismiss" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}

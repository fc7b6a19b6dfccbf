// Where the workspace's flows plug in: the review of the draft, the restore of a snapshot, the
// deletion of checked apps, the About view and the banner strip. The workspace calls the entry
// points and draws `banners` under the toolbar and `dialogs` over everything; a new read that
// replaces the draft takes the after-read step first.
//
// The review, restore and delete dialogs are not here yet: their entry points do nothing, and the
// About view shows the open-source notices.
import { useCallback, useState, type ReactNode } from 'react';
import type { AppRow, CaptureResult, ProbeResult, SnapshotEntry } from '../backend/call';
import { NoticesSection } from '../about/NoticesSection';
import type { DraftHistory, LayoutChange } from '../model';
import { currentPlatform } from '../platform';

export interface FlowContext {
  readonly demo: boolean;
  readonly history?: DraftHistory;
  /** The draft's change list, between its baseline and its present. */
  readonly changes: readonly LayoutChange[];
  /** The phone as the connection shows it now, while a read is shown. */
  readonly ready?: { readonly probe: ProbeResult; readonly read: CaptureResult };
  /** The read the draft was built from: its snapshot is the one a review plans against. */
  readonly draftRead?: CaptureResult;
  readonly connected: boolean;
  readonly signInNotSaved: boolean;
  readonly deleteSet: ReadonlySet<string>;
  readonly installed: readonly AppRow[] | null;
  /** Reads the phone again; that read replaces the draft. */
  readonly refresh: () => void;
  /** Throws the draft away (and takes a newer read of the phone when one waits). */
  readonly discard: () => void;
  readonly setDeleteSet: (ids: ReadonlySet<string>) => void;
  readonly showToast: (message: string) => void;
}

export interface AfterReadStep {
  readonly ids: readonly string[];
  readonly open: boolean;
}

export interface WorkspaceFlows {
  /** The footer's "Review changes". */
  readonly review: () => void;
  /** A snapshot row's "Restore this layout…". */
  readonly restore: (entry: SnapshotEntry) => void;
  /** The footer's and the sidebar's "Delete…". */
  readonly deleteApps: () => void;
  /** Starts the deletion of these apps at once (after a read that asks for it). */
  readonly startDelete: (bundleIds: readonly string[]) => void;
  readonly about: () => void;
  /** Taken (and cleared) by every read that replaces the draft. */
  readonly takeAfterRead: () => AfterReadStep | undefined;
  /** A dialog is open that holds back the editor's keyboard shortcuts. */
  readonly dialogOpen: boolean;
  readonly banners: ReactNode;
  readonly dialogs: ReactNode;
}

function AboutNotices({ onClose }: { onClose: () => void }) {
  return (
    <div
      className="overlay"
      onKeyDown={(e) => {
        if (e.key === 'Escape') onClose();
      }}
    >
      <div className="dialog" role="dialog" aria-modal="true" aria-label="About Cobbleton">
        <h2>Cobbleton</h2>
        <NoticesSection />
        <div className="actions">
          <button type="button" className="btn primary" autoFocus onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}

export function useWorkspaceFlows(context: FlowContext): WorkspaceFlows {
  const [aboutOpen, setAboutOpen] = useState(false);
  const closeAbout = useCallback(() => setAboutOpen(false), []);
  const { demo, signInNotSaved, ready, connected } = context;
  const { computer } = currentPlatform();

  const banners = (
    <>
      {signInNotSaved && (
        <div className="banner" role="alert">
          Your Mac's Keychain couldn't save your sign-in, so you'll need to sign in again the next time you open
          Cobbleton.
        </div>
      )}
      {demo && <div className="banner">Demo layout — changes here do not affect an iPhone.</div>}
      {ready !== undefined && !connected && (
        <div className="banner" role="alert">
          {`Your iPhone disconnected. Plug it back in and unlock it; your draft changes are kept. If this keeps happening, try another cable or a USB port directly on the ${computer} (not a hub).`}
        </div>
      )}
    </>
  );

  return {
    review: () => {},
    restore: () => {},
    deleteApps: () => {},
    startDelete: () => {},
    about: () => setAboutOpen(true),
    takeAfterRead: () => undefined,
    dialogOpen: false,
    banners,
    dialogs: aboutOpen ? <AboutNotices onClose={closeAbout} /> : null,
  };
}

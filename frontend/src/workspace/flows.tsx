// Where the workspace's flows plug in: the review of the draft, the restore of a snapshot, the
// deletion of checked apps, the About view and the banner strip. The workspace calls the entry
// points and draws `banners` under the toolbar and `dialogs` over everything; a new read that
// replaces the draft takes the after-read step first.
//
// The review, restore and delete dialogs are not wired in yet: their entry points do nothing.
import { useCallback, useState, type ReactNode } from 'react';
import type { AppRow, CaptureResult, ProbeResult, SnapshotEntry } from '../backend/call';
import { AboutDialog } from '../about/AboutDialog';
import { BannerStrip } from '../banners/BannerStrip';
import type { DraftHistory, LayoutChange } from '../model';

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

export function useWorkspaceFlows(context: FlowContext): WorkspaceFlows {
  const [aboutOpen, setAboutOpen] = useState(false);
  const closeAbout = useCallback(() => setAboutOpen(false), []);
  const { demo, signInNotSaved, ready, connected } = context;

  const banners = (
    <BannerStrip
      demo={demo}
      signInNotSaved={signInNotSaved}
      {...(ready ? { ready: { probe: ready.probe, connected, readKey: ready.read.snapshot.snapshotDir } } : {})}
    />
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
    dialogs: aboutOpen ? <AboutDialog onClose={closeAbout} /> : null,
  };
}

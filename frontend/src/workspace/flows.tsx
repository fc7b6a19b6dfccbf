// The workspace's flows: the review of the draft, the restore of a snapshot, the deletion of
// checked apps (with the choice to apply or discard a draft first), the About view and the banner
// strip. The workspace calls the entry points and draws `banners` under the toolbar and `dialogs`
// over everything; every new read of the phone takes the after-read step that a closed review
// left, which may check apps again and open their deletion.
import { useCallback, useRef, useState, type ReactNode } from 'react';
import { backendApi, type AppRow, type CaptureResult, type ProbeResult, type SnapshotEntry } from '../backend/call';
import type { DeletionResult, WriteResult } from '../backend/replies';
import { AboutDialog } from '../about/AboutDialog';
import { BannerStrip } from '../banners/BannerStrip';
import { DraftFirstDialog } from '../delete/DraftFirstDialog';
import { UninstallDialog, type UninstallDialogProps } from '../delete/UninstallDialog';
import { ReviewDialog, type ReviewDialogProps } from '../review/ReviewDialog';
import {
  appName,
  diffRestorePreview,
  localTime,
  toArrangement,
  writeOfOutcome,
  type AfterReadStep,
  type DraftHistory,
  type LayoutChange,
  type PhoneWrites,
} from '../model';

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
  /**
   * Reads the phone again; after a write or a deletion, `write` says what the phone may have done
   * (a read after one it may have taken always replaces the draft).
   */
  readonly refresh: (write?: PhoneWrites) => void;
  /** Throws the draft away (and takes a newer read of the phone when one waits). */
  readonly discard: () => void;
  readonly setDeleteSet: (ids: ReadonlySet<string>) => void;
  readonly showToast: (message: string) => void;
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
  /** Taken (and cleared) by every new read of the phone. */
  readonly takeAfterRead: () => AfterReadStep | undefined;
  /** A dialog is open that holds back the editor's keyboard shortcuts. */
  readonly dialogOpen: boolean;
  readonly banners: ReactNode;
  readonly dialogs: ReactNode;
}

export const restoreRefused = 'Discard or apply your draft changes before restoring a snapshot.';
export const deletionNotConfirmed =
  "Your layout changes weren't confirmed on the iPhone, so nothing was deleted. Your apps are still checked.";

type ReviewRequest = Pick<ReviewDialogProps, 'title' | 'demo' | 'changes' | 'prepare' | 'commit'>;
type DeleteRequest = Pick<UninstallDialogProps, 'demo' | 'names' | 'prepare' | 'commit'>;

export function useWorkspaceFlows(context: FlowContext): WorkspaceFlows {
  const [reviewRequest, setReviewRequest] = useState<ReviewRequest | undefined>(undefined);
  const [deleteRequest, setDeleteRequest] = useState<DeleteRequest | undefined>(undefined);
  const [draftFirst, setDraftFirst] = useState<readonly string[] | undefined>(undefined);
  const [aboutOpen, setAboutOpen] = useState(false);
  /** The apps to delete once the review that the draft-first choice opened has applied the draft. */
  const appsAfterApply = useRef<readonly string[]>([]);
  const afterRead = useRef<AfterReadStep | undefined>(undefined);
  // The latest context, for the callbacks that a read or a closing dialog runs later.
  const latest = useRef(context);
  latest.current = context;

  const { demo, signInNotSaved, ready, connected, changes } = context;

  const review = useCallback(() => {
    const { history, demo: inDemo, ready: phone, draftRead, changes: draft } = latest.current;
    if (!history) return;
    if (inDemo || !phone) {
      setReviewRequest({ title: 'Review changes', demo: true, changes: draft });
      return;
    }
    // The plan is made from the layout as it stands now, against the read the draft came from.
    const arrangement = toArrangement(history.present);
    const snapshotDir = (draftRead ?? phone.read).snapshot.snapshotDir;
    const udid = phone.probe.udid;
    setReviewRequest({
      title: 'Review changes',
      demo: false,
      changes: draft,
      prepare: () => backendApi.prepareApply(udid, snapshotDir, arrangement),
      commit: backendApi.commitApply,
    });
  }, []);

  const restore = useCallback((entry: SnapshotEntry) => {
    const { ready: phone, changes: draft, showToast } = latest.current;
    if (!phone) return;
    if (draft.length > 0) {
      showToast(restoreRefused);
      return;
    }
    const udid = phone.probe.udid;
    setReviewRequest({
      title: `Restore layout from ${localTime(entry.observedAt) ?? 'snapshot'}`,
      demo: false,
      changes: [],
      prepare: () => backendApi.prepareRestore(udid, entry.snapshotDir),
      commit: backendApi.commitApply,
    });
  }, []);

  const closeReview = useCallback((result?: WriteResult) => {
    setReviewRequest(undefined);
    const apps = appsAfterApply.current;
    appsAfterApply.current = [];
    if (!result) return;
    // Only a read-back that matched the plan shows the draft on the phone; apps are deleted from
    // what the phone shows, so anything less deletes nothing.
    const confirmed = result.outcome === 'verified';
    if (apps.length > 0) {
      afterRead.current = { ids: apps, open: confirmed };
      if (!confirmed) latest.current.showToast(deletionNotConfirmed);
    }
    // A phone that still shows the layout from before the write never took the draft: the draft
    // may stay, to be applied again or discarded. After any other ending the read replaces it.
    latest.current.refresh(writeOfOutcome(result.outcome));
  }, []);

  const startDelete = useCallback((bundleIds: readonly string[]) => {
    const { ready: phone, history, installed } = latest.current;
    if (!phone) return;
    const ids = [...bundleIds];
    const udid = phone.probe.udid;
    const snapshotDir = phone.read.snapshot.snapshotDir;
    setDeleteRequest({
      demo: false,
      names: ids.map((id) => appName(id, history?.present, installed)),
      prepare: () => backendApi.prepareUninstall(udid, snapshotDir, ids),
      commit: backendApi.commitUninstall,
    });
  }, []);

  const deleteApps = useCallback(() => {
    const { deleteSet, demo: inDemo, ready: phone, changes: draft, history, installed } = latest.current;
    if (deleteSet.size === 0) return;
    const ids = [...deleteSet];
    if (inDemo || !phone) setDeleteRequest({ demo: true, names: ids.map((id) => appName(id, history?.present, installed)) });
    else if (draft.length > 0) setDraftFirst(ids);
    else startDelete(ids);
  }, [startDelete]);

  const applyFirst = useCallback(() => {
    appsAfterApply.current = draftFirst ?? [];
    setDraftFirst(undefined);
    review();
  }, [draftFirst, review]);

  const discardAndDelete = useCallback(() => {
    const ids = draftFirst ?? [];
    setDraftFirst(undefined);
    const { history, ready: phone, discard, setDeleteSet } = latest.current;
    if (!history || !phone) return;
    discard();
    // Discarding may take a newer read of the phone, which unchecks every app; these stay checked.
    setDeleteSet(new Set(ids));
    startDelete(ids);
  }, [draftFirst, startDelete]);

  const closeDelete = useCallback((result?: DeletionResult) => {
    setDeleteRequest(undefined);
    if (!result) return;
    latest.current.setDeleteSet(new Set());
    latest.current.refresh('mayHaveTaken');
  }, []);

  const takeAfterRead = useCallback(() => {
    const step = afterRead.current;
    afterRead.current = undefined;
    return step;
  }, []);

  const openAbout = useCallback(() => setAboutOpen(true), []);
  const closeAbout = useCallback(() => setAboutOpen(false), []);
  const cancelDraftFirst = useCallback(() => setDraftFirst(undefined), []);

  const banners = (
    <BannerStrip
      demo={demo}
      signInNotSaved={signInNotSaved}
      {...(ready ? { ready: { probe: ready.probe, connected, readKey: ready.read.snapshot.snapshotDir } } : {})}
    />
  );

  const dialogs = (
    <>
      {reviewRequest && <ReviewDialog {...reviewRequest} onClose={closeReview} diffRestorePreview={diffRestorePreview} />}
      {draftFirst && (
        <DraftFirstDialog
          changeCount={changes.length}
          appCount={draftFirst.length}
          onApplyFirst={applyFirst}
          onDiscard={discardAndDelete}
          onCancel={cancelDraftFirst}
        />
      )}
      {deleteRequest && <UninstallDialog {...deleteRequest} onClose={closeDelete} />}
      {aboutOpen && <AboutDialog onClose={closeAbout} />}
    </>
  );

  return {
    review,
    restore,
    deleteApps,
    startDelete,
    about: openAbout,
    takeAfterRead,
    dialogOpen: reviewRequest !== undefined || deleteRequest !== undefined || draftFirst !== undefined,
    banners,
    dialogs,
  };
}

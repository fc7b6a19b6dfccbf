// The editor's main screen: the toolbar, the banners, the library sidebar, the canvas and the
// inspector between their splitters, and the footer. It owns the draft history, the selection and
// the apps checked for deletion, runs drag and drop over the canvas and the inspector's folder
// pages, and turns every drop, button and shortcut into one edit of the draft.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  DndContext,
  DragOverlay,
  PointerSensor,
  pointerWithin,
  useSensor,
  useSensors,
  type Announcements,
  type CollisionDetection,
  type DragEndEvent,
  type DragMoveEvent,
  type DragOverEvent,
  type DragStartEvent,
} from '@dnd-kit/core';
import type { CaptureResult } from '../backend/call';
import { ConnectionStateScreen } from '../device/ConnectionStateScreen';
import { phoneMissing, useDeviceConnection } from '../device/useDeviceConnection';
import {
  allItems,
  buildDemoLayout,
  commitEdit,
  computeHover,
  defaultLimits,
  describeDragId,
  diffLayouts,
  discardDraft,
  dragPrefix,
  draggedIds,
  dropEffect,
  findItem,
  inLayoutOrder,
  laterWrites,
  layoutFromSummary,
  limitsFromMetrics,
  newHistory,
  prioritizeTargets,
  readMeetsDraft,
  redoDraft,
  undoDraft,
  type DraftHistory,
  type DropHover,
  type EditOperation,
  type PhoneWrites,
} from '../model';
import { CanvasRegion } from '../canvas/PagesAndDock';
import { ItemTile } from '../canvas/ItemTile';
import { Inspector } from '../inspector/Inspector';
import { FolderNameDialog } from '../inspector/FolderNameDialog';
import { LibrarySidebar } from '../library/LibrarySidebar';
import { Splitter } from '../library/Splitter';
import { usePanelWidths } from '../library/usePanelWidths';
import { Footer, Toast, Toolbar } from './Toolbar';
import { useWorkspaceFlows } from './flows';
import { useEditorShortcuts } from './useEditorShortcuts';
import './workspace.css';

export interface WorkspaceProps {
  readonly mode: 'real' | 'demo';
  readonly email?: string;
  readonly signInNotSaved: boolean;
  readonly onSignOut: () => void;
}

export const highlightDuration = 2600;
const refreshRefused = 'Discard or apply your draft before refreshing.';

/** The pointer's targets, nearest first, with cells before folder pages, folders and page cards. */
export const prioritizedPointerWithin: CollisionDetection = (args) => prioritizeTargets(pointerWithin(args));

const noIds: ReadonlySet<string> = new Set();

/** The dragged tile's stacking layer: over the panels, under a cell's landing bar (canvas.css). */
const dragOverlayLayer = 1;

interface Drag {
  readonly id: string;
  readonly startX: number;
}

/** A read of the phone, and the UDID of the phone it is of. */
interface PhoneRead {
  readonly read: CaptureResult;
  readonly phone: string;
}

export function Workspace({ mode, email, signInNotSaved, onSignOut }: WorkspaceProps) {
  const demo = mode === 'demo';
  const connection = useDeviceConnection(!demo);
  const { state, icons, snapshots, installed, connected, refresh: readAgain } = connection;
  const ready = state.k === 'ready' ? state : undefined;

  const [history, setHistory] = useState<DraftHistory | undefined>(() => (demo ? newHistory(buildDemoLayout()) : undefined));
  /** The read the draft was built from; a newer read may wait beside it while the draft is kept. */
  const [draftSource, setDraftSource] = useState<PhoneRead | undefined>(undefined);
  const draftRead = draftSource?.read;
  const [selection, setSelection] = useState<readonly string[]>([]);
  const [inspectedId, setInspectedId] = useState<string | undefined>(undefined);
  const [highlight, setHighlight] = useState<string | undefined>(undefined);
  const [toast, setToast] = useState<{ message: string; serial: number } | undefined>(undefined);
  const [drag, setDrag] = useState<Drag | undefined>(undefined);
  const [hover, setHover] = useState<DropHover | undefined>(undefined);
  const [pendingFolder, setPendingFolder] = useState<{ targetId: string; ids: readonly string[] } | undefined>(undefined);
  const [rename, setRename] = useState<{ folderId: string; name: string } | undefined>(undefined);
  const [deleteSet, setDeleteSet] = useState<ReadonlySet<string>>(noIds);
  const panels = usePanelWidths();

  const layout = history?.present;
  const limits = useMemo(
    () => (ready ? limitsFromMetrics((draftRead ?? ready.read).metrics) : defaultLimits),
    [ready, draftRead],
  );
  const changes = useMemo(() => (history ? diffLayouts(history.baseline, history.present) : []), [history]);

  // The latest values, for handlers that must not be made anew on every render.
  const now = useRef({ history, limits, selection, changes, drag, hover, draftSource });
  now.current = { history, limits, selection, changes, drag, hover, draftSource };
  // What the phone may have done, and whether it was found missing, since it was last read: they
  // decide how the next read meets the draft.
  const writes = useRef<PhoneWrites>('none');
  const lost = useRef(false);
  const missing = phoneMissing(state, connected);
  useEffect(() => {
    if (missing) lost.current = true;
  }, [missing]);

  const showToast = useCallback((message: string) => {
    setToast((old) => ({ message, serial: (old?.serial ?? 0) + 1 }));
  }, []);
  const dismissToast = useCallback(() => setToast(undefined), []);

  const replaceHistory = useCallback((next: DraftHistory) => {
    now.current.history = next;
    setHistory(next);
  }, []);

  const edit = useCallback(
    (op: EditOperation): boolean => {
      const current = now.current.history;
      if (!current) return false;
      const { history: next, result } = commitEdit(current, op, now.current.limits);
      if (!result.ok) {
        showToast(result.reason);
        return false;
      }
      replaceHistory(next);
      return true;
    },
    [showToast, replaceHistory],
  );
  const step = useCallback(
    (move: (h: DraftHistory) => DraftHistory) => {
      const current = now.current.history;
      if (!current) return;
      const next = move(current);
      if (next === current) return;
      replaceHistory(next);
    },
    [replaceHistory],
  );
  const undo = useCallback(() => step(undoDraft), [step]);
  const redo = useCallback(() => step(redoDraft), [step]);

  /** Reads the phone again, after a write or a deletion when `write` says what it may have done. */
  const askRead = useCallback(
    (write?: PhoneWrites) => {
      if (write !== undefined) writes.current = laterWrites(writes.current, write);
      readAgain();
    },
    [readAgain],
  );
  const retry = useCallback(() => askRead(), [askRead]);

  const flowsRef = useRef<ReturnType<typeof useWorkspaceFlows> | undefined>(undefined);

  const adopt = useCallback(
    (source: PhoneRead, checked: readonly string[], openDeletion: boolean) => {
      replaceHistory(newHistory(layoutFromSummary(source.read.summary)));
      now.current.draftSource = source;
      setDraftSource(source);
      setSelection([]);
      setInspectedId(undefined);
      setDeleteSet(new Set(checked));
      if (openDeletion) flowsRef.current?.startDelete(checked);
    },
    [replaceHistory],
  );

  // Every new read of the phone: it takes the draft's place, or it waits beside a draft whose
  // changes it would throw away for nothing; then the draft, its history and the snapshot it was
  // built from stay, and the newer read waits until the draft is discarded.
  const lastRead = useRef<CaptureResult | undefined>(undefined);
  const newRead = ready?.read;
  const readPhone = ready?.probe.udid;
  useEffect(() => {
    if (newRead === undefined || readPhone === undefined || newRead === lastRead.current) return;
    lastRead.current = newRead;
    const { history: current, changes: draft, draftSource: source } = now.current;
    const afterRead = flowsRef.current?.takeAfterRead();
    const effect = readMeetsDraft({
      ...(current && source ? { draft: { changeCount: draft.length, phone: source.phone } } : {}),
      phone: readPhone,
      writes: writes.current,
      phoneWasLost: lost.current,
      ...(afterRead ? { afterRead } : {}),
    });
    writes.current = 'none';
    lost.current = false;
    if (effect.draft === 'replace') adopt({ read: newRead, phone: readPhone }, effect.checked, effect.openDeletion);
    if (effect.notice !== undefined) showToast(effect.notice);
  }, [newRead, readPhone, adopt, showToast]);

  const discard = useCallback(() => {
    const current = now.current.history;
    if (!current) return;
    if (newRead !== undefined && readPhone !== undefined && newRead !== draftRead) adopt({ read: newRead, phone: readPhone }, [], false);
    else replaceHistory(discardDraft(current));
  }, [newRead, readPhone, draftRead, adopt, replaceHistory]);

  const refresh = useCallback(() => {
    if (now.current.changes.length > 0) showToast(refreshRefused);
    else askRead();
  }, [askRead, showToast]);

  const select = useCallback((id: string, additive: boolean) => {
    setSelection((sel) => (additive ? (sel.includes(id) ? sel.filter((x) => x !== id) : [...sel, id]) : [id]));
    setInspectedId((inspected) => {
      const present = now.current.history?.present;
      const inside = present && inspected !== undefined && findItem(present, id)?.location.folderId === inspected;
      return inside ? inspected : id;
    });
  }, []);

  const inspect = useCallback((id: string) => {
    setInspectedId(id);
    setSelection([id]);
  }, []);

  const highlightTimer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(highlightTimer.current), []);
  const reveal = useCallback((id: string) => {
    const present = now.current.history?.present;
    if (!present) return;
    const folderId = findItem(present, id)?.location.folderId;
    if (folderId !== undefined) setInspectedId(folderId);
    const shown = folderId ?? id;
    const cell = document.querySelector(`.canvas [data-item-id="${CSS.escape(shown)}"]`);
    cell?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    setHighlight(shown);
    window.clearTimeout(highlightTimer.current);
    highlightTimer.current = window.setTimeout(() => setHighlight(undefined), highlightDuration);
  }, []);

  const toggleDelete = useCallback((bundleId: string) => {
    setDeleteSet((set) => {
      const next = new Set(set);
      if (!next.delete(bundleId)) next.add(bundleId);
      return next;
    });
  }, []);
  const clearDelete = useCallback(() => setDeleteSet(noIds), []);

  const flows = useWorkspaceFlows({
    demo,
    ...(history ? { history } : {}),
    changes,
    ...(ready ? { ready } : {}),
    ...(draftRead ? { draftRead } : {}),
    connected,
    signInNotSaved,
    deleteSet,
    installed,
    refresh: askRead,
    discard,
    setDeleteSet,
    showToast,
  });
  flowsRef.current = flows;

  useEditorShortcuts({
    enabled: history !== undefined && pendingFolder === undefined && rename === undefined && !flows.dialogOpen,
    hasSelection: selection.length > 0,
    onUndo: undo,
    onRedo: redo,
    onRemove: () => {
      if (edit({ type: 'removeFromHomeScreen', ids: now.current.selection })) setSelection([]);
    },
    onClearSelection: () => setSelection([]),
  });

  // Drag and drop.
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 5 } }));
  const dragging = useMemo(
    () => (drag ? new Set(draggedIds(drag.id, selection)) : noIds),
    [drag, selection],
  );

  const hoverOf = useCallback((e: DragMoveEvent | DragOverEvent | DragEndEvent): DropHover | undefined => {
    const { history: h, limits: l, selection: sel, drag: d } = now.current;
    if (!h || !d) return undefined;
    const over = e.over;
    return computeHover({
      layout: h.present,
      limits: l,
      dragged: draggedIds(d.id, sel),
      ...(over ? { target: { id: String(over.id), left: over.rect.left, width: over.rect.width } } : {}),
      pointerX: d.startX + e.delta.x,
    });
  }, []);

  const onDragStart = useCallback((e: DragStartEvent) => {
    const id = String(e.active.id).slice(dragPrefix.length);
    const pointer = e.activatorEvent as PointerEvent | null;
    const next: Drag = { id, startX: pointer?.clientX ?? 0 };
    now.current.drag = next;
    setDrag(next);
    if (!now.current.selection.includes(id)) {
      now.current.selection = [id];
      setSelection([id]);
    }
  }, []);

  const onDragMove = useCallback(
    (e: DragMoveEvent | DragOverEvent) => {
      const next = hoverOf(e);
      const old = now.current.hover;
      if (next?.overId === old?.overId && next?.zone === old?.zone) return;
      now.current.hover = next;
      setHover(next);
    },
    [hoverOf],
  );

  const onDragEnd = useCallback(
    (e: DragEndEvent) => {
      const { history: h, limits: l, selection: sel, drag: d } = now.current;
      const finalHover = hoverOf(e);
      now.current.drag = undefined;
      now.current.hover = undefined;
      setDrag(undefined);
      setHover(undefined);
      if (!h || !d) return;
      const effect = dropEffect({
        layout: h.present,
        limits: l,
        dragged: draggedIds(d.id, sel),
        hover: finalHover,
        targetId: e.over ? String(e.over.id) : undefined,
      });
      if (effect.kind === 'edit') edit(effect.op);
      else if (effect.kind === 'toast') showToast(effect.message);
      else if (effect.kind === 'newFolder') setPendingFolder({ targetId: effect.targetId, ids: effect.ids });
    },
    [hoverOf, edit, showToast],
  );

  const onDragCancel = useCallback(() => {
    now.current.drag = undefined;
    now.current.hover = undefined;
    setDrag(undefined);
    setHover(undefined);
  }, []);

  const accessibility = useMemo(() => {
    const say = (id: string | number) => {
      const present = now.current.history?.present;
      return present ? describeDragId(present, String(id)) : String(id);
    };
    const announcements: Announcements = {
      onDragStart: ({ active }) => `Picked up ${say(active.id)}.`,
      onDragOver: ({ active, over }) =>
        over ? `${say(active.id)} is over ${say(over.id)}.` : `${say(active.id)} is no longer over a place to drop.`,
      onDragEnd: ({ active, over }) => (over ? `${say(active.id)} was dropped on ${say(over.id)}.` : `${say(active.id)} was dropped.`),
      onDragCancel: ({ active }) => `Moving ${say(active.id)} was cancelled.`,
    };
    return {
      announcements,
      screenReaderInstructions: {
        draggable: 'Press Enter or Space to select this item. To move it, drag it with the pointer.',
      },
    };
  }, []);

  const movePage = useCallback((from: number, to: number) => void edit({ type: 'movePage', from, to }), [edit]);
  const askRename = useCallback((folderId: string, name: string) => setRename({ folderId, name }), []);
  const selectionSet = useMemo(() => new Set(selection), [selection]);
  const deletable = useMemo((): ReadonlySet<string> => {
    if (demo) {
      if (!layout) return noIds;
      const ids = allItems(layout).flatMap((item) => (item.kind === 'app' && item.bundleId !== undefined ? [item.bundleId] : []));
      return new Set(ids);
    }
    return new Set((installed ?? []).filter((app) => app.deletable).map((app) => app.bundleId));
  }, [demo, layout, installed]);

  const inspectorActions = useMemo(
    () => ({
      onRename: (folderId: string, name: string) => void edit({ type: 'renameFolder', folderId, name }),
      onMoveToPage: (ids: readonly string[], toPage: number) => void edit({ type: 'move', ids, toPage }),
      onMoveToFolder: (ids: readonly string[], folderId: string) => void edit({ type: 'moveIntoFolder', ids, folderId }),
      onRemove: (ids: readonly string[]) => {
        if (edit({ type: 'removeFromHomeScreen', ids })) setSelection([]);
      },
      onUngroup: (folderId: string) => {
        if (edit({ type: 'ungroupFolder', folderId })) {
          setInspectedId(undefined);
          setSelection([]);
        }
      },
      onCreateFolder: (ids: readonly string[]) => {
        const present = now.current.history?.present;
        if (!present) return;
        const ordered = inLayoutOrder(present, ids);
        if (ordered.length === 0) return;
        setPendingFolder({ targetId: ordered[0]!, ids: ordered.slice(1) });
      },
    }),
    [edit],
  );

  function confirmNewFolder(name: string) {
    const pending = pendingFolder;
    setPendingFolder(undefined);
    if (!pending) return;
    const newId = `new:${Date.now()}`;
    if (edit({ type: 'createFolder', ids: pending.ids, targetId: pending.targetId, name, newId })) {
      setInspectedId(newId);
      setSelection([newId]);
    }
  }

  function confirmRename(name: string) {
    if (!rename) return;
    if (name === rename.name || edit({ type: 'renameFolder', folderId: rename.folderId, name })) setRename(undefined);
  }

  const draggedItem = drag && layout ? findItem(layout, drag.id)?.item : undefined;

  return (
    <div className="shell">
      <Toolbar
        demo={demo}
        state={state}
        connected={connected}
        {...(email !== undefined ? { email } : {})}
        canUndo={(history?.past.length ?? 0) > 0}
        canRedo={(history?.future.length ?? 0) > 0}
        onRefresh={refresh}
        onUndo={undo}
        onRedo={redo}
        onAbout={flows.about}
        onSignOut={onSignOut}
      />
      {flows.banners}
      {layout ? (
        <DndContext
          sensors={sensors}
          collisionDetection={prioritizedPointerWithin}
          accessibility={accessibility}
          onDragStart={onDragStart}
          onDragMove={onDragMove}
          onDragOver={onDragMove}
          onDragEnd={onDragEnd}
          onDragCancel={onDragCancel}
        >
          <div className="main" style={panels.style}>
            <LibrarySidebar
              layout={layout}
              icons={icons}
              selection={selection}
              snapshots={demo ? null : snapshots}
              installed={demo ? null : installed}
              demo={demo}
              deleteSet={deleteSet}
              onToggleDelete={toggleDelete}
              onClearDelete={clearDelete}
              onDelete={flows.deleteApps}
              onSelect={select}
              onReveal={reveal}
              onRestore={flows.restore}
              onRenameFolder={askRename}
            />
            <Splitter
              side="left"
              width={panels.widths.left}
              onResize={panels.set}
              onReset={panels.reset}
              label="Resize apps list"
            />
            <CanvasRegion
              layout={layout}
              limits={limits}
              icons={icons}
              selection={selectionSet}
              {...(highlight !== undefined ? { highlight } : {})}
              draggingIds={dragging}
              {...(hover ? { hover } : {})}
              onSelect={select}
              onOpen={inspect}
              onMovePage={movePage}
              {...(ready && draftRead ? { observedAt: draftRead.observedAt } : {})}
            />
            <Splitter
              side="right"
              width={panels.widths.right}
              onResize={panels.set}
              onReset={panels.reset}
              label="Resize details panel"
            />
            <Inspector
              layout={layout}
              icons={icons}
              selection={selection}
              {...(inspectedId !== undefined ? { inspectedId } : {})}
              draggingIds={dragging}
              {...(hover ? { hover } : {})}
              deletable={deletable}
              deleteSet={deleteSet}
              onSelect={select}
              onInspect={inspect}
              onToggleDelete={toggleDelete}
              {...inspectorActions}
            />
          </div>
          <DragOverlay dropAnimation={null} zIndex={dragOverlayLayer}>
            {draggedItem ? (
              <div className="cell drag-overlay">
                <ItemTile item={draggedItem} icons={icons} />
                {dragging.size > 1 && <span className="count-pill">{dragging.size}</span>}
              </div>
            ) : null}
          </DragOverlay>
        </DndContext>
      ) : (
        <div className="workspace-body">
          <ConnectionStateScreen state={state} onRetry={retry} />
        </div>
      )}
      <Footer
        changeCount={changes.length}
        checkedCount={deleteSet.size}
        onDiscard={discard}
        onReview={flows.review}
        onUncheckAll={clearDelete}
        onDelete={flows.deleteApps}
      />
      {pendingFolder && (
        <FolderNameDialog initial="New Folder" onCancel={() => setPendingFolder(undefined)} onConfirm={confirmNewFolder} />
      )}
      {rename && (
        <FolderNameDialog
          initial={rename.name}
          title="Rename folder"
          confirmLabel="Rename"
          onCancel={() => setRename(undefined)}
          onConfirm={confirmRename}
        />
      )}
      {flows.dialogs}
      {toast && <Toast key={toast.serial} message={toast.message} serial={toast.serial} onDismiss={dismissToast} />}
    </div>
  );
}

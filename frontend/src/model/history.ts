// The draft: the layout it started from, the layout shown and edited, and the steps for undo and
// redo. A history is a plain value; every operation gives a new one.

import { applyEdit, type EditOperation, type EditResult } from './edit';
import type { EditorLayout, LayoutLimits } from './layout';

export interface DraftHistory {
  readonly baseline: EditorLayout;
  /** Earlier present layouts, oldest first. */
  readonly past: readonly EditorLayout[];
  readonly present: EditorLayout;
  /** Undone layouts, the next one to redo first. */
  readonly future: readonly EditorLayout[];
}

export function newHistory(layout: EditorLayout): DraftHistory {
  return { baseline: layout, past: [], present: layout, future: [] };
}

/** Applies the operation to the present layout; a success adds an undo step and clears redo. */
export function commitEdit(
  history: DraftHistory,
  op: EditOperation,
  limits: LayoutLimits,
): { history: DraftHistory; result: EditResult } {
  const result = applyEdit(history.present, op, limits);
  if (!result.ok) return { history, result };
  return {
    history: { baseline: history.baseline, past: [...history.past, history.present], present: result.layout, future: [] },
    result,
  };
}

export function undoDraft(history: DraftHistory): DraftHistory {
  if (history.past.length === 0) return history;
  return {
    baseline: history.baseline,
    past: history.past.slice(0, -1),
    present: history.past[history.past.length - 1]!,
    future: [history.present, ...history.future],
  };
}

export function redoDraft(history: DraftHistory): DraftHistory {
  if (history.future.length === 0) return history;
  return {
    baseline: history.baseline,
    past: [...history.past, history.present],
    present: history.future[0]!,
    future: history.future.slice(1),
  };
}

export function discardDraft(history: DraftHistory): DraftHistory {
  return newHistory(history.baseline);
}

/**
 * Whether a new read of the phone takes the draft's place: always when there is no draft or it
 * holds no changes, and for a read the owner asked for (or the one after a write); a read that came
 * by itself never throws away changes.
 */
export function readReplacesDraft(changeCount: number | undefined, asked: boolean): boolean {
  return changeCount === undefined || changeCount === 0 || asked;
}

// The draft: the layout it started from, the layout shown and edited, and the steps for undo and
// redo. A history is a plain value; every operation gives a new one.

import { applyEdit, type EditOperation, type EditResult } from './edit';
import type { EditorLayout, LayoutLimits } from './layout';

/**
 * Undo or redo steps, the nearest first. A list grows and shrinks at its front and shares the rest
 * with the list it came from, so that a step costs the same however long the draft has run.
 */
export type DraftSteps =
  | { readonly length: 0 }
  | { readonly length: number; readonly layout: EditorLayout; readonly rest: DraftSteps };

export const noSteps: DraftSteps = { length: 0 };

/** The steps' layouts, the nearest first. */
export function stepLayouts(steps: DraftSteps): EditorLayout[] {
  const out: EditorLayout[] = [];
  for (let at = steps; 'layout' in at; at = at.rest) out.push(at.layout);
  return out;
}

function push(steps: DraftSteps, layout: EditorLayout): DraftSteps {
  return { length: steps.length + 1, layout, rest: steps };
}

export interface DraftHistory {
  readonly baseline: EditorLayout;
  /** Earlier present layouts, the latest first: the one that undo brings back. */
  readonly past: DraftSteps;
  readonly present: EditorLayout;
  /** Undone layouts, the next one to redo first. */
  readonly future: DraftSteps;
}

export function newHistory(layout: EditorLayout): DraftHistory {
  return { baseline: layout, past: noSteps, present: layout, future: noSteps };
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
    history: { baseline: history.baseline, past: push(history.past, history.present), present: result.layout, future: noSteps },
    result,
  };
}

export function undoDraft(history: DraftHistory): DraftHistory {
  const { past } = history;
  if (!('layout' in past)) return history;
  return { baseline: history.baseline, past: past.rest, present: past.layout, future: push(history.future, history.present) };
}

export function redoDraft(history: DraftHistory): DraftHistory {
  const { future } = history;
  if (!('layout' in future)) return history;
  return { baseline: history.baseline, past: push(history.past, history.present), present: future.layout, future: future.rest };
}

export function discardDraft(history: DraftHistory): DraftHistory {
  return newHistory(history.baseline);
}


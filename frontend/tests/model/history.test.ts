import { describe, expect, it } from 'vitest';
import {
  commitEdit,
  defaultLimits,
  diffLayouts,
  discardDraft,
  newHistory,
  redoDraft,
  undoDraft,
  type DraftHistory,
  type EditOperation,
} from '../../src/model';
import { app, layout, picture } from './fixtures';

// A fresh draft of two pages for every test, with verbs that read as the workspace uses them.
function draft() {
  let history: DraftHistory = newHistory(layout([app('d')], [app('a'), app('b')], [app('c')]));
  const edit = (op: EditOperation) => {
    const step = commitEdit(history, op, defaultLimits);
    history = step.history;
    return step.result;
  };
  return {
    get history() {
      return history;
    },
    moveToSecondPage: (id: string) => edit({ type: 'move', ids: [id], toPage: 1 }),
    moveToFirstPage: (id: string, beforeId?: string) => edit({ type: 'move', ids: [id], toPage: 0, beforeId }),
    refused: () => edit({ type: 'movePage', from: 0, to: 0 }),
    undo: () => (history = undoDraft(history)),
    redo: () => (history = redoDraft(history)),
    discard: () => (history = discardDraft(history)),
    present: () => picture(history.present),
    changes: () => diffLayouts(history.baseline, history.present),
  };
}

describe('DraftHistory', () => {
  it('gives the same history back when undoing with no past or redoing with no future', () => {
    const d = draft();
    const fresh = d.history;
    expect(d.undo()).toBe(fresh);
    expect(d.redo()).toBe(fresh);
  });

  it('undoes and redoes in order', () => {
    const d = draft();
    d.moveToSecondPage('a');
    d.moveToSecondPage('b');
    expect(d.present()).toBe('D[d] P[c a b]');
    d.undo();
    expect(d.present()).toBe('D[d] P[b] P[c a]');
    d.undo();
    expect(d.present()).toBe('D[d] P[a b] P[c]');
    expect(d.history.future).toHaveLength(2);
    d.redo();
    d.redo();
    expect(d.present()).toBe('D[d] P[c a b]');
    expect(d.history.future).toHaveLength(0);
  });

  it('clears redo on a new edit and keeps the baseline and the first edit in the past', () => {
    const d = draft();
    d.moveToSecondPage('a');
    const first = d.history.present;
    d.moveToSecondPage('b');
    d.undo();
    d.moveToFirstPage('c');
    expect(d.history.future).toEqual([]);
    expect(d.history.past).toEqual([d.history.baseline, first]);
  });

  it('keeps the history unchanged on a refusal and returns the reason', () => {
    const d = draft();
    d.moveToSecondPage('a');
    const before = d.history;
    const result = d.refused();
    expect(result).toEqual({ ok: false, reason: 'The page is already there.' });
    expect(d.history).toBe(before);
  });

  it('counts no changes after a move and its reverse, with two undo steps', () => {
    const d = draft();
    d.moveToSecondPage('b');
    expect(d.changes()).toHaveLength(1);
    d.moveToFirstPage('b');
    expect(d.changes()).toEqual([]);
    expect(d.history.past).toHaveLength(2);
  });

  it('returns to the baseline on discard', () => {
    const d = draft();
    const baseline = d.history.baseline;
    d.moveToSecondPage('a');
    d.undo();
    d.discard();
    expect(d.history).toEqual({ baseline, past: [], present: baseline, future: [] });
  });
});

import { describe, expect, it } from 'vitest';
import {
  commitEdit,
  defaultLimits,
  diffLayouts,
  discardDraft,
  newHistory,
  noSteps,
  redoDraft,
  stepLayouts,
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
    expect(stepLayouts(d.history.future)).toEqual([]);
    // The latest first: the first edit's layout, then the baseline.
    expect(stepLayouts(d.history.past)).toEqual([first, d.history.baseline]);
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
    expect(d.history).toEqual({ baseline, past: noSteps, present: baseline, future: noSteps });
  });

  it('leaves every earlier history as it was while later ones share its steps', () => {
    // A history kept aside (as the workspace keeps the one it shows) must not change when edits,
    // undos and redos branch off it or off the histories before it.
    const d = draft();
    const seen: { history: DraftHistory; past: string[]; present: string; future: string[] }[] = [];
    const keep = () =>
      seen.push({
        history: d.history,
        past: stepLayouts(d.history.past).map(picture),
        present: d.present(),
        future: stepLayouts(d.history.future).map(picture),
      });
    d.moveToSecondPage('a');
    keep();
    d.moveToSecondPage('b');
    keep();
    d.undo();
    keep();
    d.moveToFirstPage('c');
    keep();
    d.undo();
    d.undo();
    keep();
    d.redo();
    keep();
    d.moveToSecondPage('d');
    keep();
    expect(seen.map((s) => s.past.length)).toEqual([1, 2, 1, 2, 0, 1, 2]);
    for (const s of seen) {
      expect(s.history.past.length).toBe(s.past.length);
      expect(stepLayouts(s.history.past).map(picture)).toEqual(s.past);
      expect(picture(s.history.present)).toBe(s.present);
      expect(stepLayouts(s.history.future).map(picture)).toEqual(s.future);
    }
    // Undoing from a kept history walks back through its own steps.
    const back = undoDraft(undoDraft(seen[3]!.history));
    expect(picture(back.present)).toBe(picture(back.baseline));
    expect(stepLayouts(back.future).map(picture)).toEqual([seen[2]!.present, seen[3]!.present]);
  });
});

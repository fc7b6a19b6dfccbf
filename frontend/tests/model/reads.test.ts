import { describe, expect, it } from 'vitest';
import {
  draftKeptMessage,
  laterWrites,
  otherPhoneNothingDeleted,
  readMeetsDraft,
  reconnectedDraftKeptMessage,
  writeOfOutcome,
  type PhoneWrites,
  type ReadEffect,
  type ReadMeeting,
} from '../../src/model';

const first = '00008110-000A1B2C3D4E5F60';
const second = '00008120-001122334455667F';
const edited = { changeCount: 2, phone: first };
const waiting = { ids: ['com.example.notes'], open: true };
const replaced = (checked: string[] = [], openDeletion = false): ReadEffect => ({ draft: 'replace', checked, openDeletion });

describe('a finished read meets the draft', () => {
  const meeting = (over: Partial<ReadMeeting>): ReadMeeting => ({ draft: edited, phone: first, writes: 'none', phoneWasLost: false, ...over });

  it.each<[string, Partial<ReadMeeting>, ReadEffect]>([
    ['the first read', { draft: undefined }, replaced()],
    ['a read beside a draft without changes', { draft: { changeCount: 0, phone: first } }, replaced()],
    // Edited while the phone was read: the owner asked for this read, and nothing went away.
    ['a refresh the draft was edited during', {}, { draft: 'keep', notice: draftKeptMessage }],
    ['the poll that found the phone again', { phoneWasLost: true }, { draft: 'keep', notice: reconnectedDraftKeptMessage }],
    ['the read after a write the phone did not take', { writes: 'notTaken' }, { draft: 'keep' }],
    ['that read, once the phone came back', { writes: 'notTaken', phoneWasLost: true }, { draft: 'keep', notice: reconnectedDraftKeptMessage }],
    ['the read after a write the phone may have taken', { writes: 'mayHaveTaken' }, replaced()],
    ['that read, once the phone came back', { writes: 'mayHaveTaken', phoneWasLost: true }, replaced()],
    ['the read after a confirmed apply, with apps waiting', { writes: 'mayHaveTaken', afterRead: waiting }, replaced(waiting.ids, true)],
    [
      'the read after an apply that was not confirmed, with apps waiting',
      { writes: 'mayHaveTaken', afterRead: { ids: waiting.ids, open: false } },
      replaced(waiting.ids, false),
    ],
    ['a read of another phone', { phone: second, phoneWasLost: true }, replaced()],
    ['a read of another phone after a write the phone did not take', { phone: second, writes: 'notTaken' }, replaced()],
    [
      'a read of another phone after a confirmed apply, with apps waiting',
      { phone: second, writes: 'mayHaveTaken', afterRead: waiting },
      { ...replaced(), notice: otherPhoneNothingDeleted },
    ],
    ['a read of another phone, with apps left checked', { phone: second, afterRead: { ids: waiting.ids, open: false } }, replaced()],
  ])('%s', (_, over, effect) => {
    expect(readMeetsDraft(meeting(over))).toEqual(effect);
  });
});

describe('what the phone may have done since it was last read', () => {
  it.each<[string, PhoneWrites]>([
    ['verified', 'mayHaveTaken'],
    ['mismatch', 'mayHaveTaken'],
    ['outcomeUnknown', 'mayHaveTaken'],
    ['unchanged', 'notTaken'],
  ])('a write that ended "%s"', (outcome, writes) => {
    expect(writeOfOutcome(outcome)).toBe(writes);
  });

  it('keeps the write that may have changed the phone more, in either order', () => {
    expect(laterWrites('none', 'notTaken')).toBe('notTaken');
    expect(laterWrites('mayHaveTaken', 'notTaken')).toBe('mayHaveTaken');
    expect(laterWrites('notTaken', 'mayHaveTaken')).toBe('mayHaveTaken');
    expect(laterWrites('none', 'none')).toBe('none');
  });
});

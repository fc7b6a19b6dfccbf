// What a finished read of the phone does to the draft. A read takes the draft's place, with the
// apps to check for deletion and whether their deletion opens at once; or, when the owner's
// changes would be lost for nothing, it waits beside the draft until the draft is discarded. It
// also says what the toast tells the owner about it, if anything.

/**
 * What the phone may have done since it was last read: nothing was written to it; a layout was
 * written that it did not take (the write ended "unchanged": it still shows the layout the draft
 * started from); or a layout or a deletion was sent that it may have taken (any other ending).
 */
export type PhoneWrites = 'none' | 'notTaken' | 'mayHaveTaken';

const writeOrder: readonly PhoneWrites[] = ['none', 'notTaken', 'mayHaveTaken'];

/** Both writes together: the one that may have changed the phone more. */
export function laterWrites(a: PhoneWrites, b: PhoneWrites): PhoneWrites {
  return writeOrder.indexOf(a) >= writeOrder.indexOf(b) ? a : b;
}

/** What a finished layout write did to the phone, by the outcome its read-back found. */
export function writeOfOutcome(outcome: string): PhoneWrites {
  return outcome === 'unchanged' ? 'notTaken' : 'mayHaveTaken';
}

/**
 * What a closed review leaves for the next read: the apps to check for deletion again, and
 * whether their deletion opens at once (the write before it was confirmed).
 */
export interface AfterReadStep {
  readonly ids: readonly string[];
  readonly open: boolean;
}

export interface ReadMeeting {
  /** The draft, when there is one: its number of changes and the UDID of the phone it was read from. */
  readonly draft?: { readonly changeCount: number; readonly phone: string };
  /** The UDID of the phone the new read is of. */
  readonly phone: string;
  /** What the phone may have done since it was last read. */
  readonly writes: PhoneWrites;
  /** The phone was found missing since it was last read (no phone usable, or not attached). */
  readonly phoneWasLost: boolean;
  readonly afterRead?: AfterReadStep;
}

export type ReadEffect =
  | {
      readonly draft: 'replace';
      /** The apps checked for deletion from now on. */
      readonly checked: readonly string[];
      readonly openDeletion: boolean;
      readonly notice?: string;
    }
  | { readonly draft: 'keep'; readonly notice?: string };

export const draftKeptMessage = 'Your draft is kept: apply or discard it to load what the iPhone shows now.';
export const reconnectedDraftKeptMessage = `Your iPhone is connected again. ${draftKeptMessage}`;
export const otherPhoneNothingDeleted = 'A different iPhone is connected now, so nothing was deleted.';

/**
 * A read replaces the draft, except that a draft with changes is kept beside a read of the same
 * phone when nothing was sent to the phone since it was last read that it may have taken: its
 * snapshot then still holds what the draft's plan starts from. A read of another phone always
 * replaces the draft and the checked apps, and a deletion that waited for the read is dropped,
 * with a word. The read after a write the phone may have taken always replaces the draft, however
 * the owner edited it meanwhile, so that the next plan starts from what the phone now shows.
 */
export function readMeetsDraft({ draft, phone, writes, phoneWasLost, afterRead }: ReadMeeting): ReadEffect {
  if (draft !== undefined && draft.phone !== phone) {
    const dropped = afterRead?.open ? { notice: otherPhoneNothingDeleted } : {};
    return { draft: 'replace', checked: [], openDeletion: false, ...dropped };
  }
  if (draft !== undefined && draft.changeCount > 0 && writes !== 'mayHaveTaken') {
    // After a write the phone did not take, the waiting read shows what the draft started from:
    // there is nothing to tell, unless the phone went away in between.
    if (phoneWasLost) return { draft: 'keep', notice: reconnectedDraftKeptMessage };
    return writes === 'none' ? { draft: 'keep', notice: draftKeptMessage } : { draft: 'keep' };
  }
  return { draft: 'replace', checked: afterRead?.ids ?? [], openDeletion: afterRead?.open ?? false };
}

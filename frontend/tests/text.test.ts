import { describe, expect, it } from 'vitest';
import { appendSentence } from '../src/text';

describe('appendSentence', () => {
  it.each([
    ['Timed out waiting for the iPhone', 'Timed out waiting for the iPhone. Next.'],
    ['Saved.', 'Saved. Next.'],
    ['Are you sure?', 'Are you sure? Next.'],
    ['Stop!', 'Stop! Next.'],
    ['Reading…', 'Reading… Next.'],
    ['It said “Done.”', 'It said “Done.” Next.'],
    ['(see the log.)', '(see the log.) Next.'],
    ['Version 1.2', 'Version 1.2. Next.'],
    ['  padded  ', 'padded. Next.'],
    ['', 'Next.'],
    ['   ', 'Next.'],
  ])('joins %j', (message, joined) => {
    expect(appendSentence(message, 'Next.')).toBe(joined);
  });
});

// Helpers that let the fake bridge's replies and fake timers run inside React's act().
import { act } from '@testing-library/react';
import { vi } from 'vitest';

/** Lets the pending replies of the fake bridge arrive. */
export const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });

/** Lets fake time pass, then the replies that it released arrive. */
export async function pass(ms = 0): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await settle();
}

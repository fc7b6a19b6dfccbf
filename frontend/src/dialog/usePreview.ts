// The preview request of a dialog that runs a backend exchange. The request of one attempt is made
// once and memorised, so that running the effect again for the same attempt (as React's strict
// mode does) reuses it; an answer that arrives after the dialog closed, or after a newer attempt
// started, is dropped.
import { useEffect, useRef } from 'react';
import { toBackendError, type BackendError } from '../backend/call';

export type Settled<T> = { readonly ok: true; readonly value: T } | { readonly ok: false; readonly error: BackendError };

export function usePreview<T>(
  prepare: (() => Promise<unknown>) | undefined,
  read: (reply: unknown) => T,
  attempt: number,
  onSettled: (settled: Settled<T>) => void,
): void {
  const memo = useRef<{ attempt: number; promise: Promise<T> } | null>(null);
  const latest = useRef({ prepare, read, onSettled });
  latest.current = { prepare, read, onSettled };

  useEffect(() => {
    const { prepare: ask, read: check } = latest.current;
    if (ask === undefined) return;
    if (memo.current === null || memo.current.attempt !== attempt) {
      memo.current = { attempt, promise: new Promise<unknown>((resolve) => resolve(ask())).then(check) };
    }
    let live = true;
    memo.current.promise.then(
      (value) => live && latest.current.onSettled({ ok: true, value }),
      (reason: unknown) => live && latest.current.onSettled({ ok: false, error: toBackendError(reason) }),
    );
    return () => {
      live = false;
    };
  }, [attempt]);
}

/** A ref that is true while the component is mounted, for answers of calls it started itself. */
export function useMounted() {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

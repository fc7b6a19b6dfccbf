// A fake of the desktop shell's page bridge: answers commands from a table of handlers and records
// every call. A handler answers with a value or a promise; fail() makes it reject.
import type { ShellBridge } from '../../src/backend/call';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  readonly calls: { command: string; args: Record<string, unknown> }[];
  readonly handlers: Record<string, Handler>;
  /** The names of the commands called so far, in order. */
  commands(): string[];
  /** Sends a shell event to the listeners. */
  emit(event: string, payload: unknown): void;
}

export function fail(code: string, message?: string): Promise<never> {
  return Promise.reject(message === undefined ? { code } : { code, message });
}

/** A promise that the test settles itself. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function installBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const calls: FakeBridge['calls'] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const shell: ShellBridge = {
    invoke(command, args) {
      calls.push({ command, args });
      const handler = handlers[command];
      if (!handler) return Promise.reject(`command ${command} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (thrown) {
        return Promise.reject(thrown);
      }
    },
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
  window.__COBBLETON__ = shell;
  return {
    calls,
    handlers,
    commands: () => calls.map((c) => c.command),
    emit: (event, payload) => listeners.get(event)?.forEach((h) => h(payload)),
  };
}

export function removeBridge(): void {
  delete window.__COBBLETON__;
}

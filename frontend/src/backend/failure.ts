// What a failure says to the user: its message, or the caller's own words when it carries none
// (a record-like object with a code alone passes the call layer unchanged).
import type { BackendError } from './call';

export function failureMessage(error: BackendError, fallback: string): string {
  return typeof error.message === 'string' && error.message !== '' ? error.message : fallback;
}

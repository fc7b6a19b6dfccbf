// Loads the open-source notices. They are a module of their own that the page fetches only the
// first time they are asked for; the module loader keeps it from then on.
import type { OpenSourceNotices } from './types';

export async function loadNotices(): Promise<OpenSourceNotices> {
  const module = await import('./licenses');
  return module.default;
}

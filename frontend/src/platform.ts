// The texts that differ between the two editions of the front end, chosen once at start-up from
// the platform that the back end reports.
import { backendApi } from './backend/call';

export interface PlatformTexts {
  /** Names the computer inside sentences. */
  readonly computer: string;
  /** Names the shortcut modifier key in hints and key labels. */
  readonly shortcutKey: string;
  /** Explains the screen for a stopped iPhone service. */
  readonly appleServiceHelp: string;
}

export const platformTexts: Readonly<Record<'macos' | 'windows', PlatformTexts>> = {
  macos: {
    computer: 'Mac',
    shortcutKey: 'Cmd',
    appleServiceHelp:
      "macOS normally runs this service for you. Restart your Mac and open Cobbleton again. Cobbleton will connect automatically once it's running.",
  },
  windows: {
    computer: 'PC',
    shortcutKey: 'Ctrl',
    appleServiceHelp:
      "Apple's software is installed, but its background service isn't running. Open the Apple Devices app once, or restart your PC. Cobbleton will connect automatically once it's running.",
  },
};

let chosen: PlatformTexts = platformTexts.windows;

/** The texts of the platform chosen at start-up ("windows" until loadPlatform has run). */
export function currentPlatform(): PlatformTexts {
  return chosen;
}

/** Asks the back end for its platform once; outside the application the "windows" texts apply. */
export async function loadPlatform(): Promise<void> {
  try {
    const platform = await backendApi.hostPlatform();
    chosen = platform === 'macos' || platform === 'windows' ? platformTexts[platform] : platformTexts.windows;
  } catch {
    chosen = platformTexts.windows;
  }
}

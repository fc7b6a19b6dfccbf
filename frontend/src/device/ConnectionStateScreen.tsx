// The full-panel cards that guide the owner while no Home Screen can be edited: looking for the
// phone, connecting and trusting it, the stopped iPhone service, a failed read.
import { currentPlatform } from '../platform';
import { appendSentence } from '../text';
import { StateCard } from './StateCard';
import { AppleDevicesInstallScreen, AppleDevicesStartScreen } from './AppleDevicesScreens';
import type { ConnectionState } from './useDeviceConnection';

export interface ConnectionStateScreenProps {
  readonly state: ConnectionState;
  readonly onRetry: () => void;
}

export function ConnectionStateScreen({ state, onRetry }: ConnectionStateScreenProps) {
  const { computer, appleServiceHelp } = currentPlatform();
  switch (state.k) {
    case 'appleStopped':
      return (
        <StateCard heading="Apple's iPhone service isn't running" onRetry={onRetry}>
          <p>{appleServiceHelp}</p>
        </StateCard>
      );
    case 'none':
      return (
        <StateCard heading="Connect your iPhone" onRetry={onRetry}>
          <ol>
            <li>Plug your iPhone into this {computer} with a USB cable.</li>
            <li>
              First time on this {computer}? <b>Unlock your iPhone</b>, then tap <b>Trust</b> when it asks “Trust This
              Computer?” and enter your passcode.
            </li>
          </ol>
          <p className="muted">
            Cobbleton will connect automatically once your iPhone is plugged in. If nothing happens, unlock your iPhone.
          </p>
        </StateCard>
      );
    case 'untrusted':
      return (
        <StateCard heading="Trust this computer" onRetry={onRetry}>
          <p>Unlock your iPhone. If it asks “Trust This Computer?”, tap Trust and enter your passcode on the phone.</p>
        </StateCard>
      );
    case 'error':
      return (
        <StateCard heading="Couldn't read your iPhone" onRetry={onRetry}>
          <p>{appendSentence(state.error.message ?? '', 'Nothing was changed on the phone.')}</p>
        </StateCard>
      );
    case 'reading':
      return (
        <StateCard heading="Reading your Home Screen…">
          <p>Saving a copy of your current layout first.</p>
        </StateCard>
      );
    case 'appleMissing':
      return <AppleDevicesInstallScreen />;
    case 'appleNotStarted':
      return <AppleDevicesStartScreen />;
    case 'idle':
    case 'searching':
    case 'ready':
      return (
        <StateCard heading="Looking for your iPhone…">
          <p />
        </StateCard>
      );
  }
}

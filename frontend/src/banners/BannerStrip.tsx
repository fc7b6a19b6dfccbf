// The banners between the workspace's toolbar and its main area, in their order: the update, a
// sign-in the keychain could not keep, the demo or the connected phone's compatibility, and a
// phone that was unplugged while its layout is shown.
import type { ProbeResult } from '../backend/call';
import { currentPlatform } from '../platform';
import { CompatibilityBanner } from './CompatibilityBanner';
import { UpdateBanner } from './UpdateBanner';
import './banners.css';

export interface BannerStripProps {
  readonly demo: boolean;
  /** The keychain could not save the sign-in. */
  readonly signInNotSaved: boolean;
  /**
   * The connection while a phone is read ("ready"): its probe, whether it is still attached, and
   * a key of the read (its snapshot folder), so that each new read shows the compatibility
   * banner anew.
   */
  readonly ready?: { readonly probe: ProbeResult; readonly connected: boolean; readonly readKey: string };
}

export function BannerStrip({ demo, signInNotSaved, ready }: BannerStripProps) {
  return (
    <div className="banners">
      <UpdateBanner />
      {signInNotSaved && (
        <div className="banner" role="alert">
          Your Mac's Keychain couldn't save your sign-in, so you'll need to sign in again the next time you open Cobbleton.
        </div>
      )}
      {demo ? (
        <div className="banner">Demo layout — changes here do not affect an iPhone.</div>
      ) : (
        ready && <CompatibilityBanner key={ready.readKey} probe={ready.probe} />
      )}
      {ready && !ready.connected && (
        <div className="banner" role="alert">
          Your iPhone disconnected. Plug it back in and unlock it; your draft changes are kept. If this keeps happening, try
          another cable or a USB port directly on the {currentPlatform().computer} (not a hub).
        </div>
      )}
    </div>
  );
}

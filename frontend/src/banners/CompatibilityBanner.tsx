// Tells the owner when the connected iPhone's iOS cannot be written to yet, and lets them ask to
// be told when it can.
import { useState } from 'react';
import { backendApi, toBackendError, type ProbeResult } from '../backend/call';
import { failureMessage } from '../backend/failure';
import './banners.css';

/** Below this iOS major version applying changes is announced as impossible. */
export const minimumIosMajor = 18;

/** The leading whole number of a version text, or none when it does not start with digits. */
export function majorVersion(version: string | null | undefined): number | undefined {
  const digits = typeof version === 'string' ? /^\d+/.exec(version) : null;
  return digits ? Number.parseInt(digits[0], 10) : undefined;
}

export function CompatibilityBanner({ probe }: { readonly probe: ProbeResult }) {
  const [notified, setNotified] = useState(false);
  const [error, setError] = useState<string>();

  const version = typeof probe.productVersion === 'string' ? probe.productVersion : '';
  const label = `iOS ${version}`.trim();
  const major = majorVersion(version);
  const validated = probe.writeSupport === 'validated';

  if (!validated && major !== undefined && major < minimumIosMajor) {
    return (
      <div className="banner compat">
        <span>
          This iPhone is on {label}. Cobbleton needs iOS 18 or newer to apply changes. You can still look around and plan
          changes. To update, open <strong>Settings › General › Software Update</strong> on your iPhone, then reconnect it.
        </span>
      </div>
    );
  }
  if (validated) return null;

  function notify() {
    backendApi.notifyWhenSupported(probe.udid).then(
      () => {
        setNotified(true);
        setError(undefined);
      },
      (reason: unknown) => setError(failureMessage(toBackendError(reason), 'Something went wrong.')),
    );
  }

  return (
    <div className="banner compat">
      <span>
        Cobbleton is still being tested with {label}. You can look around and plan changes now; applying them turns on
        as soon as testing is finished.
      </span>
      {notified ? (
        <span className="muted">We'll email you when it's supported.</span>
      ) : (
        <button className="btn" type="button" onClick={notify}>
          Email me when it's supported
        </button>
      )}
      {error !== undefined && <span className="banner-error">{error}</span>}
    </div>
  );
}

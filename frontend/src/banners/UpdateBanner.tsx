// Offers an available update and installs it. Inside the application it asks once, when first
// shown, whether a newer release exists; any failure (an unreachable update service, a back end
// that does not know the command) counts as no update.
import { useEffect, useRef, useState } from 'react';
import { backendApi, isDesktopApp, toBackendError } from '../backend/call';
import { failureMessage } from '../backend/failure';
import './banners.css';

function offeredVersion(answer: unknown): string | undefined {
  if (typeof answer !== 'object' || answer === null) return undefined;
  const { version } = answer as { version?: unknown };
  return typeof version === 'string' && version !== '' ? version : undefined;
}

export function UpdateBanner() {
  const [version, setVersion] = useState<string>();
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string>();
  const checked = useRef(false);

  useEffect(() => {
    if (checked.current || !isDesktopApp()) return;
    checked.current = true;
    backendApi.updateCheck().then(
      (answer) => setVersion(offeredVersion(answer)),
      () => {},
    );
  }, []);

  if (version === undefined) return null;

  function install() {
    setInstalling(true);
    setError(undefined);
    // On success the application restarts before any answer arrives.
    backendApi.updateInstall().catch((reason: unknown) => {
      setError(failureMessage(toBackendError(reason), "The update couldn't be installed."));
      setInstalling(false);
    });
  }

  return (
    <div className="banner compat">
      <span>
        <strong>Cobbleton {version} is available.</strong> The app will close, update and reopen.
      </span>
      <button className="btn primary" type="button" disabled={installing} onClick={install}>
        {installing ? 'Updating…' : 'Install and restart'}
      </button>
      <button className="btn" type="button" disabled={installing} onClick={() => setVersion(undefined)}>
        Later
      </button>
      {error !== undefined && <span className="banner-error">{error}</span>}
    </div>
  );
}

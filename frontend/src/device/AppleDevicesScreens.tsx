// The screens for the vendor's device software that the other edition of the front end needs. The
// back end of this edition never reports those states, so they are not shown here.
import { useEffect, useState } from 'react';
import { backendApi, listenToShell } from '../backend/call';
import { StateCard } from './StateCard';

type InstallPhase = 'idle' | 'installing' | 'opening' | 'failed';

export const installProgressEvent = 'apple-install-progress';

function elapsedText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

function ProgressBar({ percent }: { percent: number | null }) {
  return percent === null ? (
    <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} />
  ) : (
    <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
      <div className="progress-fill" style={{ width: `${percent}%` }} />
    </div>
  );
}

const openStore = () => void backendApi.openAppleDevicesStore().catch(() => {});

export function AppleDevicesInstallScreen() {
  const [phase, setPhase] = useState<InstallPhase>('idle');
  const [percent, setPercent] = useState<number | null>(null);
  const [startedAt, setStartedAt] = useState(0);
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    if (phase !== 'installing') return;
    const ticker = window.setInterval(() => setNow(Date.now()), 1000);
    let stop: (() => void) | undefined;
    let gone = false;
    void listenToShell(installProgressEvent, (payload) => {
      if (typeof payload === 'number' && payload >= 0 && payload <= 100) setPercent(Math.round(payload));
    }).then((unlisten) => (gone ? unlisten() : (stop = unlisten)));
    return () => {
      gone = true;
      window.clearInterval(ticker);
      stop?.();
    };
  }, [phase]);

  function install() {
    setStartedAt(Date.now());
    setNow(Date.now());
    setPercent(null);
    setPhase('installing');
    backendApi.installAppleDevices().then(
      () => {
        setPhase('opening');
        void backendApi.openAppleDevices().catch(() => {});
      },
      () => setPhase('failed'),
    );
  }

  return (
    <StateCard heading="One free download from Apple">
      <p>Cobbleton needs Apple's free “Apple Devices” app from the Microsoft Store to talk to your iPhone over USB.</p>
      {phase === 'idle' && (
        <>
          <button className="btn primary" type="button" onClick={install}>
            Install Apple Devices for me (free)
          </button>
          <p>
            Prefer to do it yourself?{' '}
            <button className="link" type="button" onClick={openStore}>
              Open the Microsoft Store page
            </button>
          </p>
          <p className="muted">An up-to-date copy of iTunes works too.</p>
        </>
      )}
      {phase === 'installing' && (
        <>
          <p>
            <b>
              Installing Apple Devices
              {percent !== null && ` (${percent}%)`}…
            </b>
          </p>
          <ProgressBar percent={percent} />
          <p className="muted">
            Still working · {elapsedText(now - startedAt)}. Downloading from the Microsoft Store and installing Apple's
            iPhone driver usually takes 5 to 10 minutes. Keep Cobbleton open. If Windows asks for permission, click Yes.
          </p>
        </>
      )}
      {phase === 'opening' && (
        <p>
          <b>Installed.</b> Opening Apple Devices once to start its iPhone connection. You can close the Apple Devices
          window as soon as this screen moves on.
        </p>
      )}
      {phase === 'failed' && (
        <>
          <p>It couldn't be installed automatically. Install it from the Microsoft Store instead:</p>
          <ol>
            <li>Open the Microsoft Store with the button below.</li>
            <li>Click Get or Install on the Apple Devices page.</li>
            <li>Open Apple Devices once when it has been installed.</li>
            <li>Come back here: Cobbleton connects by itself.</li>
          </ol>
          <button className="btn primary" type="button" onClick={openStore}>
            Open the Microsoft Store
          </button>
        </>
      )}
    </StateCard>
  );
}

export function AppleDevicesStartScreen() {
  const [failed, setFailed] = useState(false);
  const open = () => {
    backendApi.openAppleDevices().then(
      () => setFailed(false),
      () => setFailed(true),
    );
  };
  useEffect(open, []);
  return (
    <StateCard heading="Starting Apple Devices">
      <p>
        Apple Devices is installed, but its iPhone connection only starts when the app opens. Cobbleton is opening it
        for you. You can close the Apple Devices window as soon as this screen moves on.
      </p>
      <ProgressBar percent={null} />
      {failed && (
        <p>
          Couldn't open it from here. Click the Windows <b>Start</b> button, type <b>Apple Devices</b>, and open it.
        </p>
      )}
      <button className="btn" type="button" onClick={open}>
        Open Apple Devices again
      </button>
      <p className="muted">Still stuck after a minute? Restart your PC and open Cobbleton again.</p>
    </StateCard>
  );
}

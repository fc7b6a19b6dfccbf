// A stand-in for the editor's workspace: a toolbar with the account and sign-out, the connection
// cards while no phone has been read, and the open-source notices. The Home Screen editor takes
// its place.
import { ConnectionStateScreen } from '../device/ConnectionStateScreen';
import { useDeviceConnection } from '../device/useDeviceConnection';
import { NoticesSection } from '../about/NoticesSection';

export interface WorkspaceProps {
  readonly mode: 'real' | 'demo';
  readonly email?: string;
  readonly signInNotSaved: boolean;
  readonly onSignOut: () => void;
}

export function Workspace({ mode, email, onSignOut }: WorkspaceProps) {
  const connection = useDeviceConnection(mode === 'real');
  const { state } = connection;
  return (
    <div className="shell">
      <header className="toolbar">
        <strong>Cobbleton</strong>
        <span className="muted">{mode === 'demo' ? 'Demo' : email}</span>
        <span className="spacer" />
        <button className="btn" type="button" onClick={onSignOut}>
          {mode === 'demo' ? 'Exit demo' : 'Sign out'}
        </button>
      </header>
      <div className="banners" />
      <main className="workspace-body">
        {mode === 'real' && state.k !== 'ready' ? (
          <ConnectionStateScreen state={state} onRetry={connection.refresh} />
        ) : (
          <div className="state-panel">
            <div className="state-card">
              <h2>Home Screen editor</h2>
              <p>
                {state.k === 'ready'
                  ? `${state.read.summary.pages.length} pages read from ${state.probe.deviceName ?? 'your iPhone'}.`
                  : 'The demo Home Screen opens here.'}
              </p>
              <NoticesSection />
            </div>
          </div>
        )}
      </main>
      <footer className="footer" />
    </div>
  );
}

// The root of the front end: reads the account state, then shows the loading line, the sign-in
// screen, or the workspace for a signed-in owner or the demo.
import { useCallback, useEffect, useState } from 'react';
import { backendApi, isDesktopApp, type AuthStatus } from './backend/call';
import { SignInScreen } from './signin/SignInScreen';
import { Workspace } from './workspace/Workspace';

export type AppMode = 'loading' | 'signedOut' | 'real' | 'demo';

const signedOut: AuthStatus = { configured: false, signedIn: false };

export function App() {
  const [mode, setMode] = useState<AppMode>('loading');
  const [status, setStatus] = useState<AuthStatus>(signedOut);

  useEffect(() => {
    if (!isDesktopApp()) {
      setMode('signedOut');
      return;
    }
    backendApi.authState().then(
      (answer) => {
        setStatus(answer);
        setMode(answer.signedIn ? 'real' : 'signedOut');
      },
      () => setMode('signedOut'),
    );
  }, []);

  const onSignedIn = useCallback((answer: AuthStatus) => {
    setStatus(answer);
    setMode('real');
  }, []);

  const onSignOut = useCallback(() => {
    if (mode === 'demo') {
      setMode('signedOut');
      return;
    }
    backendApi.signOut().then(
      (answer) => {
        setStatus(answer);
        setMode('signedOut');
      },
      () => {},
    );
  }, [mode]);

  if (mode === 'loading') {
    return (
      <div className="welcome" aria-busy="true">
        Loading…
      </div>
    );
  }
  if (mode === 'signedOut') {
    return <SignInScreen status={status} onSignedIn={onSignedIn} onDemo={() => setMode('demo')} />;
  }
  return (
    <Workspace mode={mode} email={status.email} signInNotSaved={status.signInNotSaved === true} onSignOut={onSignOut} />
  );
}

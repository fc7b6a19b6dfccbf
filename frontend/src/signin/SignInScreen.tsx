// The sign-in screen: signs owners in and up, asks for password-reset and confirmation e-mails,
// offers the login saved on this computer, and opens the demo.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { backendApi, isDesktopApp, type AuthStatus, type BackendError } from '../backend/call';
import { failureMessage } from '../backend/failure';
import { currentPlatform } from '../platform';

export const resendCooldownSeconds = 60;
export const lastEmailKey = 'cobbleton.lastEmail';

type ScreenMode = 'signIn' | 'signUp' | 'reset';
interface Notice {
  readonly tone: 'ok' | 'bad';
  readonly text: string;
}

function storedEmail(): string {
  try {
    return window.localStorage.getItem(lastEmailKey) ?? '';
  } catch {
    return '';
  }
}

function storeEmail(email: string): void {
  try {
    window.localStorage.setItem(lastEmailKey, email);
  } catch {
    // Storage may be unavailable; the field then simply starts empty next time.
  }
}

const titles: Record<ScreenMode, string> = {
  signIn: 'Sign in',
  signUp: 'Create your account',
  reset: 'Reset your password',
};
const submitLabels: Record<ScreenMode, string> = {
  signIn: 'Sign in',
  signUp: 'Create account',
  reset: 'Send reset email',
};

export interface SignInScreenProps {
  readonly status: AuthStatus;
  readonly onSignedIn: (status: AuthStatus) => void;
  readonly onDemo: () => void;
}

export function SignInScreen({ status, onSignedIn, onDemo }: SignInScreenProps) {
  const { computer } = currentPlatform();
  const inApp = isDesktopApp();
  const enabled = inApp && status.configured;

  const [mode, setMode] = useState<ScreenMode>('signIn');
  const [email, setEmail] = useState(storedEmail);
  const [password, setPassword] = useState('');
  const [savedEmail, setSavedEmail] = useState<string | null>(null);
  const [remember, setRemember] = useState(false);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [resendAddress, setResendAddress] = useState<string | null>(null);
  const [cooldown, setCooldown] = useState(0);
  const passwordField = useRef<HTMLInputElement>(null);

  const usingSaved =
    mode === 'signIn' &&
    savedEmail !== null &&
    savedEmail.toLowerCase() === email.trim().toLowerCase() &&
    password === '';

  useEffect(() => {
    if (!enabled) return;
    backendApi.savedLogin().then(
      (address) => {
        if (typeof address !== 'string' || address === '') return;
        setSavedEmail(address);
        setEmail(address);
        setRemember(true);
      },
      () => {},
    );
    // Asked once, when the screen first shows.
  }, []);

  useEffect(() => {
    if (cooldown <= 0) return;
    const timer = window.setTimeout(() => setCooldown((n) => n - 1), 1000);
    return () => window.clearTimeout(timer);
  }, [cooldown]);

  useEffect(() => {
    if (mode === 'signIn' && email !== '') passwordField.current?.focus();
    // Focus moves when the screen opens, its mode changes or the saved login arrives, not per key.
  }, [mode, savedEmail]);

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (!enabled || busy) return;
    const trimmed = email.trim();
    setBusy(true);
    setNotice(null);
    setResendAddress(null);
    try {
      if (mode === 'signIn') {
        const answer = await backendApi.signIn(email, password, remember);
        storeEmail(trimmed);
        onSignedIn(answer);
      } else if (mode === 'signUp') {
        const answer = await backendApi.signUp(email, password);
        setPassword('');
        if (answer?.confirmationRequired) {
          setResendAddress(trimmed);
          setCooldown(resendCooldownSeconds);
          setNotice({
            tone: 'ok',
            text: `We sent a confirmation link to ${trimmed}. Click it, then sign in here. Check your spam folder if you don't see it.`,
          });
        } else {
          setNotice({ tone: 'ok', text: 'Account created. Sign in to continue.' });
        }
        setMode('signIn');
      } else {
        await backendApi.requestPasswordReset(email);
        setNotice({ tone: 'ok', text: 'If that address has an account, a reset email is on its way.' });
        setMode('signIn');
      }
    } catch (reason) {
      const error = reason as BackendError;
      if (error.code === 'SAVED_LOGIN_INVALID') setSavedEmail(null);
      setResendAddress(error.code === 'EMAIL_NOT_CONFIRMED' ? trimmed : null);
      setNotice({ tone: 'bad', text: failureMessage(error, 'Something went wrong.') });
    } finally {
      setBusy(false);
    }
  }

  async function resend() {
    if (resendAddress === null || cooldown > 0 || busy) return;
    setBusy(true);
    try {
      await backendApi.resendConfirmation(resendAddress);
      setCooldown(resendCooldownSeconds);
      setNotice({ tone: 'ok', text: `We sent a new confirmation link to ${resendAddress}. Check your spam folder too.` });
    } catch (reason) {
      setNotice({ tone: 'bad', text: failureMessage(reason as BackendError, "Couldn't resend the email.") });
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="welcome">
      <div className="welcome-card">
        <h1>Cobbleton</h1>
        <p className="muted">
          Arrange your iPhone's Home Screen on your {computer}, preview every change, then apply it over USB.
        </p>
        {!enabled && (
          <div className="callout warn">
            {inApp
              ? `Account sign-in isn't set up on this ${computer} yet. You can explore the demo; connecting your iPhone requires signing in.`
              : 'Open this in the desktop app to sign in. The demo works here.'}
          </div>
        )}
        <form className="form" aria-labelledby="signin-title" onSubmit={submit}>
          <h2 id="signin-title">{titles[mode]}</h2>
          <label className="field">
            <span>Email</span>
            <input
              className="input"
              type="email"
              name="email"
              required
              autoComplete="email"
              disabled={!enabled}
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          </label>
          {mode !== 'reset' && (
            <label className="field">
              <span>Password</span>
              <input
                ref={passwordField}
                className="input"
                type="password"
                name="password"
                required={!usingSaved}
                minLength={mode === 'signUp' ? 8 : 1}
                autoComplete={mode === 'signUp' ? 'new-password' : 'current-password'}
                placeholder={usingSaved ? `Saved on this ${computer}` : undefined}
                disabled={!enabled}
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </label>
          )}
          {mode === 'signIn' && (
            <label className="check">
              <input
                type="checkbox"
                checked={remember}
                disabled={!enabled}
                onChange={(e) => setRemember(e.target.checked)}
              />
              <span>Remember password on this {computer}</span>
            </label>
          )}
          <button className="btn primary" type="submit" disabled={!enabled || busy}>
            {busy ? 'Please wait…' : submitLabels[mode]}
          </button>
        </form>
        {notice && (
          <div className={`callout ${notice.tone}`} role="status">
            {notice.text}
          </div>
        )}
        {resendAddress !== null && (
          <button className="link" type="button" disabled={busy || cooldown > 0} onClick={resend}>
            {cooldown > 0 ? `Resend the email in ${cooldown}s` : 'Resend the email'}
          </button>
        )}
        <div className="links">
          {mode === 'signIn' ? (
            <>
              <button className="link" type="button" onClick={() => setMode('signUp')}>
                Create an account
              </button>
              <button className="link" type="button" onClick={() => setMode('reset')}>
                Forgot password?
              </button>
            </>
          ) : (
            <button className="link" type="button" onClick={() => setMode('signIn')}>
              Back to sign in
            </button>
          )}
        </div>
        <div className="divider">or</div>
        <button className="btn" type="button" onClick={onDemo}>
          Explore the demo
        </button>
      </div>
    </div>
  );
}

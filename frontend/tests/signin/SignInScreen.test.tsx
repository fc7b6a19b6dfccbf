// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AuthStatus } from '../../src/backend/call';
import { loadPlatform } from '../../src/platform';
import { lastEmailKey, SignInScreen } from '../../src/signin/SignInScreen';
import { fail, installBridge, removeBridge, type Handler } from '../support/bridge';
import { pass, settle } from '../support/flush';

const configured: AuthStatus = { configured: true, signedIn: false };
const signedIn: AuthStatus = { configured: true, signedIn: true, email: 'me@example.com' };

beforeAll(async () => {
  installBridge({ host_platform: () => 'macos' });
  await loadPlatform();
});
beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  removeBridge();
  vi.useRealTimers();
});

function show(handlers: Record<string, Handler> = {}, status = configured) {
  const bridge = installBridge({ auth_saved_login: () => null, ...handlers });
  const onSignedIn = vi.fn();
  const onDemo = vi.fn();
  render(<SignInScreen status={status} onSignedIn={onSignedIn} onDemo={onDemo} />);
  return { bridge, onSignedIn, onDemo };
}

const email = () => screen.getByLabelText<HTMLInputElement>('Email');
const password = () => screen.getByLabelText<HTMLInputElement>('Password');
const type = (field: HTMLInputElement, value: string) => fireEvent.change(field, { target: { value } });
const submit = () => fireEvent.submit(email().closest('form')!);
/** Lets whole seconds pass one at a time, as the one-second cooldown timer runs. */
const seconds = async (n: number) => {
  for (let i = 0; i < n; i++) await pass(1000);
};

describe('the saved password', () => {
  // An e-mail field drops blanks around its value by itself; the comparison trims as well.
  it('applies when the address matches apart from letter case and blanks, and sends an empty password', async () => {
    const { bridge, onSignedIn } = show({ auth_saved_login: () => 'Me@Example.com', auth_sign_in: () => signedIn });
    await settle();
    expect(email().value).toBe('Me@Example.com');
    expect(screen.getByLabelText<HTMLInputElement>('Remember password on this Mac').checked).toBe(true);
    type(email(), '  me@example.COM ');
    expect(password().required).toBe(false);
    expect(password().placeholder).toBe('Saved on this Mac');
    submit();
    await settle();
    expect(bridge.calls.at(-1)).toEqual({
      command: 'auth_sign_in',
      args: { email: 'me@example.COM', password: '', remember: true },
    });
    expect(onSignedIn).toHaveBeenCalledWith(signedIn);
    expect(window.localStorage.getItem(lastEmailKey)).toBe('me@example.COM');
  });

  it('gives way to a typed password and applies again once the field is empty', async () => {
    show({ auth_saved_login: () => 'me@example.com' });
    await settle();
    type(password(), 'secret');
    expect(password().required).toBe(true);
    expect(password().placeholder).toBe('');
    type(password(), '');
    expect(password().required).toBe(false);
  });

  it('does not apply to another address', async () => {
    show({ auth_saved_login: () => 'me@example.com' });
    await settle();
    type(email(), 'you@example.com');
    expect(password().required).toBe(true);
  });

  it('is forgotten after SAVED_LOGIN_INVALID, so the password is required again', async () => {
    show({
      auth_saved_login: () => 'me@example.com',
      auth_sign_in: () => fail('SAVED_LOGIN_INVALID', 'The saved password no longer works. Enter your password.'),
    });
    await settle();
    submit();
    await settle();
    expect(screen.getByRole('status').textContent).toBe('The saved password no longer works. Enter your password.');
    expect(email().value).toBe('me@example.com');
    expect(password().required).toBe(true);
    expect(screen.queryByText(/Resend the email/)).toBeNull();
  });
});

describe('the confirmation e-mail', () => {
  it('is offered again after EMAIL_NOT_CONFIRMED, then cools down for 60 seconds', async () => {
    vi.useFakeTimers();
    const { bridge } = show({
      auth_sign_in: () => fail('EMAIL_NOT_CONFIRMED', 'Confirm your email first, using the link we emailed you. Check your spam folder too.'),
      auth_resend_confirmation: () => null,
    });
    type(email(), ' new@example.com ');
    type(password(), 'pw');
    submit();
    await pass();
    const resend = screen.getByRole<HTMLButtonElement>('button', { name: 'Resend the email' });
    expect(resend.disabled).toBe(false);
    fireEvent.click(resend);
    await pass();
    expect(bridge.calls.at(-1)).toEqual({ command: 'auth_resend_confirmation', args: { email: 'new@example.com' } });
    expect(screen.getByRole('status').textContent).toBe(
      'We sent a new confirmation link to new@example.com. Check your spam folder too.',
    );
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Resend the email in 60s' }).disabled).toBe(true);
    await seconds(1);
    expect(screen.getByRole('button', { name: 'Resend the email in 59s' })).toBeTruthy();
    await seconds(58);
    expect(screen.getByRole('button', { name: 'Resend the email in 1s' })).toBeTruthy();
    await seconds(1);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Resend the email' }).disabled).toBe(false);
  });

  it('is announced after a sign-up that needs confirmation, which lands in sign-in with a cooldown', async () => {
    vi.useFakeTimers();
    const { bridge } = show({ auth_sign_up: () => ({ confirmationRequired: true }) });
    fireEvent.click(screen.getByRole('button', { name: 'Create an account' }));
    expect(screen.getByRole('form', { name: 'Create your account' })).toBeTruthy();
    type(email(), 'new@example.com ');
    type(password(), 'long enough');
    submit();
    await pass();
    expect(bridge.calls.at(-1)).toEqual({ command: 'auth_sign_up', args: { email: 'new@example.com', password: 'long enough' } });
    expect(screen.getByRole('form', { name: 'Sign in' })).toBeTruthy();
    expect(password().value).toBe('');
    expect(screen.getByRole('status').textContent).toBe(
      "We sent a confirmation link to new@example.com. Click it, then sign in here. Check your spam folder if you don't see it.",
    );
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Resend the email in 60s' }).disabled).toBe(true);
    await seconds(60);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Resend the email' }).disabled).toBe(false);
  });

  it('shows its own text when resending fails without a message', async () => {
    show({ auth_sign_in: () => fail('EMAIL_NOT_CONFIRMED', 'x'), auth_resend_confirmation: () => fail('NETWORK') });
    type(email(), 'a@b.c');
    type(password(), 'pw');
    submit();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Resend the email' }));
    await settle();
    expect(screen.getByRole('status').textContent).toBe("Couldn't resend the email.");
  });
});

describe('the form', () => {
  it.each<[string, Handler, string]>([
    ['a failure with a message', () => fail('INVALID_CREDENTIALS', 'Email or password is incorrect.'), 'Email or password is incorrect.'],
    ['a failure without one', () => fail('AUTH_FAILED'), 'Something went wrong.'],
    ['a shell refusal', () => Promise.reject('command not found'), 'command not found'],
  ])('shows %s as a bad notice', async (_name, handler, text) => {
    show({ auth_sign_in: handler });
    type(email(), 'a@b.c');
    type(password(), 'pw');
    submit();
    await settle();
    const notice = screen.getByRole('status');
    expect(notice.textContent).toBe(text);
    expect(notice.className).toBe('callout bad');
  });

  it('sends a reset e-mail and returns to sign-in', async () => {
    const { bridge } = show({ auth_request_password_reset: () => null });
    fireEvent.click(screen.getByRole('button', { name: 'Forgot password?' }));
    expect(screen.queryByLabelText('Password')).toBeNull();
    type(email(), 'a@b.c');
    submit();
    await settle();
    expect(bridge.calls.at(-1)).toEqual({ command: 'auth_request_password_reset', args: { email: 'a@b.c' } });
    expect(screen.getByRole('form', { name: 'Sign in' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('If that address has an account, a reset email is on its way.');
  });

  it('keeps the typed address and password when switching modes', () => {
    show();
    fireEvent.click(screen.getByRole('button', { name: 'Create an account' }));
    type(email(), 'a@b.c');
    type(password(), 'typed password');
    fireEvent.click(screen.getByRole('button', { name: 'Back to sign in' }));
    expect(email().value).toBe('a@b.c');
    expect(password().value).toBe('typed password');
  });

  it('starts from the last signed-in address and focuses the password', async () => {
    window.localStorage.setItem(lastEmailKey, 'last@example.com');
    show();
    await settle();
    expect(email().value).toBe('last@example.com');
    expect(document.activeElement).toBe(password());
  });

  it('is disabled when sign-in is not set up, and the demo still opens', () => {
    const { bridge, onDemo } = show({}, { configured: false, signedIn: false });
    expect(
      screen.getByText(
        "Account sign-in isn't set up on this Mac yet. You can explore the demo; connecting your iPhone requires signing in.",
      ),
    ).toBeTruthy();
    expect(email().disabled && password().disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Sign in' }).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Explore the demo' }));
    expect(onDemo).toHaveBeenCalledOnce();
    expect(bridge.calls).toEqual([]);
  });

  it('reads "Please wait…" and takes no second submission while a request runs', async () => {
    let release!: (s: AuthStatus) => void;
    const { bridge } = show({ auth_sign_in: () => new Promise((resolve) => (release = resolve)) });
    type(email(), 'a@b.c');
    type(password(), 'pw');
    submit();
    await settle();
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Please wait…' }).disabled).toBe(true);
    submit();
    await settle();
    expect(bridge.commands().filter((c) => c === 'auth_sign_in')).toHaveLength(1);
    release(signedIn);
    await settle();
  });
});

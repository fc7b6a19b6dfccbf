// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../src/App';
import { currentPlatform, loadPlatform, platformTexts } from '../src/platform';
import { fail, installBridge, removeBridge, type Handler } from './support/bridge';
import { settle } from './support/flush';

afterEach(() => {
  cleanup();
  removeBridge();
});

async function start(handlers?: Record<string, Handler>) {
  const bridge = handlers ? installBridge({ host_platform: () => 'macos', ...handlers }) : undefined;
  await loadPlatform();
  render(<App />);
  await settle();
  return bridge;
}

const signedOut = { configured: true, signedIn: false };
const signedIn = { configured: true, signedIn: true, email: 'me@example.com' };

describe('platform', () => {
  it('takes the entry the back end names, and the other edition outside the application', async () => {
    installBridge({ host_platform: () => 'macos' });
    await loadPlatform();
    expect(currentPlatform()).toBe(platformTexts.macos);
    removeBridge();
    await loadPlatform();
    expect(currentPlatform()).toBe(platformTexts.windows);
  });
});

describe('App', () => {
  it('outside the application shows the sign-in screen with the other edition texts, disabled, and a working demo', async () => {
    await start();
    expect(screen.getByText('Open this in the desktop app to sign in. The demo works here.')).toBeTruthy();
    expect(screen.getByText('Remember password on this PC')).toBeTruthy();
    expect(screen.getByLabelText<HTMLInputElement>('Email').disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Explore the demo' }));
    expect(screen.getByRole('button', { name: 'Exit demo' })).toBeTruthy();
  });

  it('opens the workspace for a restored session', async () => {
    await start({ auth_state: () => signedIn, apple_software_status: () => new Promise(() => {}) });
    expect(screen.getByText('me@example.com')).toBeTruthy();
  });

  it('treats a failing account state as sign-in not set up', async () => {
    await start({ auth_state: () => fail('NETWORK', 'x') });
    expect(screen.getByText(/Account sign-in isn't set up on this Mac yet/)).toBeTruthy();
  });

  it('signs out through the back end once, and leaves the demo without a call', async () => {
    const bridge = (await start({
      auth_state: () => signedOut,
      auth_saved_login: () => null,
      auth_sign_in: () => signedIn,
      auth_sign_out: () => signedOut,
      apple_software_status: () => new Promise(() => {}),
    }))!;
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'me@example.com' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.submit(screen.getByRole('form', { name: 'Sign in' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await settle();
    expect(bridge.commands().filter((c) => c === 'auth_sign_out')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Explore the demo' }));
    const before = bridge.calls.length;
    fireEvent.click(screen.getByRole('button', { name: 'Exit demo' }));
    await settle();
    expect(screen.getByRole('form', { name: 'Sign in' })).toBeTruthy();
    expect(bridge.calls.slice(before).map((c) => c.command)).toEqual(['auth_saved_login']);
  });

  it('stays in the workspace when signing out fails', async () => {
    await start({ auth_state: () => signedIn, auth_sign_out: () => fail('NETWORK', 'x'), apple_software_status: () => new Promise(() => {}) });
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await settle();
    expect(screen.getByRole('button', { name: 'Sign out' })).toBeTruthy();
  });
});

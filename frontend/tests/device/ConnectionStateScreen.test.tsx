// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ProbeResult } from '../../src/backend/call';
import { ConnectionStateScreen } from '../../src/device/ConnectionStateScreen';
import type { ConnectionState } from '../../src/device/useDeviceConnection';
import { loadPlatform } from '../../src/platform';
import { installBridge, removeBridge } from '../support/bridge';

beforeAll(async () => {
  installBridge({ host_platform: () => 'macos' });
  await loadPlatform();
  removeBridge();
});
afterEach(cleanup);

const probe: ProbeResult = { udid: 'U1', paired: false };

describe('ConnectionStateScreen', () => {
  it.each<[ConnectionState, string, string, boolean]>([
    [
      { k: 'appleStopped' },
      "Apple's iPhone service isn't running",
      "macOS normally runs this service for you. Restart your Mac and open Cobbleton again. Cobbleton will connect automatically once it's running.",
      true,
    ],
    [
      { k: 'none' },
      'Connect your iPhone',
      'Plug your iPhone into this Mac with a USB cable.' +
        'First time on this Mac? Unlock your iPhone, then tap Trust when it asks “Trust This Computer?” and enter your passcode.' +
        'Cobbleton will connect automatically once your iPhone is plugged in. If nothing happens, unlock your iPhone.',
      true,
    ],
    [
      { k: 'untrusted', probe },
      'Trust this computer',
      'Unlock your iPhone. If it asks “Trust This Computer?”, tap Trust and enter your passcode on the phone.',
      true,
    ],
    [
      { k: 'error', error: { code: 'TIMEOUT', message: 'Timed out waiting for the iPhone' } },
      "Couldn't read your iPhone",
      'Timed out waiting for the iPhone. Nothing was changed on the phone.',
      true,
    ],
    [
      { k: 'error', error: { code: 'DEVICE_LOCKED', message: 'Unlock the iPhone and try again' } },
      "Couldn't read your iPhone",
      'Unlock the iPhone and try again. Nothing was changed on the phone.',
      true,
    ],
    [
      { k: 'error', error: { code: 'BUSY', message: 'The iPhone is busy with another task. Try again in a moment.' } },
      "Couldn't read your iPhone",
      'The iPhone is busy with another task. Try again in a moment. Nothing was changed on the phone.',
      true,
    ],
    [{ k: 'reading', probe }, 'Reading your Home Screen…', 'Saving a copy of your current layout first.', false],
    [{ k: 'idle' }, 'Looking for your iPhone…', '', false],
    [{ k: 'searching' }, 'Looking for your iPhone…', '', false],
  ])('shows the card of %j', (state, heading, text, retry) => {
    const onRetry = vi.fn();
    render(<ConnectionStateScreen state={state} onRetry={onRetry} />);
    const card = screen.getByRole('status');
    expect(card.querySelector('h2')?.textContent).toBe(heading);
    const body = [...card.children].filter((el) => el.tagName !== 'H2' && el.tagName !== 'BUTTON');
    expect(body.map((el) => el.textContent).join('')).toBe(text);
    const button = screen.queryByRole('button', { name: 'Try again' });
    expect(button !== null).toBe(retry);
    if (button) {
      fireEvent.click(button);
      expect(onRetry).toHaveBeenCalledOnce();
    }
  });

  it('shows an error message from the phone as text, not markup', () => {
    render(<ConnectionStateScreen state={{ k: 'error', error: { code: 'X', message: '<b>bold</b>' } }} onRetry={() => {}} />);
    expect(screen.getByText('<b>bold</b>. Nothing was changed on the phone.')).toBeTruthy();
    expect(document.querySelector('.state-card b')).toBeNull();
  });
});

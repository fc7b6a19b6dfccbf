// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { describe, expect, it } from 'vitest';
import type { ProbeResult } from '../../src/backend/call';
import { BannerStrip } from '../../src/banners/BannerStrip';
import { CompatibilityBanner } from '../../src/banners/CompatibilityBanner';
import { UpdateBanner } from '../../src/banners/UpdateBanner';
import { deferred, fail, installBridge, removeBridge, type Handler } from '../support/bridge';
import { settle } from '../support/flush';
import { onMacOS } from '../support/platform';

onMacOS();

const udid = '00008110-001A2B3C4D5E6F70';
const probe = (productVersion: string | undefined, writeSupport: ProbeResult['writeSupport']): ProbeResult => ({
  udid,
  paired: true,
  ...(productVersion === undefined ? {} : { productVersion }),
  writeSupport,
});
const bannerText = () => document.querySelector('.banner.compat > span')?.textContent ?? null;

describe('CompatibilityBanner', () => {
  const tooOld = (label: string) =>
    `This iPhone is on ${label}. Cobbleton needs iOS 18 or newer to apply changes. You can still look around and plan changes. To update, open Settings › General › Software Update on your iPhone, then reconnect it.`;
  const inTesting = (label: string) =>
    `Cobbleton is still being tested with ${label}. You can look around and plan changes now; applying them turns on as soon as testing is finished.`;

  it.each<[string | undefined, ProbeResult['writeSupport'], string | null]>([
    ['17.6.1', 'unknown', tooOld('iOS 17.6.1')],
    ['17.6.1', 'blocked', tooOld('iOS 17.6.1')],
    ['17.6.1', 'validated', null],
    ['18.2', 'validated', null],
    ['18.2', 'blocked', inTesting('iOS 18.2')],
    ['26.0', 'unknown', inTesting('iOS 26.0')],
    [undefined, 'unknown', inTesting('iOS')],
    ['beta 3', undefined, inTesting('iOS beta 3')],
    [' 9.3 ', 'unknown', inTesting('iOS  9.3')],
  ])('for iOS %j and %j shows %j', (version, support, text) => {
    installBridge();
    render(<CompatibilityBanner probe={probe(version, support)} />);
    expect(bannerText()).toBe(text);
    expect(screen.queryByRole('button', { name: "Email me when it's supported" }) !== null).toBe(text?.startsWith('Cobbleton is still') ?? false);
  });

  it('asks to be told when the iPhone is supported, and then says so', async () => {
    const bridge = installBridge({ compat_notify: () => null });
    render(<CompatibilityBanner probe={probe('26.0', 'unknown')} />);
    fireEvent.click(screen.getByRole('button', { name: "Email me when it's supported" }));
    await settle();
    expect(bridge.calls).toEqual([{ command: 'compat_notify', args: { udid } }]);
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.getByText("We'll email you when it's supported.").className).toBe('muted');
  });

  it('shows a failed notice by its message beside the button, which is still offered', async () => {
    installBridge({ compat_notify: () => fail('NETWORK', 'Could not reach the server') });
    render(<CompatibilityBanner probe={probe('26.0', 'unknown')} />);
    fireEvent.click(screen.getByRole('button', { name: "Email me when it's supported" }));
    await settle();
    expect(screen.getByText('Could not reach the server').className).toBe('banner-error');
    expect(screen.getByRole('button', { name: "Email me when it's supported" })).toBeTruthy();
  });
});

describe('UpdateBanner', () => {
  function show(handlers: Record<string, Handler>) {
    const bridge = installBridge(handlers);
    render(
      <StrictMode>
        <UpdateBanner />
      </StrictMode>,
    );
    return bridge;
  }

  it('in a plain browser asks nothing and shows nothing', async () => {
    removeBridge();
    const { container } = render(<UpdateBanner />);
    await settle();
    expect(container.innerHTML).toBe('');
  });

  it.each<[string, Handler]>([
    ['no update', () => null],
    ['a failed check', () => fail('UPDATE_FAILED', "Couldn't reach the update service.")],
    ['a back end without the command', () => Promise.reject('command update_check not found')],
    ['an answer without a version', () => ({ notes: 'x' })],
  ])('shows nothing after %s', async (_name, check) => {
    const bridge = show({ update_check: check });
    await settle();
    expect(bridge.commands()).toEqual(['update_check']);
    expect(document.querySelector('.banner')).toBeNull();
  });

  it('offers an update once, and Later drops it', async () => {
    const bridge = show({ update_check: () => ({ version: '0.2.0', notes: 'Better things' }) });
    await settle();
    expect(bridge.commands()).toEqual(['update_check']);
    expect(bannerText()).toBe('Cobbleton 0.2.0 is available. The app will close, update and reopen.');
    expect(screen.queryByText(/Better things/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(document.querySelector('.banner')).toBeNull();
  });

  it.each<[string, Handler, string]>([
    ['BUSY', () => fail('BUSY', 'Wait for the iPhone task to finish, then install the update.'), 'Wait for the iPhone task to finish, then install the update.'],
    ['a failure without a message', () => fail('UPDATE_FAILED'), "The update couldn't be installed."],
  ])('installs, and after %s shows why beside usable buttons', async (_name, install, text) => {
    const answer = deferred<unknown>();
    show({ update_check: () => ({ version: '0.2.0', notes: null }), update_install: () => answer.promise });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Install and restart' }));
    const buttons = () => screen.getAllByRole<HTMLButtonElement>('button');
    expect(buttons().map((b) => [b.textContent, b.disabled])).toEqual([
      ['Updating…', true],
      ['Later', true],
    ]);
    answer.resolve(install({}));
    await settle();
    expect(screen.getByText(text).className).toBe('banner-error');
    expect(buttons().map((b) => [b.textContent, b.disabled])).toEqual([
      ['Install and restart', false],
      ['Later', false],
    ]);
  });
});

describe('BannerStrip', () => {
  const ready = (connected: boolean) => ({ probe: probe('26.0', 'unknown'), connected, readKey: '/snap/1' });
  const banners = () => [...document.querySelectorAll('.banners > *')].map((el) => el.textContent);

  it('shows the banners in their order', async () => {
    installBridge({ update_check: () => ({ version: '0.2.0' }) });
    render(<BannerStrip demo={false} signInNotSaved ready={ready(false)} />);
    await settle();
    const shown = banners();
    expect(shown).toHaveLength(4);
    expect(shown[0]).toMatch(/^Cobbleton 0\.2\.0 is available\./);
    expect(shown[1]).toBe(
      "Your Mac's Keychain couldn't save your sign-in, so you'll need to sign in again the next time you open Cobbleton.",
    );
    expect(shown[2]).toMatch(/^Cobbleton is still being tested with iOS 26\.0\./);
    expect(shown[3]).toBe(
      'Your iPhone disconnected. Plug it back in and unlock it; your draft changes are kept. If this keeps happening, try another cable or a USB port directly on the Mac (not a hub).',
    );
  });

  it('shows the demo banner in place of the compatibility banner, and nothing else by itself', async () => {
    installBridge({ update_check: () => null });
    render(<BannerStrip demo signInNotSaved={false} />);
    await settle();
    expect(banners()).toEqual(['Demo layout — changes here do not affect an iPhone.']);
    cleanup();
    render(<BannerStrip demo={false} signInNotSaved={false} ready={ready(true)} />);
    await settle();
    expect(banners()).toHaveLength(1);
  });

  it('offers the notice again for a new read', async () => {
    installBridge({ update_check: () => null, compat_notify: () => null });
    const view = render(<BannerStrip demo={false} signInNotSaved={false} ready={ready(true)} />);
    fireEvent.click(screen.getByRole('button', { name: "Email me when it's supported" }));
    await settle();
    view.rerender(<BannerStrip demo={false} signInNotSaved={false} ready={ready(true)} />);
    expect(screen.queryByRole('button')).toBeNull();
    view.rerender(<BannerStrip demo={false} signInNotSaved={false} ready={{ ...ready(true), readKey: '/snap/2' }} />);
    expect(screen.getByRole('button', { name: "Email me when it's supported" })).toBeTruthy();
  });
});

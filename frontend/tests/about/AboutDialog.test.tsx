// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { AboutDialog } from '../../src/about/AboutDialog';
import type { OpenSourceNotices } from '../../src/notices/types';
import { fail, installBridge, type Handler } from '../support/bridge';
import { settle } from '../support/flush';
import { onMacOS } from '../support/platform';

const notices: OpenSourceNotices = {
  count: 3,
  groups: [
    {
      packages: [
        { name: '@dnd-kit/core', version: '6.3.1', license: 'MIT', repository: '' },
        { name: 'react', version: '19.3.1', license: 'MIT', repository: '' },
      ],
      text: 'MIT License\n\nCopyright …',
    },
    { packages: [{ name: 'libCoreThings', version: '2.0', license: 'BSD-3-Clause', repository: '' }], text: 'BSD' },
    { packages: [{ name: 'openssl', version: '3.0.17', license: 'Apache-2.0', repository: '' }], text: 'Apache' },
  ],
};
vi.mock('../../src/notices/load', () => ({ loadNotices: () => Promise.resolve(notices) }));

onMacOS();

function open(handlers: Record<string, Handler> = {}) {
  const bridge = installBridge({ app_version: () => '0.1.9', open_site_page: () => null, ...handlers });
  const onClose = vi.fn();
  render(<AboutDialog onClose={onClose} />);
  return { bridge, onClose };
}

const title = () => document.getElementById('about-title')!.textContent;
const summaries = () => [...document.querySelectorAll('.license-list summary')].map((s) => s.textContent);
const search = (text: string) => fireEvent.change(screen.getByRole('searchbox', { name: 'Search packages' }), { target: { value: text } });

describe('AboutDialog', () => {
  it('names the version once it is known, with Close focused', async () => {
    open();
    expect(screen.getByRole('dialog', { name: 'Cobbleton' })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close' }));
    await settle();
    expect(title()).toBe('Cobbleton 0.1.9');
    expect(screen.getByText('Organize your iPhone Home Screen on your Mac.')).toBeTruthy();
  });

  it('shows only the name when the version cannot be asked', async () => {
    open({ app_version: () => fail('HOST', 'no') });
    await settle();
    expect(title()).toBe('Cobbleton');
  });

  it('opens each site page by its key and stays open, also when that fails', async () => {
    const { bridge, onClose } = open({ open_site_page: (args) => (args.page === 'terms' ? fail('HOST') : null) });
    for (const label of ['Website', 'Support', 'Privacy', 'Terms', 'Refunds']) fireEvent.click(screen.getByRole('button', { name: label }));
    await settle();
    expect(bridge.calls.filter((c) => c.command === 'open_site_page').map((c) => c.args.page)).toEqual([
      'home',
      'support',
      'privacy',
      'terms',
      'refunds',
    ]);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('closes with Close and with Escape anywhere inside', () => {
    const { onClose } = open();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open-source licenses' }));
    fireEvent.keyDown(screen.getByRole('searchbox'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('loads the notices when asked, and searches package names only', async () => {
    open();
    fireEvent.click(screen.getByRole('button', { name: 'Open-source licenses' }));
    expect(screen.getByText(/^Cobbleton is built with/).textContent).toBe(
      "Cobbleton is built with these open-source packages. Their authors' notices follow.",
    );
    expect(screen.getByRole('status').textContent).toBe('Loading…');
    await settle();
    expect(screen.getByText(/^Cobbleton is built with/).textContent).toContain('built with 3 open-source');
    expect(summaries()).toEqual(['@dnd-kit/core 6.3.1, react 19.3.1 · MIT', 'libCoreThings 2.0 · BSD-3-Clause', 'openssl 3.0.17 · Apache-2.0']);
    search(' CORE ');
    expect(summaries()).toEqual(['@dnd-kit/core 6.3.1, react 19.3.1 · MIT', 'libCoreThings 2.0 · BSD-3-Clause']);
    search('Apache');
    expect(screen.getByText('No packages match.')).toBeTruthy();
  });

  it('starts again closed and with an empty search when opened anew', async () => {
    open();
    fireEvent.click(screen.getByRole('button', { name: 'Open-source licenses' }));
    await settle();
    search('react');
    cleanup();
    open();
    expect(screen.queryByRole('searchbox')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Open-source licenses' }));
    expect(screen.getByRole<HTMLInputElement>('searchbox').value).toBe('');
    await settle();
    expect(summaries()).toHaveLength(3);
  });
});

// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppRow, SnapshotEntry } from '../../src/backend/call';
import { LibrarySidebar, type LibrarySidebarProps } from '../../src/library/LibrarySidebar';
import { installCssEscape } from '../support/css';
import { app, layout } from '../model/fixtures';

beforeEach(installCssEscape);
afterEach(cleanup);

const installed = (bundle: string, name: string, deletable: boolean): AppRow => ({
  bundleId: `com.example.${bundle}`,
  name,
  type: deletable ? 'User' : 'System',
  deletable,
  offloaded: false,
  onHomeScreen: false,
});

function show(extra: Partial<LibrarySidebarProps> = {}) {
  const props: LibrarySidebarProps = {
    layout: { ...layout([app('mail', 'Mail')], [app('maps', 'Maps')]), removed: [app('old', 'Old')] },
    icons: {},
    selection: [],
    snapshots: null,
    installed: [installed('mail', 'Mail', false), installed('maps', 'Maps', true), installed('zeta', 'Zeta', true), installed('old', 'Old', true)],
    demo: false,
    deleteSet: new Set(['com.example.zeta']),
    onToggleDelete: vi.fn(),
    onClearDelete: vi.fn(),
    onDelete: vi.fn(),
    onSelect: vi.fn(),
    onReveal: vi.fn(),
    onRestore: vi.fn(),
    onRenameFolder: vi.fn(),
    ...extra,
  };
  render(<LibrarySidebar {...props} />);
  return props;
}

describe('the library sidebar', () => {
  it('selects and reveals only rows that stand on the Home Screen', () => {
    const props = show();
    const list = screen.getByRole('listbox', { name: 'Apps' });
    fireEvent.click(within(list).getByRole('option', { name: /Maps/ }), { ctrlKey: true });
    fireEvent.click(within(list).getByRole('option', { name: /Zeta/ }));
    fireEvent.click(within(list).getByRole('option', { name: /Old/ }));
    expect(props.onSelect).toHaveBeenCalledExactlyOnceWith('maps', true);
    expect(props.onReveal).toHaveBeenCalledExactlyOnceWith('maps');
    expect(within(list).getByRole('option', { name: /Zeta/ }).textContent).toContain('App Library');
    expect(within(list).getByRole('option', { name: /Old/ }).textContent).toContain('Removed (draft)');
    expect(within(list).getByRole('option', { name: /Mail/ }).textContent).toContain('Apple · Dock');
    expect(screen.queryByLabelText('Delete Mail')).toBeNull();
    expect(document.querySelector('[title="Apple system app — can\'t be deleted here"]')).toBeTruthy();
  });

  it('counts the checked apps and offers to clear or delete them', () => {
    const props = show();
    expect(screen.getByText('1 checked')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Delete 1 app…' }));
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    fireEvent.click(screen.getByLabelText('Delete Maps'));
    expect(props.onDelete).toHaveBeenCalledOnce();
    expect(props.onClearDelete).toHaveBeenCalledOnce();
    expect(props.onToggleDelete).toHaveBeenCalledWith('com.example.maps');
    fireEvent.change(screen.getByLabelText('Search apps'), { target: { value: 'nothing like it' } });
    expect(screen.getByRole('heading', { name: 'No matches' })).toBeTruthy();
  });

  it('lists the snapshots to restore, or says when they are saved', () => {
    const entries: SnapshotEntry[] = [
      { snapshotDir: '/s/3', label: 'post4', readable: true, observedAt: '2026-03-01T10:00:00Z', device: { ProductVersion: '18.1' } },
      { snapshotDir: '/s/2', label: 'post1', readable: true },
      { snapshotDir: '/s/1', label: 'nightly', readable: true, observedAt: null },
      { snapshotDir: '/s/0', label: 'read', readable: false },
    ];
    const props = show({ snapshots: entries });
    fireEvent.click(screen.getByRole('tab', { name: 'Snapshots' }));
    const rows = screen.getAllByRole('listitem');
    expect(rows.map((r) => r.querySelector('b')?.textContent)).toEqual(['After a change', 'nightly']);
    expect(rows[0]!.textContent).toMatch(/ · iOS 18\.1/);
    expect(rows[1]!.textContent).toContain('Unknown time · iOS ?');
    fireEvent.click(within(rows[1]!).getByRole('button', { name: 'Restore this layout…' }));
    expect(props.onRestore).toHaveBeenCalledWith(entries[2]);
    cleanup();
    show();
    fireEvent.click(screen.getByRole('tab', { name: 'Snapshots' }));
    expect(screen.getByRole('heading', { name: 'Snapshots are saved when you connect an iPhone.' })).toBeTruthy();
  });
});

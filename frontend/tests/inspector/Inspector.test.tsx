// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { DndContext } from '@dnd-kit/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Inspector, type InspectorProps } from '../../src/inspector/Inspector';
import { FolderNameDialog } from '../../src/inspector/FolderNameDialog';
import { loadPlatform } from '../../src/platform';
import { installBridge, removeBridge } from '../support/bridge';
import { app, folder, layout, webclip, widget } from '../model/fixtures';

afterEach(() => {
  cleanup();
  removeBridge();
});

// Dock: app k; page 1: apps a and b, web clip c, folder G (g1 g2 / g3), widget w; page 2: folder H.
const home = layout(
  [app('k', 'Keys')],
  [app('a', 'Alpha'), app('b', 'Beta'), webclip('c'), folder('G', 'Games', [[app('g1', 'Chess'), app('g2', 'Go')], [app('g3')]]), widget('w')],
  [folder('H', 'Home', [[app('h1')]])],
);

async function show(selection: string[], inspectedId?: string, extra: Partial<InspectorProps> = {}) {
  installBridge({ host_platform: () => 'macos' });
  await loadPlatform();
  const props: InspectorProps = {
    layout: home,
    icons: {},
    selection,
    ...(inspectedId !== undefined ? { inspectedId } : {}),
    draggingIds: new Set(),
    deletable: new Set(['com.example.a', 'com.example.b', 'com.example.g1']),
    deleteSet: new Set(['com.example.b']),
    onSelect: vi.fn(),
    onInspect: vi.fn(),
    onRename: vi.fn(),
    onMoveToPage: vi.fn(),
    onMoveToFolder: vi.fn(),
    onRemove: vi.fn(),
    onCreateFolder: vi.fn(),
    onUngroup: vi.fn(),
    onToggleDelete: vi.fn(),
    ...extra,
  };
  render(
    <DndContext>
      <Inspector {...props} />
    </DndContext>,
  );
  return props;
}

const button = (name: string | RegExp) => screen.queryByRole('button', { name });

describe('the inspector', () => {
  it('guides with the Mac texts while nothing is selected', async () => {
    await show([]);
    expect(screen.getByText('Select an icon or folder. Cmd-click to select several, then drag them together.')).toBeTruthy();
  });

  it('with several selected hides the details of the inspected app', async () => {
    await show(['a', 'b'], 'a');
    expect(screen.getByRole('heading', { name: '2 items selected' })).toBeTruthy();
    expect(screen.queryByRole('heading', { name: 'Alpha' })).toBeNull();
    expect(button('New folder with 2 items…')).toBeTruthy();
    expect(button('Remove 2 apps from Home Screen')).toBeTruthy();
    expect(screen.getByLabelText('Select Alpha for deletion')).toBeTruthy();
    expect(screen.getByLabelText<HTMLInputElement>('Select Beta for deletion').checked).toBe(true);
  });

  it('with a folder inspected shows its editor and the selection inside it', async () => {
    await show(['g1', 'g2'], 'G');
    expect(screen.getByRole('heading', { name: 'Games' })).toBeTruthy();
    expect(screen.getByText('Folder · 3 items · Page 1')).toBeTruthy();
    expect(screen.getByLabelText('Games page 2')).toBeTruthy();
    expect(screen.getByRole('heading', { name: '2 selected in this folder' })).toBeTruthy();
    expect(screen.getByText(/^Puts these apps on page 1 where the folder is\./)).toBeTruthy();
  });

  it('for an item in a folder opens the folder, and shows the bundle identifier', async () => {
    const props = await show(['g1'], 'g1');
    expect(screen.getByText('App · Page 1 · in Games')).toBeTruthy();
    expect(screen.getByText('com.example.g1')).toBeTruthy();
    fireEvent.click(button('‹ Open folder “Games”')!);
    expect(props.onInspect).toHaveBeenCalledWith('G');
    cleanup();
    await show(['g1'], 'G');
    expect(screen.getByRole('heading', { name: 'Selected: Chess' })).toBeTruthy();
  });

  it('moves a Dock and a page app together but removes only the page app, and makes no folder', async () => {
    const props = await show(['k', 'a'], 'a');
    expect(screen.getByRole('heading', { name: 'Move 2 items' })).toBeTruthy();
    expect(button('Remove app from Home Screen')).toBeTruthy();
    expect(button(/^New folder/)).toBeNull();
    fireEvent.change(screen.getByLabelText('Move to page'), { target: { value: '2' } });
    expect(props.onMoveToPage).toHaveBeenCalledWith(['k', 'a'], 2);
    expect(screen.getByRole('option', { name: 'New page (3)' })).toBeTruthy();
    fireEvent.click(button('Remove app from Home Screen')!);
    expect(props.onRemove).toHaveBeenCalledWith(['a']);
  });

  it('offers a web clip moves and folders but neither removal nor deletion', async () => {
    await show(['c'], 'c');
    expect(screen.getByText('Web shortcut · Page 1')).toBeTruthy();
    expect(button('New folder…')).toBeTruthy();
    expect(button(/^Remove/)).toBeNull();
    expect(screen.queryByRole('checkbox')).toBeNull();
  });

  it('shows no move block for widgets only, and leaves selected folders out of the folder list', async () => {
    await show(['w'], 'w');
    expect(screen.getByText('This item will be preserved. Editing it is not supported.')).toBeTruthy();
    expect(screen.queryByLabelText('Move to page')).toBeNull();
    cleanup();
    const props = await show(['H', 'a']);
    const list = screen.getByLabelText<HTMLSelectElement>('Move into folder');
    expect([...list.options].map((o) => o.text)).toEqual(['Move into folder…', 'Games']);
    fireEvent.change(list, { target: { value: 'G' } });
    expect(props.onMoveToFolder).toHaveBeenCalledWith(['H', 'a'], 'G');
  });

  it('renames from the name field only with a new, non-blank name', async () => {
    const props = await show(['G'], 'G');
    const field = screen.getByLabelText<HTMLInputElement>('Folder name');
    for (const typed of ['', '   ', '  Games  ']) {
      fireEvent.change(field, { target: { value: typed } });
      fireEvent.blur(field);
      expect(field.value).toBe('Games');
    }
    fireEvent.change(field, { target: { value: 'Play ' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(field.value).toBe('Games');
    expect(props.onRename).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: ' Play ' } });
    fireEvent.blur(field);
    expect(props.onRename).toHaveBeenCalledWith('G', ' Play ');
  });
});

describe('the folder name dialog', () => {
  it('confirms a trimmed name of 1 to 40 characters and cancels with Escape', () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<FolderNameDialog initial="New Folder" onCancel={onCancel} onConfirm={onConfirm} />);
    const field = screen.getByLabelText<HTMLInputElement>('Folder name');
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 10]);
    expect(field.maxLength).toBe(40);
    const create = screen.getByRole<HTMLButtonElement>('button', { name: 'Create folder' });
    fireEvent.change(field, { target: { value: '   ' } });
    expect(create.disabled).toBe(true);
    fireEvent.submit(field);
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '  Games ' } });
    fireEvent.submit(field);
    expect(onConfirm).toHaveBeenCalledWith('Games');
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledOnce();
    expect(screen.getByRole('dialog', { name: 'New folder' })).toBeTruthy();
  });

  // Clicking the heading or the overlay moves the focus off the text field.
  it.each([
    ['its heading', () => screen.getByRole('heading', { name: 'Rename folder' })],
    ['the overlay around it', () => document.querySelector<HTMLElement>('.overlay')!],
  ])('cancels with Escape after a click on %s', async (_, target) => {
    const onCancel = vi.fn();
    const user = userEvent.setup();
    render(<FolderNameDialog initial="Games" title="Rename folder" confirmLabel="Rename" onCancel={onCancel} onConfirm={() => {}} />);
    await user.click(target());
    expect(document.activeElement).not.toBe(screen.getByLabelText('Folder name'));
    await user.keyboard('{Escape}');
    expect(onCancel).toHaveBeenCalledOnce();
  });
});

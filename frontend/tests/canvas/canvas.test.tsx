// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { DndContext } from '@dnd-kit/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CanvasRegion, type CanvasRegionProps } from '../../src/canvas/PagesAndDock';
import { ItemTile } from '../../src/canvas/ItemTile';
import { defaultLimits, type EditorLayout } from '../../src/model';
import { app, apps, folder, layout, webclip, widget } from '../model/fixtures';

afterEach(cleanup);

function draw(l: EditorLayout, extra: Partial<CanvasRegionProps> = {}) {
  const props: CanvasRegionProps = {
    layout: l,
    limits: defaultLimits,
    icons: {},
    selection: new Set(),
    draggingIds: new Set(),
    onSelect: vi.fn(),
    onOpen: vi.fn(),
    onMovePage: vi.fn(),
    ...extra,
  };
  render(
    <DndContext>
      <CanvasRegion {...props} />
    </DndContext>,
  );
  return props;
}

const gridPlaces = (page: string) =>
  within(screen.getByRole('region', { name: page }))
    .getAllByRole('button', { name: (n) => !n.startsWith('Move page') })
    .map((cell) => [cell.style.gridColumn, cell.style.gridRow]);

describe('the canvas', () => {
  it('lets 1 × 1 icons flow, and places every item once a widget is on the page', () => {
    draw(layout([], [app('a'), app('b')], [app('c'), widget('w'), app('d')]));
    expect(gridPlaces('Page 1')).toEqual([
      ['', ''],
      ['', ''],
    ]);
    expect(gridPlaces('Page 2')).toEqual([
      ['1 / span 1', '1 / span 1'],
      ['3 / span 2', '1 / span 2'],
      ['2 / span 1', '1 / span 1'],
    ]);
    expect(screen.getByRole('button', { name: /^w\. Widgets stay/ }).textContent).toContain('Widget · small');
  });

  it('shows counts over the limits as they are, and disables the page moves of a single page', () => {
    draw(layout(apps('k', 5), apps('p', 25)));
    expect(screen.getByText('25/24')).toBeTruthy();
    expect(screen.getByRole('heading', { name: /^Dock · 5\/4 · / })).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Move page 1 earlier' }).disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Move page 1 later' }).disabled).toBe(true);
    expect(screen.getByText(/^1 page · drag icons between pages/)).toBeTruthy();
  });

  it('moves pages, selects by click and keys, opens on a double click', () => {
    const props = draw(layout([], [app('a', 'Maps')], [app('b')]), { observedAt: '2026-03-01T10:00:00Z' });
    expect(screen.getByText(/^2 pages · .* · read /)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Move page 1 later' }));
    expect(props.onMovePage).toHaveBeenCalledWith(0, 1);
    const maps = screen.getByRole('button', { name: 'Maps' });
    fireEvent.click(maps, { metaKey: true });
    fireEvent.keyDown(maps, { key: 'Enter' });
    fireEvent.keyDown(maps, { key: ' ', ctrlKey: true });
    fireEvent.doubleClick(maps);
    expect(vi.mocked(props.onSelect).mock.calls).toEqual([
      ['a', true],
      ['a', false],
      ['a', true],
    ]);
    expect(props.onOpen).toHaveBeenCalledWith('a');
  });

  it('lists the removed apps, names as text', () => {
    draw({ ...layout([], [app('a')]), removed: [app('x', '<i>One</i>'), app('y', 'Two')] });
    expect(screen.getByText(/<i>One<\/i>, Two\. They stay installed in the App Library/)).toBeTruthy();
  });
});

describe('tiles', () => {
  it('show the icon when there is one, else initials on a hue of the bundle identifier', () => {
    const { container } = render(
      <>
        <ItemTile item={app('a', 'Pixel Lab')} icons={{ 'com.example.a': 'data:image/png;base64,AAAA' }} />
        <ItemTile item={app('b', 'Pixel Lab')} icons={{}} />
        <ItemTile item={app('c', 'Pixel Lab')} icons={{}} />
        <ItemTile item={webclip('Blog')} icons={{}} />
      </>,
    );
    const [withIcon, b, c, clip] = [...container.querySelectorAll('.tile')];
    expect(withIcon!.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,AAAA');
    expect(b!.textContent).toBe('PL');
    expect((b!.querySelector('.placeholder') as HTMLElement).style.background).not.toBe(
      (c!.querySelector('.placeholder') as HTMLElement).style.background,
    );
    expect(clip!.textContent).toBe('B');
  });

  it('show at most nine minis of a folder, and stacked widgets by their kind', () => {
    const { container } = render(
      <>
        <ItemTile item={folder('F', 'Big', [apps('f', 12), apps('g', 3)])} icons={{}} />
        <ItemTile item={{ ...widget('s', [4, 2]), stack: true }} icons={{}} />
      </>,
    );
    expect(container.querySelectorAll('.folder-tile .mini')).toHaveLength(9);
    expect(container.querySelector('.widget-tile')?.textContent).toBe('Smart Stack · medium');
  });
});

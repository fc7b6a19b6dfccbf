// The canvas: every Home Screen page as a card with its page tools and grid, a drop zone for a new
// page after the last, and the Dock below. It draws what the workspace hands it and keeps no state.
import { memo, useMemo } from 'react';
import { useDroppable } from '@dnd-kit/core';
import {
  counted,
  dockTargetId,
  isEditable,
  itemTargetId,
  localTime,
  packGrid,
  pageTargetId,
  spacesUsed,
  type DropHover,
  type EditorItem,
  type EditorLayout,
  type ItemList,
  type LayoutLimits,
} from '../model';
import { GridCell } from './GridCell';
import type { IconMap } from './ItemTile';
import './canvas.css';

export interface CanvasProps {
  readonly layout: EditorLayout;
  readonly limits: LayoutLimits;
  readonly icons: IconMap;
  readonly selection: ReadonlySet<string>;
  readonly highlight?: string;
  readonly draggingIds: ReadonlySet<string>;
  readonly hover?: DropHover;
  readonly onSelect: (id: string, additive: boolean) => void;
  readonly onOpen: (id: string) => void;
  readonly onMovePage: (from: number, to: number) => void;
}

type CellState = Pick<CanvasProps, 'icons' | 'selection' | 'highlight' | 'draggingIds' | 'hover' | 'onSelect'> & {
  readonly onOpen?: (id: string) => void;
};

/** The cells of one list of items, each given its state from the workspace's values. */
export function cells(items: ItemList, state: CellState, places?: readonly (readonly [number, number])[]) {
  const { icons, selection, highlight, draggingIds, hover, onSelect, onOpen } = state;
  return items.map((item: EditorItem, i) => (
    <GridCell
      key={item.id}
      item={item}
      {...(places ? { place: places[i]! } : {})}
      icons={icons}
      movable={isEditable(item)}
      selected={selection.has(item.id)}
      highlighted={highlight === item.id}
      dragging={draggingIds.has(item.id)}
      {...(hover !== undefined && hover.overId === itemTargetId(item.id) ? { zone: hover.zone } : {})}
      onSelect={onSelect}
      {...(onOpen ? { onOpen } : {})}
    />
  ));
}

/** A page is drawn from its own items, so the whole layout stays out and an edit elsewhere leaves it be. */
interface PageViewProps extends Omit<CanvasProps, 'layout'> {
  readonly index: number;
  readonly items: ItemList;
  readonly pageCount: number;
}

const PageView = memo(function PageView(props: PageViewProps) {
  const { index, items, limits, hover, onMovePage, pageCount } = props;
  const targetId = pageTargetId(index);
  const { setNodeRef } = useDroppable({ id: targetId });
  const used = spacesUsed(items);
  const columns = limits.columns;
  // Only a page with an item larger than one cell needs explicit places.
  const places = useMemo(() => (used > items.length ? packGrid(items, columns) : undefined), [items, columns, used]);
  const n = index + 1;
  return (
    <section
      ref={setNodeRef}
      aria-label={`Page ${n}`}
      className={hover?.overId === targetId ? 'phone-box page-card over' : 'phone-box page-card'}
    >
      <header className="page-head">
        <span className="page-tools">
          <button
            type="button"
            className="page-move"
            aria-label={`Move page ${n} earlier`}
            title="Move this page earlier"
            disabled={index === 0}
            onClick={() => onMovePage(index, index - 1)}
          >
            ‹
          </button>
          <span>{`Page ${n}`}</span>
          <button
            type="button"
            className="page-move"
            aria-label={`Move page ${n} later`}
            title="Move this page later"
            disabled={index === pageCount - 1}
            onClick={() => onMovePage(index, index + 1)}
          >
            ›
          </button>
        </span>
        <span className="page-count" title="Spaces used on this page. A widget takes several.">
          {`${used}/${limits.page}`}
        </span>
      </header>
      <div className="grid" style={{ gridTemplateRows: `repeat(${Math.max(limits.rows, 0)}, calc(var(--cell) + 10px))` }}>
        {cells(items, props, places)}
      </div>
    </section>
  );
});

function NewPageDropZone({ index, hover }: { readonly index: number; readonly hover?: DropHover }) {
  const targetId = pageTargetId(index);
  const { setNodeRef } = useDroppable({ id: targetId });
  return (
    <section ref={setNodeRef} aria-label="New page" className={hover?.overId === targetId ? 'new-page over' : 'new-page'}>
      <b>New page</b>
      <span>{`Drop icons here to start page ${index + 1}.`}</span>
      <span className="muted">A page disappears when its last icon is moved off.</span>
    </section>
  );
}

function DockBlock(props: CanvasProps) {
  const { layout, limits, hover } = props;
  const empty = layout.dock.length === 0;
  const { setNodeRef } = useDroppable({ id: dockTargetId, disabled: !empty });
  return (
    <div className="dock-wrap">
      <h2 className="dock-head">
        {`Dock · ${layout.dock.length}/${limits.dock} · drag in, out or to reorder · full? drop onto an icon to swap`}
      </h2>
      <div
        ref={setNodeRef}
        aria-label="Dock"
        role="group"
        className={empty && hover?.overId === dockTargetId ? 'phone-box dock over' : 'phone-box dock'}
      >
        {cells(layout.dock, props)}
      </div>
    </div>
  );
}

export function PagesAndDock(props: CanvasProps) {
  const { layout, ...pageProps } = props;
  const { hover } = props;
  const count = layout.pages.length;
  return (
    <>
      <div className="pages">
        {layout.pages.map((items, index) => (
          <PageView key={index} {...pageProps} index={index} items={items} pageCount={count} />
        ))}
        <NewPageDropZone index={count} {...(hover ? { hover } : {})} />
      </div>
      <DockBlock {...props} />
    </>
  );
}

export interface CanvasRegionProps extends CanvasProps {
  /** When the read was taken, for a phone's layout; none in the demo. */
  readonly observedAt?: string;
}

export function CanvasRegion(props: CanvasRegionProps) {
  const { layout, observedAt } = props;
  const read = localTime(observedAt, 'time');
  const removed = layout.removed ?? [];
  return (
    <main className="canvas" aria-label="Home Screen pages">
      <div className="canvas-head">
        <h1>Home Screen</h1>
        <span className="canvas-sub">
          {`${counted(layout.pages.length, 'page')} · drag icons between pages · drop onto an icon to make a folder`}
          {read !== undefined ? ` · read ${read}` : ''}
        </span>
      </div>
      <PagesAndDock {...props} />
      {removed.length > 0 && (
        <div className="removed-strip" aria-live="polite">
          <b>Removed from Home Screen in this draft:</b>
          {` ${removed.map((leaf) => leaf.name).join(', ')}. They stay installed in the App Library. Use Undo to put one back.`}
        </div>
      )}
    </main>
  );
}

// One cell of a page, the Dock or a folder page: a tile and a one-line label, at once a drag source
// and a drop target. It keeps no state: selection, hover and the drag belong to the workspace.
import { memo, useCallback, type CSSProperties, type KeyboardEvent, type MouseEvent } from 'react';
import { useDraggable, useDroppable } from '@dnd-kit/core';
import { dragSourceId, itemAriaLabel, itemSpan, itemTargetId, type DropZone, type EditorItem } from '../model';
import { ItemTile, type IconMap } from './ItemTile';

export interface GridCellProps {
  readonly item: EditorItem;
  /** The explicit [column, row] place on a page grid, zero-based; none lets the cell flow. */
  readonly place?: readonly [number, number];
  readonly icons: IconMap;
  readonly movable: boolean;
  readonly selected: boolean;
  readonly highlighted: boolean;
  readonly dragging: boolean;
  /** The hover zone shown on this cell while a drag is over it. */
  readonly zone?: DropZone;
  readonly onSelect: (id: string, additive: boolean) => void;
  readonly onOpen?: (id: string) => void;
}

function cellStyle(item: EditorItem, place: readonly [number, number] | undefined): CSSProperties | undefined {
  const [w, h] = itemSpan(item);
  if (place !== undefined) {
    return { gridColumn: `${place[0] + 1} / span ${w}`, gridRow: `${place[1] + 1} / span ${h}` };
  }
  if (item.kind !== 'widget') return undefined;
  return { gridColumn: `span ${w}`, gridRow: `span ${h}` };
}

/** The tile and label: redrawn only when the item or the icons change, not on every drag move. */
const CellContent = memo(function CellContent({ item, icons }: { item: EditorItem; icons: IconMap }) {
  return (
    <>
      <ItemTile item={item} icons={icons} />
      <span className="label">{item.name}</span>
    </>
  );
});

export const GridCell = memo(function GridCell({
  item,
  place,
  icons,
  movable,
  selected,
  highlighted,
  dragging,
  zone,
  onSelect,
  onOpen,
}: GridCellProps) {
  const { setNodeRef: setDragRef, attributes, listeners } = useDraggable({ id: dragSourceId(item.id), disabled: !movable });
  const { setNodeRef: setDropRef } = useDroppable({ id: itemTargetId(item.id) });
  const ref = useCallback(
    (node: HTMLElement | null) => {
      setDragRef(node);
      setDropRef(node);
    },
    [setDragRef, setDropRef],
  );
  const id = item.id;
  const onClick = (e: MouseEvent) => onSelect(id, e.ctrlKey || e.metaKey);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    onSelect(id, e.ctrlKey || e.metaKey);
  };
  const classes = ['cell'];
  if (item.kind === 'widget') classes.push('widget');
  if (!movable) classes.push('locked');
  if (selected) classes.push('selected');
  if (dragging) classes.push('dragging');
  if (zone !== undefined) classes.push(zone);
  if (highlighted) classes.push('highlight');
  return (
    <div
      ref={ref}
      {...attributes}
      {...listeners}
      role="button"
      tabIndex={0}
      aria-pressed={selected}
      aria-disabled={undefined}
      aria-label={itemAriaLabel(item)}
      title={item.name}
      data-item-id={id}
      className={classes.join(' ')}
      style={cellStyle(item, place)}
      onClick={onClick}
      onDoubleClick={onOpen ? () => onOpen(id) : undefined}
      onKeyDown={onKeyDown}
    >
      <CellContent item={item} icons={icons} />
    </div>
  );
});

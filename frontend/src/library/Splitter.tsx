// A divider between a side panel and the canvas, moved by pointer or by the arrow keys.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { panelWidthBounds, type PanelSide } from '../model';

export interface SplitterProps {
  readonly side: PanelSide;
  readonly width: number;
  readonly onResize: (side: PanelSide, width: number) => void;
  readonly onReset: (side: PanelSide) => void;
  readonly label: string;
}

export function Splitter({ side, width, onResize, onReset, label }: SplitterProps) {
  // Dragging the right splitter to the left widens the right panel.
  const direction = side === 'left' ? 1 : -1;
  const start = useRef<{ x: number; width: number } | null>(null);
  const [active, setActive] = useState(false);
  const { min, max } = panelWidthBounds[side];
  // A splitter taken away mid-drag leaves no resize cursor on the page.
  useEffect(() => () => document.body.classList.remove('resizing'), []);

  function end(e: PointerEvent<HTMLDivElement>, release: boolean) {
    start.current = null;
    setActive(false);
    document.body.classList.remove('resizing');
    if (release && e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
  }

  return (
    <div
      role="separator"
      tabIndex={0}
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={width}
      aria-valuemin={min}
      aria-valuemax={max}
      title="Drag to resize · double-click to reset"
      className={active ? 'splitter active' : 'splitter'}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        e.currentTarget.setPointerCapture(e.pointerId);
        start.current = { x: e.clientX, width };
        setActive(true);
        document.body.classList.add('resizing');
      }}
      onPointerMove={(e) => {
        if (start.current === null) return;
        onResize(side, start.current.width + direction * (e.clientX - start.current.x));
      }}
      onPointerUp={(e) => end(e, true)}
      onPointerCancel={(e) => end(e, false)}
      onDoubleClick={() => onReset(side)}
      onKeyDown={(e: KeyboardEvent) => {
        const step = e.shiftKey ? 40 : 10;
        if (e.key === 'ArrowLeft') onResize(side, width - direction * step);
        else if (e.key === 'ArrowRight') onResize(side, width + direction * step);
        else if (e.key === 'Home' || e.key === 'Enter') onReset(side);
        else return;
        e.preventDefault();
      }}
    />
  );
}

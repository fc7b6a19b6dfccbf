// The widths of the library sidebar and the inspector: loaded from the browser's storage, kept
// within bounds that leave the canvas room, written back after every change (a splitter drag's
// once, at its end).
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import {
  clampPanelWidth,
  defaultPanelWidths,
  loadPanelWidths,
  storePanelWidths,
  type PanelSide,
  type PanelWidths,
} from '../model';

export interface PanelWidthsControl {
  readonly widths: PanelWidths;
  /** A change complete in itself, written at once. */
  readonly set: (side: PanelSide, width: number) => void;
  /** A step of a splitter drag, written when the drag ends. */
  readonly drag: (side: PanelSide, width: number) => void;
  readonly endDrag: () => void;
  readonly reset: (side: PanelSide) => void;
  /** The CSS variables --left-w and --right-w. */
  readonly style: CSSProperties;
}

const other = (side: PanelSide): PanelSide => (side === 'left' ? 'right' : 'left');

/** Both widths brought within their bounds: the left first, then the right beside it. */
function fitted(widths: PanelWidths): PanelWidths {
  const left = clampPanelWidth('left', widths.left, widths.right);
  return { left, right: clampPanelWidth('right', widths.right, left) };
}

export function usePanelWidths(): PanelWidthsControl {
  const [widths, setWidths] = useState<PanelWidths>(() => fitted(loadPanelWidths()));

  // While a splitter is dragged the widths wait; the drag's end writes them.
  const dragging = useRef(false);
  const [dragsEnded, setDragsEnded] = useState(0);

  const resize = useCallback((side: PanelSide, width: number) => {
    setWidths((now) => {
      const next = clampPanelWidth(side, width, now[other(side)]);
      return next === now[side] ? now : { ...now, [side]: next };
    });
  }, []);
  const set = useCallback(
    (side: PanelSide, width: number) => {
      dragging.current = false;
      resize(side, width);
    },
    [resize],
  );
  const drag = useCallback(
    (side: PanelSide, width: number) => {
      dragging.current = true;
      resize(side, width);
    },
    [resize],
  );
  const endDrag = useCallback(() => {
    if (!dragging.current) return;
    dragging.current = false;
    setDragsEnded((n) => n + 1);
  }, []);
  const reset = useCallback((side: PanelSide) => set(side, defaultPanelWidths[side]), [set]);

  useEffect(() => {
    if (!dragging.current) storePanelWidths(widths);
  }, [widths, dragsEnded]);
  useEffect(() => {
    const onResize = () => {
      dragging.current = false;
      setWidths((now) => {
        const next = fitted(now);
        return next.left === now.left && next.right === now.right ? now : next;
      });
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const style = useMemo(
    () => ({ '--left-w': `${widths.left}px`, '--right-w': `${widths.right}px` }) as CSSProperties,
    [widths],
  );
  return { widths, set, drag, endDrag, reset, style };
}

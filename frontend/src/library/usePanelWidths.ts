// The widths of the library sidebar and the inspector: loaded from the browser's storage, kept
// within bounds that leave the canvas room, written back after every change.
import { useCallback, useEffect, useMemo, useState, type CSSProperties } from 'react';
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
  readonly set: (side: PanelSide, width: number) => void;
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

  const set = useCallback((side: PanelSide, width: number) => {
    setWidths((now) => {
      const next = clampPanelWidth(side, width, now[other(side)]);
      return next === now[side] ? now : { ...now, [side]: next };
    });
  }, []);
  const reset = useCallback((side: PanelSide) => set(side, defaultPanelWidths[side]), [set]);

  useEffect(() => storePanelWidths(widths), [widths]);
  useEffect(() => {
    const onResize = () =>
      setWidths((now) => {
        const next = fitted(now);
        return next.left === now.left && next.right === now.right ? now : next;
      });
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const style = useMemo(
    () => ({ '--left-w': `${widths.left}px`, '--right-w': `${widths.right}px` }) as CSSProperties,
    [widths],
  );
  return { widths, set, reset, style };
}

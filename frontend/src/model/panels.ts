// The widths of the two side panels: their bounds, the room they leave the canvas, and how they
// are kept in the browser's storage.

export type PanelSide = 'left' | 'right';

export interface PanelWidths {
  readonly left: number;
  readonly right: number;
}

export const defaultPanelWidths: PanelWidths = { left: 250, right: 290 };
export const panelWidthBounds: Readonly<Record<PanelSide, { readonly min: number; readonly max: number }>> = {
  left: { min: 180, max: 520 },
  right: { min: 220, max: 560 },
};
export const minimumCanvasWidth = 360;
/** The two 6 px splitters between the panels and the canvas. */
const splitters = 12;
export const panelWidthsKey = 'zpk.panelWidths';

const innerWidth = () => (typeof window === 'undefined' ? Infinity : window.innerWidth);

/**
 * The width a panel may take: at most its maximum and what leaves the canvas its minimum beside
 * the other panel, and at least its own minimum (the minimum wins in a narrow window).
 */
export function clampPanelWidth(side: PanelSide, width: number, other: number, windowWidth = innerWidth()): number {
  const { min, max } = panelWidthBounds[side];
  const room = windowWidth - other - minimumCanvasWidth - splitters;
  return Math.round(Math.max(min, Math.min(width, max, room)));
}

/** The stored widths when both sides are numbers, else the defaults. */
export function parsePanelWidths(stored: string | null | undefined): PanelWidths {
  if (typeof stored !== 'string') return defaultPanelWidths;
  try {
    const value: unknown = JSON.parse(stored);
    if (typeof value !== 'object' || value === null) return defaultPanelWidths;
    const { left, right } = value as Record<string, unknown>;
    return typeof left === 'number' && typeof right === 'number' ? { left, right } : defaultPanelWidths;
  } catch {
    return defaultPanelWidths;
  }
}

export function loadPanelWidths(): PanelWidths {
  try {
    return parsePanelWidths(window.localStorage.getItem(panelWidthsKey));
  } catch {
    return defaultPanelWidths;
  }
}

export function storePanelWidths(widths: PanelWidths): void {
  try {
    window.localStorage.setItem(panelWidthsKey, JSON.stringify({ left: widths.left, right: widths.right }));
  } catch {
    // The widths stay in force for this session.
  }
}

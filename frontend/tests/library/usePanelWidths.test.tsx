// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePanelWidths } from '../../src/library/usePanelWidths';
import { panelWidthsKey } from '../../src/model';

const stored = () => JSON.parse(window.localStorage.getItem(panelWidthsKey) ?? 'null') as unknown;

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('usePanelWidths', () => {
  it('writes a splitter drag once, at its end, and a key step or a reset at once', () => {
    const { result } = renderHook(() => usePanelWidths());
    const writes = vi.spyOn(Storage.prototype, 'setItem');

    act(() => result.current.drag('left', 260));
    act(() => result.current.drag('left', 270));
    expect(result.current.widths.left).toBe(270);
    expect(writes).not.toHaveBeenCalled();
    act(() => result.current.endDrag());
    expect(writes).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual({ left: 270, right: 290 });

    // An end with no drag before it writes nothing.
    act(() => result.current.endDrag());
    expect(writes).toHaveBeenCalledTimes(1);

    act(() => result.current.set('right', 300));
    expect(stored()).toEqual({ left: 270, right: 300 });
    act(() => result.current.reset('left'));
    expect(stored()).toEqual({ left: 250, right: 300 });
    expect(writes).toHaveBeenCalledTimes(3);
  });
});

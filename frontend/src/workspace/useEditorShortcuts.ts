// The editor's keyboard shortcuts, listened to on the whole window: undo, redo, taking the
// selection off the Home Screen, and clearing the selection. Keys typed into a form field are the
// field's.
import { useEffect, useRef } from 'react';

export interface EditorShortcuts {
  /** False while there is no draft or a dialog that holds the shortcuts back is open. */
  readonly enabled: boolean;
  readonly hasSelection: boolean;
  readonly onUndo: () => void;
  readonly onRedo: () => void;
  readonly onRemove: () => void;
  readonly onClearSelection: () => void;
}

export type ShortcutAction = 'undo' | 'redo' | 'remove' | 'clearSelection';

/** The action of a key, by the key and its modifiers alone. */
export function shortcutAction(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey'>): ShortcutAction | undefined {
  const key = e.key.toLowerCase();
  const command = e.ctrlKey || e.metaKey;
  if (command && key === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (command && key === 'y') return 'redo';
  if (e.key === 'Delete' || e.key === 'Backspace') return 'remove';
  if (e.key === 'Escape') return 'clearSelection';
  return undefined;
}

function fromFormField(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('input, textarea, select') !== null;
}

export function useEditorShortcuts(shortcuts: EditorShortcuts): void {
  const latest = useRef(shortcuts);
  latest.current = shortcuts;
  useEffect(() => {
    function onKeyDown(e: KeyboardEvent) {
      const s = latest.current;
      if (!s.enabled || fromFormField(e.target)) return;
      switch (shortcutAction(e)) {
        case 'undo':
          e.preventDefault();
          s.onUndo();
          break;
        case 'redo':
          e.preventDefault();
          s.onRedo();
          break;
        case 'remove':
          if (!s.hasSelection) return;
          e.preventDefault();
          s.onRemove();
          break;
        case 'clearSelection':
          s.onClearSelection();
          break;
        default:
          break;
      }
    }
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}

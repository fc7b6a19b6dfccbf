// The frame of every modal dialog: the dimmed overlay and the dialog box with its role and names.
// On opening the focus moves into the box (onto an element of the box marked autoFocus, else the
// box itself), so that the Escape key reaches it at once; Escape calls onEscape, and does nothing
// when onEscape is absent (while the dialog runs a call that must not be left). The Escape that a
// dialog takes goes no further, so that the editor's own Escape does not act on it as well, unless
// the dialog lets the editor's keys through (the About view does).
import { useEffect, useRef, type ReactNode } from 'react';
import './dialog.css';

export interface DialogFrameProps {
  readonly role: 'dialog' | 'alertdialog';
  /** The id of the heading that names the dialog. */
  readonly labelledBy: string;
  /** The id of the text that describes the dialog. */
  readonly describedBy?: string;
  readonly onEscape?: () => void;
  /** The editor's keys work while the dialog is open: its Escape reaches them too. */
  readonly passKeys?: boolean;
  readonly className?: string;
  readonly children: ReactNode;
}

export function DialogFrame({ role, labelledBy, describedBy, onEscape, passKeys = false, className, children }: DialogFrameProps) {
  const box = useRef<HTMLDivElement>(null);
  const escape = useRef(onEscape);
  escape.current = onEscape;
  const pass = useRef(passKeys);
  pass.current = passKeys;

  useEffect(() => {
    const element = box.current;
    if (element && !element.contains(document.activeElement)) element.focus();
  }, []);

  useEffect(() => {
    // A control that had the focus may have been disabled or removed by the exchange (Apply while
    // applying); the focus then falls back to the page, and Escape still belongs to the dialog.
    function onKey(event: KeyboardEvent) {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      const active = document.activeElement;
      const inside = box.current?.contains(active) ?? false;
      if (!inside && active !== null && active !== document.body) return;
      event.preventDefault();
      if (!pass.current) event.stopPropagation();
      escape.current?.();
    }
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div className="overlay">
      <div
        ref={box}
        className={className ? `dialog ${className}` : 'dialog'}
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        tabIndex={-1}
      >
        {children}
      </div>
    </div>
  );
}

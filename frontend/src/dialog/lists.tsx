// The pieces that the dialogs share: lists cut after a number of lines, pills and counted words.
import type { ReactNode } from 'react';

export type Tone = 'ok' | 'warn' | 'bad';

export { counted } from '../model';

export function Pill({ tone, children }: { readonly tone: Tone; readonly children: ReactNode }) {
  return <span className={`pill ${tone}`}>{children}</span>;
}

export interface CappedListProps {
  readonly label: string;
  /** The lines; only the first `cap` are shown, then a line that counts the rest. */
  readonly lines: readonly ReactNode[];
  readonly cap: number;
  readonly className?: string;
}

export function CappedList({ label, lines, cap, className = 'change-list' }: CappedListProps) {
  return (
    <ul className={className} aria-label={label}>
      {lines.slice(0, cap).map((line, i) => (
        <li key={i}>{line}</li>
      ))}
      {lines.length > cap && <li className="muted">…and {lines.length - cap} more</li>}
    </ul>
  );
}

/** The names as a list cut after 30; nothing when there are none. */
export function NameList({ label, names }: { readonly label: string; readonly names?: readonly string[] }) {
  if (!names || names.length === 0) return null;
  return <CappedList label={label} lines={names} cap={30} />;
}

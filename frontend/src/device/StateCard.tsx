// One guidance card: a heading, its text and, where the owner can act, a "Try again" button.
import type { ReactNode } from 'react';

export function StateCard(props: { heading: string; children?: ReactNode; onRetry?: () => void }) {
  return (
    <div className="state-panel">
      <div className="state-card" role="status">
        <h2>{props.heading}</h2>
        {props.children}
        {props.onRetry && (
          <button className="btn primary" type="button" onClick={props.onRetry}>
            Try again
          </button>
        )}
      </div>
    </div>
  );
}

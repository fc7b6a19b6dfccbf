// The editor's drag handlers on a large Home Screen, timed in the browser: one drag-move (the
// hover under the pointer) and one drop (the drop's edit, the draft history and the change list),
// on the demo layout and on a 15-page layout of about 300 items, side by side.
import {
  buildDemoLayout,
  commitEdit,
  computeHover,
  defaultLimits,
  diffLayouts,
  draggedIds,
  dropEffect,
  newHistory,
  type DropHover,
  type EditorItem,
  type EditorLayout,
  type EditorLeaf,
} from '../src/model';

const leaf = (id: string, name: string): EditorLeaf => ({ id, kind: 'app', name, bundleId: `com.bench.${id}` });

/** 15 pages of 20 spaces each: apps, a folder of 12 on every third page, a small widget on every fifth. */
function largeLayout(): EditorLayout {
  const pages: EditorItem[][] = [];
  for (let p = 0; p < 15; p++) {
    const page: EditorItem[] = [];
    const apps = p % 5 === 0 ? 15 : 19;
    for (let i = 0; i < apps; i++) page.push(leaf(`${p + 1}.${i}`, `App ${p}-${i}`));
    if (p % 3 === 0) {
      const inside = Array.from({ length: 12 }, (_, i) => leaf(`${p + 1}.f.${i}`, `Inner ${p}-${i}`));
      page.push({ id: `${p + 1}.folder`, kind: 'folder', name: `Folder ${p}`, pages: [inside.slice(0, 9), inside.slice(9)] });
    }
    if (p % 5 === 0) page.push({ id: `${p + 1}.w`, kind: 'widget', name: 'Widget', span: [2, 2] });
    pages.push(page);
  }
  return { dock: [leaf('0.0', 'Phone'), leaf('0.1', 'Mail'), leaf('0.2', 'Music')], pages };
}

function count(layout: EditorLayout): number {
  return [layout.dock, ...layout.pages].flat().reduce((n, item) => n + 1 + (item.kind === 'folder' ? item.pages.flat().length : 0), 0);
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** The median time of one call in microseconds, timed in batches so the clock's grain does not show. */
function time(run: () => void, batch: number, samples: number): number {
  for (let i = 0; i < batch * 5; i++) run();
  const out: number[] = [];
  for (let s = 0; s < samples; s++) {
    const start = performance.now();
    for (let i = 0; i < batch; i++) run();
    out.push(((performance.now() - start) * 1000) / batch);
  }
  return median(out);
}

interface Case {
  readonly name: string;
  readonly layout: EditorLayout;
  /** The dragged app (with two more selected), and an icon on the last page it is dropped after. */
  readonly dragged: string;
  readonly selection: readonly string[];
  readonly target: string;
}

function measure({ name, layout, dragged, selection, target }: Case) {
  const limits = defaultLimits;
  const ids = draggedIds(dragged, selection);
  const rect = { id: `item:${target}`, left: 400, width: 66 };
  let x = 0;
  const move = () => {
    // A pointer sweeping across the target, as the handler sees it on every move.
    x = (x + 7) % 66;
    return computeHover({ layout, limits, dragged: draggedIds(dragged, selection), target: rect, pointerX: 400 + x });
  };
  const hover: DropHover = { overId: rect.id, zone: 'after' };
  // A draft with one change already, as when the owner is midway through rearranging.
  const first = commitEdit(newHistory(layout), { type: 'movePage', from: 0, to: 1 }, limits).history;
  const drop = () => {
    const effect = dropEffect({ layout: first.present, limits, dragged: ids, hover, targetId: rect.id });
    if (effect.kind !== 'edit') throw new Error(`the drop does ${effect.kind}`);
    const { history, result } = commitEdit(first, effect.op, limits);
    if (!result.ok) throw new Error(result.reason);
    return diffLayouts(history.baseline, history.present).length;
  };
  if (drop() < 2) throw new Error('the drop changed nothing');
  return {
    name,
    items: count(layout),
    pages: layout.pages.length,
    moveMicros: time(move, 2000, 101),
    dropMicros: time(drop, 5, 101),
  };
}

export function run() {
  const large = largeLayout();
  return [
    measure({ name: 'demo layout', layout: buildDemoLayout(), dragged: 'demo.5', selection: ['demo.5', 'demo.6', 'demo.31'], target: 'demo.61' }),
    measure({ name: '15 pages', layout: large, dragged: '1.3', selection: ['1.3', '2.4', '8.1'], target: '15.10' }),
  ];
}

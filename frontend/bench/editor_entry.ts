// The editor model timed in the browser, on a well-used phone's Home Screen (1x: the Dock and 15
// pages) and on one ten times larger (10x: 150 pages): one drag move (the hover under the pointer),
// one drop (the drop's edit, the draft history and the change list), and the change list of a
// layout rearranged throughout. The two sizes of one operation run in the same rounds, in turns, so
// that their figures and the growth from one to the other are measured alike.
import {
  commitEdit,
  computeHover,
  defaultLimits,
  diffLayouts,
  draggedIds,
  dropEffect,
  isEditable,
  isFolder,
  newHistory,
  type DraftHistory,
  type DropHover,
  type EditorFolder,
  type EditorItem,
  type EditorLayout,
  type EditorLeaf,
} from '../src/model';

// What stands on each of the 15 pages besides apps, as in bench/fixtures/make_icon_state.py (the icon
// state the property-list and capture benchmarks read): widgets, Smart Stacks, folders (the number
// of apps inside), web clips, and the cells a page fills when it is not full.
interface PagePlan {
  readonly cells?: number;
  readonly widgets?: readonly string[];
  readonly folders?: readonly number[];
  readonly webclips?: number;
}
const pagePlan: readonly PagePlan[] = [
  { widgets: ['stack:medium', 'small'], folders: [9, 4] },
  { widgets: ['small', 'small'], folders: [12, 3], webclips: 1 },
  { folders: [6, 5, 2] },
  { widgets: ['large'], folders: [7] },
  { folders: [3, 4], webclips: 2 },
  { widgets: ['stack:large'], folders: [18] },
  { folders: [5] },
  { widgets: ['medium'], folders: [2, 8], webclips: 1 },
  { folders: [4] },
  { folders: [6, 3] },
  { folders: [3], webclips: 1 },
  { cells: 17, widgets: ['stack:small'] },
  { cells: 9, folders: [4] },
  { cells: 5, folders: [5] },
  { cells: 7 },
];
const spans: Readonly<Record<string, readonly [number, number]>> = { small: [2, 2], medium: [4, 2], large: [4, 4] };

/**
 * The Dock of four apps and the 15 planned pages `scale` times over, with ids as a read gives them
 * (the container and the index, and the folder page and index inside a folder).
 */
export function homeScreen(scale: number): EditorLayout {
  let serial = 0;
  const app = (id: string): EditorLeaf => {
    serial += 1;
    return { id, kind: 'app', name: `App ${serial}`, bundleId: `com.bench.app${serial}` };
  };
  const dock = [0, 1, 2, 3].map((i) => app(`0.${i}`));
  const pages: EditorItem[][] = [];
  for (let round = 0; round < scale; round++) {
    pagePlan.forEach((plan, p) => {
      const container = pages.length + 1;
      const widgets: EditorLeaf[] = (plan.widgets ?? []).map((w) => {
        const stack = w.startsWith('stack:');
        const size = stack ? w.slice(6) : w;
        return { id: '', kind: 'widget', name: stack ? 'Smart Stack' : 'Widget', span: spans[size]!, ...(stack ? { stack: true as const } : {}) };
      });
      let cells = (plan.cells ?? 24) - widgets.reduce((n, w) => n + w.span![0] * w.span![1], 0);
      const folders = (plan.folders ?? []).map((n, f): EditorFolder => ({
        id: '',
        kind: 'folder',
        name: `Folder ${round + 1}.${p + 1}.${f + 1}`,
        pages: Array.from({ length: Math.ceil(n / 9) }, (_, fp) => Array.from({ length: Math.min(9, n - fp * 9) }, () => app(''))),
      }));
      const clips = Array.from({ length: plan.webclips ?? 0 }, (): EditorLeaf => ({ id: '', kind: 'webclip', name: 'Web clip' }));
      const others: EditorItem[] = [...folders, ...clips];
      cells -= others.length;
      const rest: EditorItem[] = Array.from({ length: cells }, () => app(''));
      // Folders and web clips stand among the apps, spread evenly.
      const gap = rest.length / (others.length + 1);
      others.forEach((item, k) => rest.splice(Math.floor(gap * (k + 1)) + k, 0, item));
      // Ids from the places the items ended up in.
      pages.push(
        [...widgets, ...rest].map((item, i) => {
          const id = `${container}.${i}`;
          if (!isFolder(item)) return { ...item, id };
          return { ...item, id, pages: item.pages.map((leaves, fp) => leaves.map((leaf, j) => ({ ...leaf, id: `${id}.${fp}.${j}` }))) };
        }),
      );
    });
  }
  return { dock, pages };
}

/**
 * The layout rearranged throughout, as a long draft or the restore of an old snapshot leaves it:
 * on every page two apps leave the Home Screen, three more make a new folder, and the other apps
 * and web clips spread over the pages that follow, the nth of them n pages on; every folder goes
 * to the next page, keeps its first two apps in turned order and takes all but the first two of
 * the folder before it, every other folder is renamed; the items that stay on every other page are
 * turned round, and neighbouring pages trade places. Widgets stay where they are.
 */
export function rearranged(layout: EditorLayout): EditorLayout {
  const count = layout.pages.length;
  const folders = layout.pages.flat().filter(isFolder);
  const contents = folders.map((folder) => folder.pages.flat());
  const regrouped = new Map<string, EditorFolder>();
  folders.forEach((folder, i) => {
    const before = contents[(i + folders.length - 1) % folders.length]!;
    const leaves = [...contents[i]!.slice(0, 2).reverse(), ...before.slice(2)];
    const pages = Array.from({ length: Math.ceil(leaves.length / 9) }, (_, fp) => leaves.slice(fp * 9, fp * 9 + 9));
    regrouped.set(folder.id, { ...folder, name: i % 2 === 0 ? `${folder.name} (renamed)` : folder.name, pages });
  });
  const removed: EditorLeaf[] = [];
  const arriving: EditorItem[][] = layout.pages.map(() => []);
  const staying = layout.pages.map((page, p) => {
    const out: EditorItem[] = [];
    const made: EditorLeaf[] = [];
    let n = 0;
    for (const item of page) {
      if (isFolder(item)) {
        arriving[(p + 1) % count]!.push(regrouped.get(item.id)!);
        continue;
      }
      if (!isEditable(item)) {
        out.push(item);
        continue;
      }
      n += 1;
      if (item.kind === 'app' && (n === 4 || n === 8)) removed.push(item);
      else if (item.kind === 'app' && (n === 1 || n === 7 || n === 10)) made.push(item);
      else arriving[(p + n) % count]!.push(item);
    }
    if (made.length > 0) out.push({ id: `new:${p}`, kind: 'folder', name: `New ${p + 1}`, pages: [made] });
    return p % 2 === 1 ? out.reverse() : out;
  });
  const pages = staying.map((page, p) => [...page, ...arriving[p]!]);
  for (let p = 0; p + 1 < count; p += 2) [pages[p], pages[p + 1]] = [pages[p + 1]!, pages[p]!];
  return { dock: layout.dock, pages, removed };
}

function appsOn(page: readonly EditorItem[]): string[] {
  return page.filter((item) => item.kind === 'app').map((item) => item.id);
}

/** The operations at one size, each a call to time; each checks once that it does its work. */
function operations(scale: number) {
  const layout = homeScreen(scale);
  const limits = defaultLimits;
  const last = layout.pages[layout.pages.length - 1]!;
  // Three selected apps from pages 1, 2 and 8, dragged by the first of them over an app of the last
  // page and dropped after it.
  const selection = [appsOn(layout.pages[0]!)[3]!, appsOn(layout.pages[1]!)[4]!, appsOn(layout.pages[7]!)[1]!];
  const dragged = selection[0]!;
  const target = appsOn(last).at(-1)!;
  const rect = { id: `item:${target}`, left: 400, width: 66 };
  let x = 0;
  const move = () => {
    // A pointer sweeping across the target, as the handler sees it on every move.
    x = (x + 7) % 66;
    return computeHover({ layout, limits, dragged: draggedIds(dragged, selection), target: rect, pointerX: 400 + x });
  };
  // A draft a hundred steps into an editing session.
  let draft: DraftHistory = newHistory(layout);
  for (let i = 0; i < 100; i++) {
    const op = { type: 'movePage', from: i % 2, to: 1 - (i % 2) } as const;
    draft = commitEdit(draft, op, limits).history;
  }
  const ids = draggedIds(dragged, selection);
  const hover: DropHover = { overId: rect.id, zone: 'after' };
  const drop = () => {
    const effect = dropEffect({ layout: draft.present, limits, dragged: ids, hover, targetId: rect.id });
    if (effect.kind !== 'edit') throw new Error(`the drop does ${effect.kind}`);
    const { history, result } = commitEdit(draft, effect.op, limits);
    if (!result.ok) throw new Error(result.reason);
    return diffLayouts(history.baseline, history.present).length;
  };
  const later = rearranged(layout);
  const changes = () => diffLayouts(layout, later).length;
  if (move() === undefined) throw new Error('the move finds no place');
  if (drop() !== 3) throw new Error(`the drop gives ${drop()} changes`);
  return { move, drop, changes, changeCount: changes() };
}

export type OperationName = 'move' | 'drop' | 'changes';
export const scales = [1, 10] as const;

let built: Map<number, ReturnType<typeof operations>> | undefined;
function atScale(scale: number) {
  built ??= new Map(scales.map((s) => [s, operations(s)]));
  return built.get(scale)!;
}

/** The number of entries in the change list of the rearranged layout, at each size. */
export function changeCounts(): number[] {
  return scales.map((s) => atScale(s).changeCount);
}

function runs(work: () => unknown, n: number): number {
  const start = performance.now();
  for (let i = 0; i < n; i++) work();
  return (performance.now() - start) / 1000;
}

/**
 * The seconds per call of one operation at each size, one value per round. Each size gets a batch
 * of calls that takes at least `batchSeconds` (the page's clock is coarse), and the sizes run in
 * turns, their order changing from round to round.
 */
export function measure(name: OperationName, rounds: number, batchSeconds: number): Record<string, number[]> {
  const work = scales.map((s) => atScale(s)[name]);
  const sizes = work.map((w) => {
    w();
    let n = 1;
    while (runs(w, n) < batchSeconds) n *= 2;
    return n;
  });
  const samples: number[][] = work.map(() => []);
  for (let round = 0; round < rounds; round++) {
    for (let k = 0; k < work.length; k++) {
      const i = round % 2 === 0 ? k : work.length - 1 - k;
      samples[i]!.push(runs(work[i]!, sizes[i]!) / sizes[i]!);
    }
  }
  return Object.fromEntries(scales.map((s, i) => [`${s}x`, samples[i]!]));
}

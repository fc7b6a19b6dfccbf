// The replies of the preview and commit commands, and readers that check them. A reader keeps
// what has the expected type and drops the rest, so that a malformed reply can never break the
// dialog that shows it; a reply that is not an object with a plan token is refused.

import type { LayoutSummary } from '../model';
import type { BackendError } from './call';

/** One position whose item differs between two layouts. */
export interface PositionDiff {
  /** 0 the Dock, 1 and on the pages. */
  readonly container: number;
  /** The slot from 0. */
  readonly index: number;
  readonly before: string | null;
  readonly after: string | null;
}

export interface ChangeReport {
  /** The kinds of change with their details, in the order the back end wrote them. */
  readonly changes: Readonly<Record<string, readonly unknown[]>>;
  readonly blocked: readonly string[];
  readonly experimental: readonly string[];
  readonly unvalidated: readonly string[];
}

/** The reply of device_prepare_apply and device_prepare_restore (the restore adds the rest). */
export interface PlanPreview {
  readonly planToken: string;
  readonly unchanged: boolean;
  readonly report?: ChangeReport;
  readonly baselineSnapshot?: string;
  readonly preview?: readonly PositionDiff[];
  readonly layouts?: { readonly current: LayoutSummary; readonly target: LayoutSummary };
  readonly leftOut?: readonly string[];
  readonly addedAtEnd?: readonly string[];
  readonly replaced?: readonly string[];
  readonly toLibrary?: readonly string[];
}

/** The answer of device_commit_apply once the new layout was sent. */
export interface WriteResult {
  readonly outcome: string;
  readonly differenceFromTarget: readonly PositionDiff[];
  readonly [key: string]: unknown;
}

/** The reply of device_prepare_uninstall. */
export interface UninstallPreview {
  readonly planToken: string;
  readonly apps: readonly { readonly bundleId: string; readonly name: string }[];
}

export interface DeletedApp {
  readonly bundleId: string;
  readonly name: string;
  readonly status: string;
}

/** The answer of device_commit_uninstall. */
export interface DeletionResult {
  readonly outcome: string;
  readonly apps: readonly DeletedApp[];
  readonly [key: string]: unknown;
}

type Fields = Readonly<Record<string, unknown>>;

function isObject(value: unknown): value is Fields {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const isText = (value: unknown): value is string => typeof value === 'string';
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter(isText) : []);
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

/** Fails the reader with the shape of the call layer's failures. */
function unexpected(what: string): BackendError {
  return { code: 'HOST', message: `Unexpected ${what} response` };
}

export function readPositions(value: unknown): PositionDiff[] {
  return list(value).flatMap((entry) => {
    if (!isObject(entry) || !Number.isInteger(entry.container) || !Number.isInteger(entry.index)) return [];
    const side = (v: unknown) => (isText(v) ? v : null);
    return [{ container: entry.container as number, index: entry.index as number, before: side(entry.before), after: side(entry.after) }];
  });
}

function readReport(value: unknown): ChangeReport | undefined {
  if (!isObject(value)) return undefined;
  const changes: Record<string, readonly unknown[]> = {};
  if (isObject(value.changes)) for (const [kind, details] of Object.entries(value.changes)) changes[kind] = list(details);
  return {
    changes,
    blocked: texts(value.blocked),
    experimental: texts(value.experimental),
    unvalidated: texts(value.unvalidated),
  };
}

function isSummary(value: unknown): value is LayoutSummary {
  return isObject(value) && Array.isArray(value.dock) && Array.isArray(value.pages) && value.pages.every(Array.isArray);
}

/** Checks a preview reply; throws a failure in the call layer's shape when it has no plan token. */
export function readPlanPreview(reply: unknown): PlanPreview {
  if (!isObject(reply) || !isText(reply.planToken)) throw unexpected('preview');
  const layouts = isObject(reply.layouts) ? reply.layouts : undefined;
  const report = readReport(reply.report);
  return {
    planToken: reply.planToken,
    unchanged: reply.unchanged === true,
    ...(report ? { report } : {}),
    ...(isText(reply.baselineSnapshot) ? { baselineSnapshot: reply.baselineSnapshot } : {}),
    ...(Array.isArray(reply.preview) ? { preview: readPositions(reply.preview) } : {}),
    ...(layouts && isSummary(layouts.current) && isSummary(layouts.target)
      ? { layouts: { current: layouts.current, target: layouts.target } }
      : {}),
    ...(Array.isArray(reply.leftOut) ? { leftOut: texts(reply.leftOut) } : {}),
    ...(Array.isArray(reply.addedAtEnd) ? { addedAtEnd: texts(reply.addedAtEnd) } : {}),
    ...(Array.isArray(reply.replaced) ? { replaced: texts(reply.replaced) } : {}),
    ...(Array.isArray(reply.toLibrary) ? { toLibrary: texts(reply.toLibrary) } : {}),
  };
}

/** Checks a write result; throws when it carries no outcome. */
export function readWriteResult(reply: unknown): WriteResult {
  if (!isObject(reply) || !isText(reply.outcome)) throw unexpected('write');
  return { ...reply, outcome: reply.outcome, differenceFromTarget: readPositions(reply.differenceFromTarget) };
}

export function readUninstallPreview(reply: unknown): UninstallPreview {
  if (!isObject(reply) || !isText(reply.planToken)) throw unexpected('preview');
  const apps = list(reply.apps).flatMap((app) =>
    isObject(app) && isText(app.bundleId) ? [{ bundleId: app.bundleId, name: isText(app.name) ? app.name : app.bundleId }] : [],
  );
  return { planToken: reply.planToken, apps };
}

export function readDeletionResult(reply: unknown): DeletionResult {
  if (!isObject(reply) || !isText(reply.outcome)) throw unexpected('deletion');
  const apps = list(reply.apps).flatMap((app) => {
    if (!isObject(app) || !isText(app.bundleId)) return [];
    return [{ bundleId: app.bundleId, name: isText(app.name) ? app.name : app.bundleId, status: isText(app.status) ? app.status : 'unknown' }];
  });
  return { ...reply, outcome: reply.outcome, apps };
}

// The front end's only way to the back end: callBackend invokes a named command through the
// desktop shell's page bridge and gives every failure the shape {code, message}; backendApi has one
// method per command. The layer keeps no state: it does not retry, time out, cache or queue.
//
// The page bridge is the object window.__COBBLETON__ that the desktop shell puts into the page
// before any page script runs (frontend/README.md describes it exactly).

import type { Arrangement, IconMetrics, LayoutSummary } from '../model';

/** What the desktop shell provides to the page. */
export interface ShellBridge {
  /**
   * Runs the named command with one object of camelCase arguments. Resolves with the command's
   * JSON reply; rejects with the back end's error record {code, message}, or with a plain text
   * when the shell refuses the call (an unknown command, malformed arguments).
   */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Calls handler with each payload of the named shell event; resolves with the way to stop. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __COBBLETON__?: ShellBridge;
  }
}

/** A failure: the back end's error record, or code "HOST" for every other failure. */
export interface BackendError {
  readonly code: string;
  readonly message?: string;
}

function bridge(): ShellBridge | undefined {
  const shell = typeof window === 'undefined' ? undefined : window.__COBBLETON__;
  return typeof shell === 'object' && shell !== null && typeof shell.invoke === 'function' ? shell : undefined;
}

/** True when the page runs inside the desktop application, that is when its bridge is there. */
export function isDesktopApp(): boolean {
  return bridge() !== undefined;
}

function asText(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

/** An object with a "code" passes unchanged; anything else becomes {code: "HOST", message}. */
export function toBackendError(reason: unknown): BackendError {
  if (typeof reason === 'object' && reason !== null && 'code' in reason) return reason as BackendError;
  return { code: 'HOST', message: asText(reason) };
}

export function callBackend<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    try {
      const shell = bridge();
      if (shell === undefined) throw new Error("Cobbleton's desktop shell is not available here");
      shell.invoke(command, args).then(
        (reply) => resolve(reply as T),
        (reason: unknown) => reject(toBackendError(reason)),
      );
    } catch (thrown) {
      reject(toBackendError(thrown));
    }
  });
}

/** Listens to a shell event; outside the application nothing is heard. Gives the way to stop. */
export async function listenToShell(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const shell = bridge();
  if (shell === undefined || typeof shell.listen !== 'function') return () => {};
  return shell.listen(event, handler);
}

export interface AuthStatus {
  readonly configured: boolean;
  readonly signedIn: boolean;
  readonly email?: string;
  readonly signInNotSaved?: boolean;
}

export interface AttachedDevice {
  readonly udid: string;
  readonly connectionType: string;
}

export type WriteSupport = 'validated' | 'unknown' | 'blocked';

export interface ProbeResult {
  readonly udid: string;
  readonly paired: boolean;
  readonly productType?: string | null;
  readonly productVersion?: string | null;
  readonly buildVersion?: string | null;
  readonly deviceClass?: string | null;
  readonly deviceName?: string | null;
  readonly readiness?: string;
  readonly writeSupport?: WriteSupport;
  readonly [key: string]: unknown;
}

export interface CaptureResult {
  readonly snapshot: { readonly snapshotDir: string; readonly [key: string]: unknown };
  readonly deviceRef: string;
  readonly observedAt: string;
  readonly summary: LayoutSummary;
  readonly metrics: IconMetrics | null;
  readonly [key: string]: unknown;
}

export interface SnapshotEntry {
  readonly snapshotDir: string;
  readonly readable: boolean;
  readonly label?: string | null;
  readonly observedAt?: string | null;
  readonly [key: string]: unknown;
}

export interface AppRow {
  readonly bundleId: string;
  readonly name: string;
  readonly type: string;
  readonly deletable: boolean;
  readonly offloaded: boolean;
  readonly onHomeScreen: boolean;
}

/** The replies that the front end reads no further than this layer passes them on. */
type Reply = unknown;

export const backendApi = {
  hostPlatform: () => callBackend<string>('host_platform'),
  authState: () => callBackend<AuthStatus>('auth_state'),
  signIn: (email: string, password: string, remember: boolean) =>
    callBackend<AuthStatus>('auth_sign_in', { email, password, remember }),
  savedLogin: () => callBackend<string | null>('auth_saved_login'),
  signUp: (email: string, password: string) =>
    callBackend<{ confirmationRequired: boolean }>('auth_sign_up', { email, password }),
  signOut: () => callBackend<AuthStatus>('auth_sign_out'),
  requestPasswordReset: (email: string) => callBackend<Reply>('auth_request_password_reset', { email }),
  resendConfirmation: (email: string) => callBackend<Reply>('auth_resend_confirmation', { email }),
  updateCheck: () => callBackend<{ version: string; notes?: string } | null>('update_check'),
  updateInstall: () => callBackend<Reply>('update_install'),
  appVersion: () => callBackend<string>('app_version'),
  openSitePage: (page: string) => callBackend<Reply>('open_site_page', { page }),
  appleSoftware: () => callBackend<{ state: string }>('apple_software_status'),
  openAppleDevicesStore: () => callBackend<Reply>('open_apple_devices_store'),
  installAppleDevices: () => callBackend<Reply>('install_apple_devices'),
  openAppleDevices: () => callBackend<Reply>('open_apple_devices'),
  discover: () => callBackend<AttachedDevice[]>('device_discover'),
  probe: (udid: string) => callBackend<ProbeResult>('device_probe', { udid }),
  readLayout: (udid: string) => callBackend<CaptureResult>('device_read_layout', { udid }),
  icons: (udid: string, snapshotDir: string) =>
    callBackend<Record<string, string>>('device_icons', { udid, snapshotDir }),
  prepareApply: (udid: string, snapshotDir: string, arrangement: Arrangement) =>
    callBackend<Reply>('device_prepare_apply', { udid, snapshotDir, arrangement }),
  prepareRestore: (udid: string, snapshotDir: string) =>
    callBackend<Reply>('device_prepare_restore', { udid, snapshotDir }),
  commitApply: (planToken: string, acknowledgeExperimental: boolean) =>
    callBackend<Reply>('device_commit_apply', { planToken, acknowledgeExperimental }),
  snapshots: (deviceRef: string) => callBackend<SnapshotEntry[]>('device_snapshots', { deviceRef }),
  apps: (snapshotDir: string) => callBackend<AppRow[]>('device_apps', { snapshotDir }),
  prepareUninstall: (udid: string, snapshotDir: string, bundleIds: readonly string[]) =>
    callBackend<Reply>('device_prepare_uninstall', { udid, snapshotDir, bundleIds }),
  commitUninstall: (planToken: string, acknowledgeDataLoss: boolean) =>
    callBackend<Reply>('device_commit_uninstall', { planToken, acknowledgeDataLoss }),
  notifyWhenSupported: (udid: string) => callBackend<Reply>('compat_notify', { udid }),
} as const;

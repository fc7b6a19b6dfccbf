// The device connection state machine: finds the attached iPhone, probes it, reads its Home Screen
// and loads what goes with a read (snapshot list, installed apps, icons). While no phone is usable
// it polls again quietly; while a read is shown it checks that the phone is still attached.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  backendApi,
  type AppRow,
  type BackendError,
  type CaptureResult,
  type ProbeResult,
  type SnapshotEntry,
} from '../backend/call';

export type ConnectionState =
  | { readonly k: 'idle' }
  | { readonly k: 'searching' }
  | { readonly k: 'appleMissing' }
  | { readonly k: 'appleStopped' }
  | { readonly k: 'appleNotStarted' }
  | { readonly k: 'none' }
  | { readonly k: 'untrusted'; readonly probe: ProbeResult }
  | { readonly k: 'reading'; readonly probe: ProbeResult }
  | { readonly k: 'ready'; readonly probe: ProbeResult; readonly read: CaptureResult }
  | { readonly k: 'error'; readonly error: BackendError };

export type ConnectionKind = ConnectionState['k'];

/** The period of the quiet re-poll in the states that have one; no other state is re-polled. */
export const pollIntervals: Readonly<Partial<Record<ConnectionKind, number>>> = {
  appleMissing: 4000,
  appleStopped: 4000,
  appleNotStarted: 4000,
  none: 3000,
};

/**
 * Whether the connection has found the phone missing: no phone is usable (the states that poll
 * again), or the phone of the read shown is no longer attached.
 */
export function phoneMissing(state: ConnectionState, connected: boolean): boolean {
  return pollIntervals[state.k] !== undefined || (state.k === 'ready' && !connected);
}

/** The period of the presence check while a read is shown. */
export const connectionCheckInterval = 4000;

export const iconSourcePrefix = 'data:image/png;base64,';

const serviceStates: Readonly<Record<string, ConnectionKind>> = {
  missing: 'appleMissing',
  stopped: 'appleStopped',
  notStarted: 'appleNotStarted',
};

export interface DeviceConnection {
  readonly state: ConnectionState;
  /** Bundle identifier to image source. */
  readonly icons: Readonly<Record<string, string>>;
  readonly snapshots: readonly SnapshotEntry[] | null;
  readonly installed: readonly AppRow[] | null;
  readonly connected: boolean;
  readonly refresh: () => void;
}

function iconSources(reply: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (typeof reply !== 'object' || reply === null) return out;
  for (const [bundleId, png] of Object.entries(reply)) {
    if (typeof png === 'string') out[bundleId] = iconSourcePrefix + png;
  }
  return out;
}

function firstUsb(devices: unknown): { udid: string } | undefined {
  if (!Array.isArray(devices)) return undefined;
  return devices.find((d) => typeof d === 'object' && d !== null && d.connectionType === 'USB');
}

/** enabled is false in the demo: the hook then never calls the back end and stays "idle". */
export function useDeviceConnection(enabled: boolean): DeviceConnection {
  const [state, setState] = useState<ConnectionState>({ k: 'idle' });
  const [icons, setIcons] = useState<Readonly<Record<string, string>>>({});
  const [snapshots, setSnapshots] = useState<readonly SnapshotEntry[] | null>(null);
  const [installed, setInstalled] = useState<readonly AppRow[] | null>(null);
  const [present, setPresent] = useState(true);
  const busy = useRef(false);
  const enabledNow = useRef(enabled);
  enabledNow.current = enabled;

  const loadExtras = useCallback((udid: string, read: CaptureResult) => {
    const snapshotDir = read.snapshot?.snapshotDir;
    backendApi.snapshots(read.deviceRef).then(setSnapshots, () => setSnapshots([]));
    backendApi.apps(snapshotDir).then(setInstalled, () => setInstalled(null));
    backendApi.icons(udid, snapshotDir).then(
      (reply) => setIcons(iconSources(reply)),
      () => {},
    );
  }, []);

  const load = useCallback(
    async (quiet: boolean) => {
      if (!enabledNow.current || busy.current) return;
      busy.current = true;
      try {
        if (!quiet) setState({ k: 'searching' });
        let service: unknown;
        try {
          service = (await backendApi.appleSoftware())?.state;
        } catch {
          service = 'running';
        }
        const serviceKind = typeof service === 'string' ? serviceStates[service] : undefined;
        if (serviceKind !== undefined) {
          setState({ k: serviceKind } as ConnectionState);
          return;
        }
        try {
          const phone = firstUsb(await backendApi.discover());
          if (phone === undefined) {
            setState({ k: 'none' });
            return;
          }
          const probe = await backendApi.probe(phone.udid);
          if (probe?.paired !== true) {
            setState({ k: 'untrusted', probe });
            return;
          }
          setState({ k: 'reading', probe });
          const read = await backendApi.readLayout(phone.udid);
          setPresent(true);
          setState({ k: 'ready', probe, read });
          loadExtras(phone.udid, read);
        } catch (reason) {
          const error = reason as BackendError;
          if (error?.code === 'DISCONNECTED') setState({ k: 'none' });
          else if (error?.code === 'APPLE_SERVICE_UNAVAILABLE') setState({ k: 'appleStopped' });
          else setState({ k: 'error', error });
        }
      } finally {
        busy.current = false;
      }
    },
    [loadExtras],
  );

  useEffect(() => {
    if (enabled) void load(false);
  }, [enabled, load]);

  const kind = state.k;
  useEffect(() => {
    const period = pollIntervals[kind];
    if (period === undefined) return;
    const timer = window.setInterval(() => void load(true), period);
    return () => window.clearInterval(timer);
  }, [kind, load]);

  const readyUdid = state.k === 'ready' ? state.probe.udid : undefined;
  useEffect(() => {
    if (readyUdid === undefined) return;
    const timer = window.setInterval(() => {
      if (busy.current) return;
      backendApi.discover().then(
        (devices) =>
          setPresent(
            Array.isArray(devices) && devices.some((d) => d?.udid === readyUdid && d?.connectionType === 'USB'),
          ),
        () => {},
      );
    }, connectionCheckInterval);
    return () => window.clearInterval(timer);
  }, [readyUdid]);

  const refresh = useCallback(() => void load(false), [load]);
  return { state, icons, snapshots, installed, connected: state.k !== 'ready' || present, refresh };
}

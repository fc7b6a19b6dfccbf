// @vitest-environment jsdom
import { cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useDeviceConnection, type ConnectionKind } from '../../src/device/useDeviceConnection';
import { deferred, fail, installBridge, removeBridge, type FakeBridge, type Handler } from '../support/bridge';
import { pass, settle } from '../support/flush';

const usb = (udid: string) => ({ udid, connectionType: 'USB' });
const probe = (udid: string, paired = true) => ({ udid, paired, deviceName: 'iPhone', productVersion: '18.2' });
const read = { snapshot: { snapshotDir: '/data/s1' }, deviceRef: 'dev-0123456789ab', summary: { dock: [], pages: [] }, metrics: null };

/** A phone that answers every step; a test replaces the steps it is about. */
function phone(overrides: Record<string, Handler> = {}): Record<string, Handler> {
  return {
    apple_software_status: () => ({ state: 'running' }),
    device_discover: () => [usb('U1')],
    device_probe: ({ udid }) => probe(udid as string),
    device_read_layout: () => read,
    device_snapshots: () => [{ snapshotDir: '/data/s1', readable: true }],
    device_apps: () => [{ bundleId: 'com.x', name: 'X' }],
    device_icons: () => ({ 'com.x': 'iVBOR' }),
    ...overrides,
  };
}

let bridge: FakeBridge;
function connect(handlers: Record<string, Handler>, enabled = true) {
  bridge = installBridge(handlers);
  const seen: ConnectionKind[] = [];
  const hook = renderHook(() => {
    const connection = useDeviceConnection(enabled);
    if (seen.at(-1) !== connection.state.k) seen.push(connection.state.k);
    return connection;
  });
  return { hook, seen, now: () => hook.result.current };
}
const count = (command: string) => bridge.commands().filter((c) => c === command).length;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  removeBridge();
  vi.useRealTimers();
});

describe('a load', () => {
  it('reads the first USB phone and then loads its snapshots, apps and icons', async () => {
    const reading = deferred<unknown>();
    const { seen, now } = connect(
      phone({
        device_discover: () => [{ udid: 'N', connectionType: 'Network' }, usb('U1'), usb('U2')],
        device_read_layout: () => reading.promise,
      }),
    );
    await settle();
    expect(now().state).toEqual({ k: 'reading', probe: probe('U1') });
    reading.resolve(read);
    await settle();
    expect(seen).toEqual(['idle', 'searching', 'reading', 'ready']);
    expect(bridge.calls.map((c) => [c.command, c.args])).toEqual([
      ['apple_software_status', {}],
      ['device_discover', {}],
      ['device_probe', { udid: 'U1' }],
      ['device_read_layout', { udid: 'U1' }],
      ['device_snapshots', { deviceRef: 'dev-0123456789ab' }],
      ['device_apps', { snapshotDir: '/data/s1' }],
      ['device_icons', { udid: 'U1', snapshotDir: '/data/s1' }],
    ]);
    expect(now().state).toMatchObject({ k: 'ready', probe: probe('U1'), read });
    expect(now().icons).toEqual({ 'com.x': 'data:image/png;base64,iVBOR' });
    expect(now().snapshots).toEqual([{ snapshotDir: '/data/s1', readable: true }]);
    expect(now().installed).toEqual([{ bundleId: 'com.x', name: 'X' }]);
    expect(now().connected).toBe(true);
  });

  it.each<[string, Record<string, Handler>, ConnectionKind]>([
    ['no phone attached', { device_discover: () => [] }, 'none'],
    ['only a phone on the network', { device_discover: () => [{ udid: 'N', connectionType: 'Network' }] }, 'none'],
    ['a stopped iPhone service', { apple_software_status: () => ({ state: 'stopped' }) }, 'appleStopped'],
    ['missing vendor software', { apple_software_status: () => ({ state: 'missing' }) }, 'appleMissing'],
    ['vendor software not started', { apple_software_status: () => ({ state: 'notStarted' }) }, 'appleNotStarted'],
    ['an untrusted phone', { device_probe: () => probe('U1', false) }, 'untrusted'],
    ['a phone unplugged while reading', { device_read_layout: () => fail('DISCONNECTED', 'gone') }, 'none'],
    ['the service failing during discovery', { device_discover: () => fail('APPLE_SERVICE_UNAVAILABLE', 'x') }, 'appleStopped'],
    ['a read that times out', { device_read_layout: () => fail('TIMEOUT', 'Timed out waiting for the iPhone') }, 'error'],
    ['a shell refusal', { device_probe: () => Promise.reject('bad arguments') }, 'error'],
  ])('ends in the right state for %s', async (_name, overrides, kind) => {
    const { now } = connect(phone(overrides));
    await settle();
    expect(now().state.k).toBe(kind);
  });

  it('reads a failing service query as running', async () => {
    const { now } = connect(phone({ apple_software_status: () => fail('HOST', 'x') }));
    await settle();
    expect(now().state.k).toBe('ready');
  });

  it('keeps the error record for the error card', async () => {
    const { now } = connect(phone({ device_read_layout: () => fail('TIMEOUT', 'Timed out waiting for the iPhone') }));
    await settle();
    expect(now().state).toEqual({ k: 'error', error: { code: 'TIMEOUT', message: 'Timed out waiting for the iPhone' } });
  });

  it('never calls the back end when disabled', async () => {
    const { now } = connect(phone(), false);
    await pass(10_000);
    expect(now().state.k).toBe('idle');
    expect(bridge.calls).toEqual([]);
  });

  it('drops a refresh while a load runs', async () => {
    const discovery = deferred<unknown>();
    const { now } = connect(phone({ device_discover: () => discovery.promise }));
    await settle();
    now().refresh();
    await settle();
    expect(count('apple_software_status')).toBe(1);
    discovery.resolve([usb('U1')]);
    await settle();
    expect(now().state.k).toBe('ready');
    now().refresh();
    await settle();
    expect(count('apple_software_status')).toBe(2);
  });

  it('leaves the state alone when the background requests fail', async () => {
    const { now } = connect(
      phone({ device_snapshots: () => fail('X'), device_apps: () => fail('X'), device_icons: () => fail('X') }),
    );
    await settle();
    expect(now().state.k).toBe('ready');
    expect(now().snapshots).toEqual([]);
    expect(now().installed).toBeNull();
    expect(now().icons).toEqual({});
  });

  it('keeps the previous icons when a later read fails to fetch them', async () => {
    const handlers = phone();
    const { now } = connect(handlers);
    await settle();
    handlers.device_icons = () => fail('X');
    now().refresh();
    await settle();
    expect(now().icons).toEqual({ 'com.x': 'data:image/png;base64,iVBOR' });
  });
});

describe('polling', () => {
  it('polls quietly every 3 seconds while no phone is attached, until one appears', async () => {
    const handlers = phone({ device_discover: () => [] });
    const { seen, now } = connect(handlers);
    await settle();
    await pass(2999);
    expect(count('device_discover')).toBe(1);
    await pass(1);
    expect(count('device_discover')).toBe(2);
    await pass(3000);
    expect(count('device_discover')).toBe(3);
    handlers.device_discover = () => [usb('U1')];
    await pass(3000);
    expect(now().state.k).toBe('ready');
    // A quiet load never shows "searching".
    expect(seen).toEqual(['idle', 'searching', 'none', 'ready']);
  });

  it('polls every 4 seconds while the iPhone service is stopped', async () => {
    connect(phone({ apple_software_status: () => ({ state: 'stopped' }) }));
    await settle();
    await pass(3999);
    expect(count('apple_software_status')).toBe(1);
    await pass(1);
    expect(count('apple_software_status')).toBe(2);
  });

  it.each<[string, Record<string, Handler>]>([
    ['an untrusted phone', { device_probe: () => probe('U1', false) }],
    ['an error', { device_read_layout: () => fail('TIMEOUT', 'x') }],
  ])('does not poll after %s', async (_name, overrides) => {
    connect(phone(overrides));
    await settle();
    const calls = bridge.calls.length;
    await pass(20_000);
    expect(bridge.calls.length).toBe(calls);
  });

  it('skips a poll while a load is still running', async () => {
    const handlers = phone({ device_discover: () => [] });
    const { now } = connect(handlers);
    await settle();
    const slow = deferred<unknown>();
    handlers.device_discover = () => slow.promise;
    await pass(3000);
    await pass(3000);
    expect(count('device_discover')).toBe(2);
    slow.resolve([]);
    await settle();
    expect(now().state.k).toBe('none');
  });
});

describe('presence', () => {
  it('follows the phone while ready, without leaving the ready state', async () => {
    const handlers = phone();
    const { now } = connect(handlers);
    await settle();
    handlers.device_discover = () => [usb('OTHER')];
    await pass(4000);
    expect(now().state.k).toBe('ready');
    expect(now().connected).toBe(false);
    handlers.device_discover = () => fail('TIMEOUT', 'x');
    await pass(4000);
    expect(now().connected).toBe(false);
    handlers.device_discover = () => [{ udid: 'U1', connectionType: 'Network' }, usb('U1')];
    await pass(4000);
    expect(now().connected).toBe(true);
    expect(count('device_read_layout')).toBe(1);
  });

  it('skips the check while a load runs', async () => {
    const handlers = phone();
    const { now } = connect(handlers);
    await settle();
    const slow = deferred<unknown>();
    handlers.apple_software_status = () => slow.promise;
    now().refresh();
    await pass(8000);
    expect(count('device_discover')).toBe(1);
  });
});

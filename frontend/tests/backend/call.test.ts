// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { backendApi, callBackend, isDesktopApp } from '../../src/backend/call';
import { installBridge, removeBridge } from '../support/bridge';

afterEach(removeBridge);

describe('isDesktopApp', () => {
  it('is false in a plain browser and true once the shell bridge is there', () => {
    expect(isDesktopApp()).toBe(false);
    installBridge();
    expect(isDesktopApp()).toBe(true);
  });

  it('is false for a bridge without invoke', () => {
    window.__COBBLETON__ = {} as never;
    expect(isDesktopApp()).toBe(false);
  });
});

describe('callBackend', () => {
  it('sends the command with its arguments, or an empty object, and resolves with the reply', async () => {
    const bridge = installBridge({ echo: (args) => ({ got: args }) });
    await expect(callBackend('echo', { udid: 'x' })).resolves.toEqual({ got: { udid: 'x' } });
    await expect(callBackend('echo')).resolves.toEqual({ got: {} });
    expect(bridge.calls.map((c) => c.args)).toEqual([{ udid: 'x' }, {}]);
  });

  it('passes error records through as the very same value', async () => {
    const record = { code: 'CONFLICT', message: 'Invalid device identifier' };
    const bare = { code: 'BUSY' };
    installBridge({ full: () => Promise.reject(record), bare: () => Promise.reject(bare) });
    await expect(callBackend('full')).rejects.toBe(record);
    await expect(callBackend('bare')).rejects.toBe(bare);
  });

  it.each<[string, unknown, string]>([
    ['a plain-text refusal', 'command nope not found', 'command nope not found'],
    ['null', null, 'null'],
    ['a number', 42, '42'],
    ['an object without a code', { error: 'x' }, '[object Object]'],
    ['an Error', new Error('boom'), 'Error: boom'],
  ])('turns %s into a HOST error', async (_name, reason, message) => {
    installBridge({ cmd: () => Promise.reject(reason) });
    await expect(callBackend('cmd')).rejects.toEqual({ code: 'HOST', message });
  });

  it('turns an exception thrown by the bridge itself into a HOST error', async () => {
    window.__COBBLETON__ = {
      invoke: () => {
        throw new TypeError('bridge broke');
      },
      listen: async () => () => {},
    };
    await expect(callBackend('any')).rejects.toEqual({ code: 'HOST', message: 'TypeError: bridge broke' });
  });

  it('fails with HOST in a plain browser', async () => {
    await expect(callBackend('host_platform')).rejects.toMatchObject({ code: 'HOST' });
  });
});

describe('backendApi', () => {
  const arrangement = { dock: [], pages: [[{ ref: '1.0' }]] };
  const table: [keyof typeof backendApi, unknown[], string, Record<string, unknown>][] = [
    ['hostPlatform', [], 'host_platform', {}],
    ['authState', [], 'auth_state', {}],
    ['signIn', ['a@b.c', 'pw', true], 'auth_sign_in', { email: 'a@b.c', password: 'pw', remember: true }],
    ['savedLogin', [], 'auth_saved_login', {}],
    ['signUp', ['a@b.c', 'pw'], 'auth_sign_up', { email: 'a@b.c', password: 'pw' }],
    ['signOut', [], 'auth_sign_out', {}],
    ['requestPasswordReset', ['a@b.c'], 'auth_request_password_reset', { email: 'a@b.c' }],
    ['resendConfirmation', ['a@b.c'], 'auth_resend_confirmation', { email: 'a@b.c' }],
    ['updateCheck', [], 'update_check', {}],
    ['updateInstall', [], 'update_install', {}],
    ['appVersion', [], 'app_version', {}],
    ['openSitePage', ['support'], 'open_site_page', { page: 'support' }],
    ['appleSoftware', [], 'apple_software_status', {}],
    ['openAppleDevicesStore', [], 'open_apple_devices_store', {}],
    ['installAppleDevices', [], 'install_apple_devices', {}],
    ['openAppleDevices', [], 'open_apple_devices', {}],
    ['discover', [], 'device_discover', {}],
    ['probe', ['U'], 'device_probe', { udid: 'U' }],
    ['readLayout', ['U'], 'device_read_layout', { udid: 'U' }],
    ['icons', ['U', '/s'], 'device_icons', { udid: 'U', snapshotDir: '/s' }],
    ['prepareApply', ['U', '/s', arrangement], 'device_prepare_apply', { udid: 'U', snapshotDir: '/s', arrangement }],
    ['prepareRestore', ['U', '/s'], 'device_prepare_restore', { udid: 'U', snapshotDir: '/s' }],
    ['commitApply', ['t', true], 'device_commit_apply', { planToken: 't', acknowledgeExperimental: true }],
    ['snapshots', ['dev-0123456789ab'], 'device_snapshots', { deviceRef: 'dev-0123456789ab' }],
    ['apps', ['/s'], 'device_apps', { snapshotDir: '/s' }],
    ['prepareUninstall', ['U', '/s', ['com.x']], 'device_prepare_uninstall', { udid: 'U', snapshotDir: '/s', bundleIds: ['com.x'] }],
    ['commitUninstall', ['t', false], 'device_commit_uninstall', { planToken: 't', acknowledgeDataLoss: false }],
    ['notifyWhenSupported', ['U'], 'compat_notify', { udid: 'U' }],
  ];

  it('has a method for exactly the commands of the table', () => {
    expect(Object.keys(backendApi).sort()).toEqual(table.map(([method]) => method).sort());
  });

  it.each(table)('%s invokes its command with its arguments', async (method, params, command, args) => {
    const bridge = installBridge({ [command]: () => 'reply' });
    const call = backendApi[method] as (...p: unknown[]) => Promise<unknown>;
    await expect(call(...params)).resolves.toBe('reply');
    expect(bridge.calls).toEqual([{ command, args }]);
    expect(Object.keys(bridge.calls[0]!.args)).toEqual(Object.keys(args));
  });
});

// Sets a test file up for components that read the platform texts: the macOS texts are chosen
// before its tests, and each test's rendering and fake bridge are removed after it.
import { cleanup } from '@testing-library/react';
import { afterEach, beforeAll } from 'vitest';
import { loadPlatform } from '../../src/platform';
import { installBridge, removeBridge } from './bridge';

export function onMacOS(): void {
  beforeAll(async () => {
    installBridge({ host_platform: () => 'macos' });
    await loadPlatform();
  });
  afterEach(() => {
    cleanup();
    removeBridge();
  });
}

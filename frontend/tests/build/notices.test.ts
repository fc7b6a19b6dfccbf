import { describe, expect, it } from 'vitest';
import { copyrightLicense, groupNotices, packageRoot } from '../../build/notices';

describe('packageRoot', () => {
  it.each([
    ['a plain package', '/w/node_modules/react/cjs/react.production.js', '/w/node_modules/react'],
    ['a scoped package', '/w/node_modules/@dnd-kit/core/dist/core.esm.js', '/w/node_modules/@dnd-kit/core'],
    ['a nested package', '/w/node_modules/a/node_modules/b/index.js', '/w/node_modules/a/node_modules/b'],
    ['a virtual module with a query', '\0/w/node_modules/react/index.js?commonjs-module', '/w/node_modules/react'],
    ["the bundler's own helper", '\0vite/preload-helper.js', '/w/node_modules/vite'],
    ['our own source', '/w/src/App.tsx', undefined],
  ])('%s', (_name, id, root) => {
    expect(packageRoot(id, '/w/node_modules')).toBe(root);
  });
});

describe('copyrightLicense', () => {
  it('takes the licence of the paragraph for every file', () => {
    const content = [
      'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
      'Source: https://example.org/',
      '',
      'Files: debian/*',
      'License: GPL-2+',
      '',
      'Files: *',
      'Copyright: 2020 Someone',
      'License: MIT',
      ' Permission is hereby granted...',
    ].join('\n');
    expect(copyrightLicense(content)).toBe('MIT');
  });

  it('falls back to the first licence, and to nothing', () => {
    expect(copyrightLicense('Files: src/*\nLicense: BSD-3-clause\n')).toBe('BSD-3-clause');
    expect(copyrightLicense('Just some text.\n')).toBe('');
  });
});

describe('groupNotices', () => {
  const pkg = (name: string) => ({ name, version: '1.0.0', license: 'MIT', repository: '' });
  it('puts packages that share a notice in one group, ordered by name, and counts the packages', () => {
    const notices = groupNotices([
      { packages: [pkg('zlib')], text: 'Z' },
      { packages: [pkg('react-dom')], text: 'MIT text' },
      { packages: [pkg('react')], text: 'MIT text' },
    ]);
    expect(notices.count).toBe(3);
    expect(notices.groups.map((g) => [g.packages.map((p) => p.name), g.text])).toEqual([
      [['react', 'react-dom'], 'MIT text'],
      [['zlib'], 'Z'],
    ]);
  });
});

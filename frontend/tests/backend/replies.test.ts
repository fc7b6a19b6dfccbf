import { describe, expect, it } from 'vitest';
import { readDeletionResult, readPlanPreview, readUninstallPreview, readWriteResult } from '../../src/backend/replies';

describe('the reply readers', () => {
  it('keep what has the expected type and drop the rest', () => {
    const plan = readPlanPreview({
      planToken: 't',
      unchanged: 'yes',
      report: { changes: { keepNewAtEnd: 'Maps', moveAcrossPages: ['Maps'] }, blocked: ['No', 3], experimental: null },
      preview: [{ container: 1, index: 0, before: 'Maps', after: 7 }, { container: '1', index: 0 }, null],
      layouts: { current: { dock: [], pages: [[]] }, target: { dock: [], pages: 'x' } },
      leftOut: ['Gone', { name: 'x' }],
      toLibrary: 'Extra',
    });
    expect(plan).toEqual({
      planToken: 't',
      unchanged: false,
      report: { changes: { keepNewAtEnd: [], moveAcrossPages: ['Maps'] }, blocked: ['No'], experimental: [], unvalidated: [] },
      preview: [{ container: 1, index: 0, before: 'Maps', after: null }],
      leftOut: ['Gone'],
    });
  });

  it('name an app without a name by its bundle identifier, and a status that is missing unknown', () => {
    expect(readUninstallPreview({ planToken: 't', apps: [{ bundleId: 'a' }, { name: 'no id' }] }).apps).toEqual([{ bundleId: 'a', name: 'a' }]);
    expect(readDeletionResult({ outcome: 'verified', apps: [{ bundleId: 'a', name: null }] }).apps).toEqual([
      { bundleId: 'a', name: 'a', status: 'unknown' },
    ]);
  });

  it.each<[string, (reply: unknown) => unknown, unknown]>([
    ['a preview without a token', readPlanPreview, { unchanged: true }],
    ['a preview that is a list', readPlanPreview, []],
    ['a write result without an outcome', readWriteResult, { journal: 'j' }],
    ['a deletion preview that is null', readUninstallPreview, null],
    ['a deletion result that is text', readDeletionResult, 'verified'],
  ])('refuse %s in the shape of a failure', (_name, read, reply) => {
    expect(() => read(reply)).toThrow(expect.objectContaining({ code: 'HOST', message: expect.stringMatching(/^Unexpected \w+ response$/) }));
  });
});

import { describe, expect, it } from 'vitest';
import { initials, inspectorView, itemAriaLabel, nameHue, widgetSizeName, type EditorLeaf } from '../../src/model';
import { app, folder, layout, unknown, webclip, widget } from './fixtures';

describe('tiles', () => {
  it('draw a hue from the text', () => {
    expect(nameHue('abc')).toBe(234);
    expect(nameHue('')).toBe(0);
    expect(nameHue('com.example.one')).not.toBe(nameHue('com.example.two'));
  });

  it.each([
    ['Pixel Lab', 'PL'],
    ['Wallet & Pay', 'WP'],
    ['Photos', 'P'],
    ['1Clock', '1'],
    ['!!! ...', '?'],
    ['', '?'],
    ['élan vital extra', 'ÉV'],
    ['日本 語', '日語'],
  ])('initials of %j: %s', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it.each<[[number, number] | undefined, string]>([
    [[2, 2], 'small'],
    [[4, 2], 'medium'],
    [[4, 4], 'large'],
    [[2, 4], 'large'],
    [undefined, 'large'],
  ])('size word of %j: %s', (span, word) => {
    expect(widgetSizeName(span)).toBe(word);
  });

  it('label cells by kind', () => {
    expect(itemAriaLabel(folder('F', 'Games', [[app('a')], [app('b'), app('c')]]))).toBe('Folder Games, 3 items');
    expect(itemAriaLabel(folder('F', 'One', [[app('a')]]))).toBe('Folder One, 1 item');
    expect(itemAriaLabel(webclip('Blog'))).toBe('Blog (web shortcut)');
    expect(itemAriaLabel(widget('Clock'))).toBe("Clock. Widgets stay where they are; moving them isn't supported yet.");
    expect(itemAriaLabel(unknown('Thing'))).toBe('Thing. This item will be preserved. Editing it is not supported.');
    expect(itemAriaLabel(app('x', 'Maps'))).toBe('Maps');
  });
});

describe('the inspector', () => {
  // Dock: app k and folder DF(k2); page 1: apps a b, web clip c, folder F(f1 f2), widget w.
  const home = layout(
    [app('k'), folder('DF', 'Dock folder', [[app('k2')]])],
    [app('a'), app('b'), webclip('c'), folder('F', 'Games', [[app('f1'), app('f2')]]), widget('w')],
  );
  const view = (selection: string[], inspected?: string, deletable: string[] = []) =>
    inspectorView(home, selection, inspected, new Set(deletable));

  it('leaves Dock folders, their contents and preserved items out of what moves', () => {
    const v = view(['DF', 'k2', 'w', 'k', 'a']);
    expect(v.movable).toEqual(['k', 'a']);
    expect(v.pageSelection).toEqual(['a']);
    expect(v.removable).toEqual(['a']);
    expect(v.folderCandidates).toEqual(['a']);
  });

  it('removes apps only, and offers deletion only for those the phone can delete', () => {
    const v = view(['c', 'a', 'f1', 'b'], undefined, ['com.example.a', 'com.example.f1']);
    expect(v.removable).toEqual(['a', 'f1', 'b']);
    expect(v.deletableApps.map((d) => d.id)).toEqual(['a', 'f1']);
    expect(v.folderCandidates).toEqual(['c', 'a', 'b']);
  });

  it('knows the inspected folder and the selection inside it', () => {
    const v = view(['f2', 'a'], 'F');
    expect(v.inspectedFolder?.id).toBe('F');
    expect(v.folderSelection).toEqual(['f2']);
    expect(view(['a'], 'gone').inspected).toBeUndefined();
    expect(view([], 'DF').folders.map((f) => f.id)).toEqual(['DF', 'F']);
  });

  it('takes a leaf without a bundle identifier as not deletable', () => {
    const bare: EditorLeaf = { id: 'n', kind: 'app', name: 'No id' };
    const v = inspectorView(layout([], [bare]), ['n'], undefined, new Set(['']));
    expect(v.removable).toEqual(['n']);
    expect(v.deletableApps).toEqual([]);
  });
});

// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DraftFirstDialog } from '../../src/delete/DraftFirstDialog';
import { UninstallDialog, type UninstallDialogProps } from '../../src/delete/UninstallDialog';
import { deferred, fail } from '../support/bridge';
import { settle } from '../support/flush';

afterEach(cleanup);

const token = '7d1c2b3a-4e5f-4a6b-8c7d-9e0f1a2b3c4d';
const preview = (...names: string[]) => ({ planToken: token, apps: names.map((name) => ({ bundleId: `com.example.${name}`, name })) });
const result = (outcome: string, ...statuses: [string, string][]) => ({
  outcome,
  journal: '/j.json',
  postSnapshot: null,
  apps: statuses.map(([name, status]) => ({ bundleId: `com.example.${name}`, name, status })),
});

function open(props: Partial<UninstallDialogProps> = {}, strict = false) {
  const onClose = vi.fn();
  const all: UninstallDialogProps = {
    demo: false,
    names: ['Maps'],
    prepare: vi.fn(() => Promise.resolve<unknown>(preview('Maps'))),
    commit: vi.fn((_token: string, _confirmed: boolean) => Promise.resolve<unknown>(result('verified', ['Maps', 'deleted']))),
    onClose,
    ...props,
  };
  const dialog = <UninstallDialog {...all} />;
  const view = render(strict ? <StrictMode>{dialog}</StrictMode> : dialog);
  return { onClose, prepare: all.prepare as ReturnType<typeof vi.fn>, commit: all.commit as ReturnType<typeof vi.fn>, view };
}

const button = (name: string | RegExp) => screen.getByRole<HTMLButtonElement>('button', { name });
const deleteButton = () => button(/^Delete \d+ apps?$/);
const confirm = () => fireEvent.click(screen.getByRole('checkbox'));
const escape = () => fireEvent.keyDown(screen.getByRole('alertdialog'), { key: 'Escape' });
const listLines = (label: string) => [...screen.getByRole('list', { name: label }).querySelectorAll('li')].map((li) => li.textContent);

describe('UninstallDialog', () => {
  it.each<[string[], string, string]>([
    [['Maps'], 'Delete 1 app from your iPhone?', 'Delete 1 app'],
    [['Maps', 'Notes'], 'Delete 2 apps from your iPhone?', 'Delete 2 apps'],
  ])('words the heading and the button for %j', async (names, heading, label) => {
    open({ names, prepare: () => Promise.resolve(preview(...names)) });
    await settle();
    expect(screen.getByRole('alertdialog', { name: heading })).toBeTruthy();
    expect(deleteButton().textContent).toBe(label);
  });

  it('keeps Delete disabled until the preview has answered and the box is ticked, and sends the confirmation', async () => {
    const { commit } = open({ names: ['maps-by-id'] });
    expect(listLines('Apps to delete')).toEqual(['maps-by-id']);
    expect(screen.getByRole('status').textContent).toBe('Checking these apps on your iPhone…');
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(deleteButton().disabled).toBe(true);
    await settle();
    expect(listLines('Apps to delete')).toEqual(['Maps']);
    expect(deleteButton().disabled).toBe(true);
    confirm();
    expect(deleteButton().disabled).toBe(false);
    confirm();
    expect(deleteButton().disabled).toBe(true);
    confirm();
    fireEvent.click(deleteButton());
    fireEvent.click(deleteButton());
    expect(commit).toHaveBeenCalledTimes(1);
    expect(commit).toHaveBeenCalledWith(token, true);
  });

  it('asks for the preview once, also under strict mode', async () => {
    const { prepare } = open({}, true);
    await settle();
    expect(prepare).toHaveBeenCalledTimes(1);
  });

  it('shows 60 names and counts the rest', () => {
    const names = Array.from({ length: 61 }, (_, i) => `App ${i}`);
    open({ demo: true, names });
    const lines = listLines('Apps to delete');
    expect(lines).toHaveLength(61);
    expect(lines[59]).toBe('App 59');
    expect(lines[60]).toBe('…and 1 more');
  });

  it('shows the running deletion, then each result as a pill and the outcome; Close hands the result back', async () => {
    const run = deferred<unknown>();
    const { onClose } = open({ prepare: () => Promise.resolve(preview('A', 'B')), commit: () => run.promise });
    await settle();
    confirm();
    fireEvent.click(deleteButton());
    expect(screen.getByRole('status').textContent).toBe('Deleting apps… Keep your iPhone connected and unlocked.');
    expect(button('Cancel').disabled).toBe(true);
    expect(deleteButton().disabled).toBe(true);
    escape();
    expect(onClose).not.toHaveBeenCalled();
    run.resolve(result('partial', ['A', 'deleted'], ['B', 'stillInstalled']));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe("Some apps weren't deleted. Nothing was retried automatically.");
    expect(screen.queryByText(/Uninstall these apps\?/)).toBeNull();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Close']);
    expect(document.activeElement).toBe(button('Close'));
    fireEvent.click(button('Close'));
    expect(onClose).toHaveBeenCalledWith(expect.objectContaining({ outcome: 'partial' }));
  });

  it.each<[string, string, string]>([
    ['deleted', 'Deleted', 'pill ok'],
    ['stillInstalled', 'Still installed', 'pill warn'],
    ['notInstalled', 'Already gone', 'pill ok'],
    ['notEligible', "Can't be deleted here", 'pill warn'],
    ['notAttempted', 'Not attempted', 'pill warn'],
    ['unknown', 'Unknown — reconnect to check', 'pill bad'],
    ['requested', 'Unknown — reconnect to check', 'pill bad'],
  ])('shows the status %s as %j', async (status, text, className) => {
    open({ commit: () => Promise.resolve(result('partial', ['Maps', status])) });
    await settle();
    confirm();
    fireEvent.click(deleteButton());
    await settle();
    const row = screen.getByRole('list', { name: 'Results' }).querySelector('li')!;
    expect(row.firstElementChild?.textContent).toBe('Maps');
    expect(row.lastElementChild?.textContent).toBe(text);
    expect(row.lastElementChild?.className).toBe(className);
  });

  it.each<[string, string, string, string]>([
    ['verified', 'status', "Done — confirmed by reading your iPhone's app list.", 'callout ok'],
    ['outcomeUnknown', 'alert', "We couldn't confirm every result. Reconnect your iPhone to check.", 'callout bad'],
    ['somethingElse', 'alert', "We couldn't confirm every result. Reconnect your iPhone to check.", 'callout bad'],
  ])('shows the outcome %s', async (outcome, role, text, className) => {
    open({ commit: () => Promise.resolve(result(outcome, ['Maps', 'deleted'])) });
    await settle();
    confirm();
    fireEvent.click(deleteButton());
    await settle();
    const note = screen.getByRole(role);
    expect(note.textContent).toBe(text);
    expect(note.className).toBe(className);
  });

  it.each<[string, () => Promise<unknown>, () => Promise<unknown>]>([
    ['preview', () => fail('UNSUPPORTED', "Maps is a system app and can't be deleted here"), () => Promise.resolve(null)],
    ['deletion', () => Promise.resolve(preview('Maps')), () => fail('UNSUPPORTED', "Maps is a system app and can't be deleted here")],
  ])('shows a failed %s by its message and offers only Cancel', async (_name, prepare, commit) => {
    const { onClose } = open({ prepare, commit });
    await settle();
    if (screen.queryByRole('checkbox')) {
      confirm();
      fireEvent.click(deleteButton());
      await settle();
    }
    expect(screen.getByRole('alert').textContent).toBe("Maps is a system app and can't be deleted here");
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(deleteButton().disabled).toBe(true);
    escape();
    expect(onClose).toHaveBeenCalledWith();
  });

  it('after a finished deletion closes with Escape as with Close, handing the result back', async () => {
    const { onClose } = open();
    await settle();
    confirm();
    fireEvent.click(deleteButton());
    await settle();
    escape();
    expect(onClose).toHaveBeenCalledWith(expect.objectContaining({ outcome: 'verified' }));
  });

  it('has Cancel focused on opening', () => {
    open();
    expect(document.activeElement).toBe(button('Cancel'));
  });

  it('in the demo lists the names, warns, asks nothing and offers only Cancel', () => {
    const prepare = vi.fn();
    open({ demo: true, names: ['Maps', 'Notes'], prepare, commit: undefined });
    expect(listLines('Apps to delete')).toEqual(['Maps', 'Notes']);
    expect(screen.getByText('Demo layout — nothing is deleted.')).toBeTruthy();
    expect(screen.getByText(/^Uninstall these apps\? Their local data may be deleted\./).id).toBe('uninstall-warning');
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Cancel']);
    expect(prepare).not.toHaveBeenCalled();
  });

  it('drops a preview that arrives after the dialog closed', async () => {
    const late = deferred<unknown>();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { view, onClose } = open({ prepare: () => late.promise });
    view.unmount();
    late.resolve(preview('Maps'));
    await settle();
    expect(errors).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});

describe('DraftFirstDialog', () => {
  function choose(changeCount: number, appCount: number) {
    const calls = { onApplyFirst: vi.fn(), onDiscard: vi.fn(), onCancel: vi.fn() };
    render(<DraftFirstDialog changeCount={changeCount} appCount={appCount} {...calls} />);
    return calls;
  }

  it.each<[number, number, string, string, string]>([
    [
      1,
      1,
      "You have 1 layout change that aren't on your iPhone yet. Apps are deleted from what's on the phone now, so your changes need to be applied or discarded first.",
      "Apply changes, then deleteReview and apply your 1 layout change. When that's done, you'll confirm deleting 1 app.",
      'Discard changes and deleteThrow away your 1 layout change and go straight to deleting 1 app.',
    ],
    [
      2,
      3,
      "You have 2 layout changes that aren't on your iPhone yet. Apps are deleted from what's on the phone now, so your changes need to be applied or discarded first.",
      "Apply changes, then deleteReview and apply your 2 layout changes. When that's done, you'll confirm deleting 3 apps.",
      'Discard changes and deleteThrow away your 2 layout changes and go straight to deleting 3 apps.',
    ],
  ])('words %i changes and %i apps', (changes, apps, body, first, second) => {
    choose(changes, apps);
    const dialog = screen.getByRole('alertdialog', { name: 'First, save your layout changes?' });
    expect(screen.getByText(/^You have/).textContent).toBe(body);
    expect(dialog.getAttribute('aria-describedby')).toBe('draft-first-body');
    const [apply, discard] = [...dialog.querySelectorAll('.choice')];
    expect(apply?.textContent).toBe(first);
    expect(discard?.textContent).toBe(second);
    expect(document.activeElement).toBe(apply);
  });

  it('hands each choice to its action, and Escape cancels', () => {
    const calls = choose(1, 1);
    fireEvent.click(button(/^Apply changes, then delete/));
    fireEvent.click(button(/^Discard changes and delete/));
    fireEvent.click(button('Cancel'));
    expect([calls.onApplyFirst, calls.onDiscard, calls.onCancel].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
    fireEvent.keyDown(screen.getByRole('alertdialog'), { key: 'Escape' });
    expect(calls.onCancel).toHaveBeenCalledTimes(2);
  });
});

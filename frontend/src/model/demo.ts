// The fixed Home Screen of the demo, where no phone is read: four pages and a Dock of made-up apps,
// with a multi-page folder, an app placed twice, a widget, an unrecognised item and a very long
// name. Built the same way every time, so its ids are stable.

import type { EditorFolder, EditorItem, EditorLayout, EditorLeaf } from './layout';

export const demoAppNames: readonly string[] = [
  'Notes Plus', 'Weatherly', 'Pocket Maps', 'Daybook', 'Snapline', 'Tunebox', 'Stride', 'Ledger',
  'Pixel Lab', 'Chatter', 'Bookshelf', 'Recipe Box', 'Transit Now', 'Focus Timer', 'Sketchpad',
  'Wallet Pal', 'Podwave', 'Garden Log', 'Star Gazer', 'Habit Loop', 'Quick Scan', 'Mail Hub',
  'An Extremely Long Application Name', 'Cloud Drive', 'Calc Pro', 'Tide Tables', 'Bird Song',
  'Trail Finder', 'Langua', 'Metronome', 'Flashcards', 'Budget Bee', 'Photo Frame', 'Ride Share',
  'Pet Diary', 'Sleep Well', 'Code Notes', 'Voice Memo X', 'Movie Night', 'Sudoku Daily',
  'Word Puzzle', 'Chess Club', 'Fit Track', 'Water Log', 'Plant ID', 'Translator', 'QR Maker',
  'Night Sky', 'Surf Report', 'Parking Spot', 'Grocery List', 'Package Track', 'Weather Radar',
  'News Brief', 'Comic Reader', 'Coffee Finder', 'Bike Map', 'Meditate', 'Journal', 'Remote Pad',
  'Scanner Pro', 'Flight Board', 'Hotel Stay',
];

export function buildDemoLayout(): EditorLayout {
  let running = 0;
  const next = () => running++;
  const makeApp = (name: string): EditorLeaf => ({
    id: `demo.${next()}`,
    kind: 'app',
    name,
    bundleId: `com.example.${name.toLowerCase().replace(/[^a-z]+/g, '')}`,
  });
  const apps = demoAppNames.map(makeApp);
  const widget: EditorLeaf = { id: `demo.w${next()}`, kind: 'widget', name: 'Calendar widget', span: [2, 2] };
  const unknown: EditorLeaf = { id: `demo.u${next()}`, kind: 'unknown', name: 'Unrecognized item (preserved)' };

  let handedOut = 0;
  const take = (n: number) => apps.slice(handedOut, (handedOut += n));
  const makeFolder = (name: string, members: EditorLeaf[]): EditorFolder => {
    const pages: EditorLeaf[][] = [];
    for (let i = 0; i < members.length; i += 9) pages.push(members.slice(i, i + 9));
    return { id: `demo.f${next()}`, kind: 'folder', name, pages };
  };

  const dock = take(4);
  const page1: EditorItem[] = [...take(10), makeFolder('Utilities', take(6)), makeFolder('Travel', take(11)), widget];
  const page2: EditorItem[] = [...take(12), makeFolder('Games', take(4))];
  const twin = makeApp('Notes Plus');
  page2.push({ ...twin, id: `demo.dup${next()}` });
  const page3: EditorItem[] = [...take(8), unknown, makeFolder('Reading', take(3))];
  const page4: EditorItem[] = take(5);
  return { dock, pages: [page1, page2, page3, page4].filter((page) => page.length > 0) };
}

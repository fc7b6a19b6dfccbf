// The open-source notices: a button that opens the section, which loads the notices module on
// first use and lists its groups, searchable by package name.
import { useState } from 'react';
import { loadNotices } from '../notices/load';
import type { NoticeGroup, OpenSourceNotices } from '../notices/types';

/** The groups with a package whose lower-cased name holds the trimmed, lower-cased search. */
export function shownGroups(notices: OpenSourceNotices | null, search: string): readonly NoticeGroup[] {
  if (notices === null) return [];
  const needle = search.trim().toLowerCase();
  if (needle === '') return notices.groups;
  return notices.groups.filter((group) => group.packages.some((p) => p.name.toLowerCase().includes(needle)));
}

export function NoticesSection() {
  const [open, setOpen] = useState(false);
  const [notices, setNotices] = useState<OpenSourceNotices | null>(null);
  const [search, setSearch] = useState('');

  function openSection() {
    setOpen(true);
    if (notices === null) loadNotices().then(setNotices, () => {});
  }

  if (!open) {
    return (
      <button className="btn" type="button" onClick={openSection}>
        Open-source licenses
      </button>
    );
  }
  const groups = shownGroups(notices, search);
  return (
    <section aria-label="Open-source licenses">
      <h2>Open-source licenses</h2>
      <p>
        Cobbleton is built with {notices === null ? 'these' : notices.count} open-source packages. Their authors'
        notices follow.
      </p>
      <input
        className="input"
        type="search"
        placeholder="Search packages"
        aria-label="Search packages"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      {notices === null ? (
        <p role="status">Loading…</p>
      ) : groups.length === 0 ? (
        <p>No packages match.</p>
      ) : (
        <div className="license-list">
          {groups.map((group) => (
            <details key={group.packages.map((p) => p.name).join('\n')}>
              <summary>
                {group.packages.map((p) => `${p.name} ${p.version}`).join(', ')}
                <span className="muted"> · {group.packages[0]?.license}</span>
              </summary>
              <pre>{group.text}</pre>
            </details>
          ))}
        </div>
      )}
    </section>
  );
}

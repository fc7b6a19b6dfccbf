// The About dialog: the version, the links to the maker's web pages, the legal line and the
// open-source notices.
import { useEffect, useState } from 'react';
import { backendApi } from '../backend/call';
import { DialogFrame } from '../dialog/DialogFrame';
import { currentPlatform } from '../platform';
import { NoticesSection } from './NoticesSection';
import './about.css';

/** The maker's web pages that the dialog links to: the key that open_site_page takes, the label. */
export const sitePages: readonly (readonly [page: string, label: string])[] = [
  ['home', 'Website'],
  ['support', 'Support'],
  ['privacy', 'Privacy'],
  ['terms', 'Terms'],
  ['refunds', 'Refunds'],
];

/** The legal line under the links; this build carries none. */
export const legalLine = '';

export function AboutDialog({ onClose }: { readonly onClose: () => void }) {
  const [version, setVersion] = useState('');

  useEffect(() => {
    let live = true;
    backendApi.appVersion().then(
      (answer) => live && typeof answer === 'string' && setVersion(answer),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <DialogFrame role="dialog" labelledBy="about-title" onEscape={onClose} passKeys className="about">
      <h2 id="about-title">
        Cobbleton{version !== '' && <span className="muted"> {version}</span>}
      </h2>
      <p className="muted">Organize your iPhone Home Screen on your {currentPlatform().computer}.</p>
      <div className="site-links">
        {sitePages.map(([page, label]) => (
          <button key={page} className="link" type="button" onClick={() => backendApi.openSitePage(page).catch(() => {})}>
            {label}
          </button>
        ))}
      </div>
      {legalLine !== '' && <p className="muted legal">{legalLine}</p>}
      <NoticesSection />
      <div className="actions">
        <button className="btn primary" type="button" autoFocus onClick={onClose}>
          Close
        </button>
      </div>
    </DialogFrame>
  );
}

// How an item is drawn wherever the editor shows one: the picture of a leaf (its icon, or initials
// on a hue of its own), and the square tile of any item. Names from the phone are shown as text.
import type { CSSProperties } from 'react';
import { initials, isFolder, nameHue, widgetSizeName, type EditorItem, type EditorLeaf } from '../model';

export type IconMap = Readonly<Record<string, string>>;

/** The image source of a bundle identifier, when the icons hold one. */
export function iconFor(icons: IconMap, bundleId: string | undefined): string | undefined {
  if (bundleId === undefined || !Object.hasOwn(icons, bundleId)) return undefined;
  const src = icons[bundleId];
  return typeof src === 'string' ? src : undefined;
}

export function placeholderBackground(hue: number): string {
  return `linear-gradient(160deg, hsl(${hue}, 62%, 58%), hsl(${(hue + 30) % 360}, 60%, 44%))`;
}

export interface IconImageProps {
  readonly leaf: EditorLeaf;
  readonly icons: IconMap;
  /** The small form inside a folder tile: no text. */
  readonly mini?: boolean;
}

export function IconImage({ leaf, icons, mini = false }: IconImageProps) {
  const src = iconFor(icons, leaf.bundleId);
  if (src !== undefined) return <img src={src} alt="" draggable={false} />;
  if (leaf.kind === 'widget' || leaf.kind === 'unknown') {
    return mini ? null : <span className="tile-text">{leaf.kind === 'widget' ? 'Widget' : '?'}</span>;
  }
  return (
    <span className="placeholder" style={{ background: placeholderBackground(nameHue(leaf.bundleId ?? leaf.name)) }}>
      {mini ? null : initials(leaf.name)}
    </span>
  );
}

export interface ItemTileProps {
  readonly item: EditorItem;
  readonly icons: IconMap;
  /** The icon size in pixels, when not the theme's. */
  readonly size?: number;
}

export function ItemTile({ item, icons, size }: ItemTileProps) {
  const style = size === undefined ? undefined : ({ '--icon': `${size}px` } as CSSProperties);
  if (isFolder(item)) {
    return (
      <div className="tile folder-tile" style={style} aria-hidden="true">
        {(item.pages[0] ?? []).slice(0, 9).map((leaf) => (
          <span className="mini" key={leaf.id}>
            <IconImage leaf={leaf} icons={icons} mini />
          </span>
        ))}
      </div>
    );
  }
  if (item.kind === 'widget') {
    const appIcon = iconFor(icons, item.appId);
    return (
      <div className="tile preserved widget-tile" style={style} aria-hidden="true">
        {appIcon !== undefined && <img className="widget-icon" src={appIcon} alt="" draggable={false} />}
        <span className="caption">{`${item.stack ? 'Smart Stack' : 'Widget'} · ${widgetSizeName(item.span)}`}</span>
      </div>
    );
  }
  return (
    <div className={item.kind === 'unknown' ? 'tile preserved' : 'tile'} style={style} aria-hidden="true">
      <IconImage leaf={item} icons={icons} />
    </div>
  );
}

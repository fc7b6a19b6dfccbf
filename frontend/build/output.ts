// The four files of the build, under the names the desktop program embeds and serves, and a check
// that the build emits exactly these and that the start page holds no inline script or style.
import type { Plugin } from 'vite';

export const outputFiles = {
  page: 'index.html',
  app: 'assets/index-pHKLjuoZ.js',
  styles: 'assets/index-DJSixmWn.css',
  notices: 'assets/licenses-Dxn0Zj9a.js',
} as const;

/** The problems of a built start page: inline scripts, inline styles or missing references. */
export function startPageProblems(html: string): string[] {
  const problems: string[] = [];
  for (const tag of html.match(/<script\b[^>]*>[\s\S]*?<\/script>/gi) ?? []) {
    if (!/\bsrc=/.test(tag) || !/><\/script>$/i.test(tag)) problems.push(`inline script: ${tag.slice(0, 80)}`);
  }
  if (/<style\b/i.test(html)) problems.push('inline <style> element');
  if (/\sstyle=/i.test(html)) problems.push('inline style attribute');
  if (/\son[a-z]+=/i.test(html)) problems.push('inline event handler');
  for (const file of [outputFiles.app, outputFiles.styles]) {
    if (!html.includes(`"/${file}"`)) problems.push(`no reference to /${file}`);
  }
  if (html.includes(outputFiles.notices)) problems.push('the start page refers to the notices module');
  return problems;
}

export function fixedOutput(): Plugin {
  return {
    name: 'cobbleton-fixed-output',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const emitted = Object.keys(bundle).sort();
      const wanted = Object.values(outputFiles).sort();
      if (emitted.join('\n') !== wanted.join('\n')) {
        this.error(`the build must emit exactly ${wanted.join(', ')}; it emitted ${emitted.join(', ')}`);
      }
      const page = bundle[outputFiles.page];
      const html = page?.type === 'asset' ? String(page.source) : '';
      const problems = startPageProblems(html);
      if (problems.length > 0) this.error(`start page: ${problems.join('; ')}`);
    },
  };
}

// jsdom has no CSS.escape; the page's code uses it to find cells by their item id.
export function installCssEscape(): void {
  if (typeof globalThis.CSS === 'undefined') {
    (globalThis as { CSS?: unknown }).CSS = { escape: (text: string) => text.replace(/["\\]/g, '\\$&') };
  }
}

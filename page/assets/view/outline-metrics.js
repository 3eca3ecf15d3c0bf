// The outline's lengths as the style sheet sets them (its custom properties
// on :root), so that styles.css is their one source: the windowed list sizes
// the rows not in the page from them, and a drag turns the pointer's x into
// a level by the indent.

function pixels(style, name) {
  const value = parseFloat(style.getPropertyValue(name));
  if (!Number.isFinite(value)) throw new Error(`The style sheet sets no length ${name}`);
  return value;
}

/**
 * @param {HTMLElement} element an element under :root (the outline)
 * @returns {{indent: number, rowMinHeight: number, gaps: {none: number, sibling: number, branch: number}}}
 *   in CSS pixels; `gaps` by a row's gap (rows.js)
 */
export function outlineMetrics(element) {
  const style = element.ownerDocument.defaultView.getComputedStyle(element);
  return {
    indent: pixels(style, '--indent'),
    rowMinHeight: pixels(style, '--row-min-height'),
    gaps: { none: 0, sibling: pixels(style, '--gap-sibling'), branch: pixels(style, '--gap-branch') },
  };
}

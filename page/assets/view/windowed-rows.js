// The outline's rows as a windowed list: only the rows near the viewport are
// in the page, so everything the browser does per frame (style, layout, hit
// testing, paint) costs what is on screen, not the length of the outline. Two
// spacers stand for the rows not in the page, sized from the rows' measured
// heights or, for rows never laid out, one line. What a row shows and which
// row is selected or edited is the view's business; this list only decides
// which rows are in the page, where they stand and how tall the rest is.
import { DisplayOrder } from '../editing/display-order.js';
import { outlineMetrics } from './outline-metrics.js';
import { createRow, paintRow } from './rows.js';

// Rows within this distance above and below the visible part are kept, so
// scrolling shows rows already laid out.
const OVERSCAN = 800;

export class WindowedRows {
  /**
   * @param {HTMLElement} root the #outline element, which scrolls
   * @param {object} hooks what the list asks of the view
   * @param {() => string|null} hooks.kept the item whose row stays in the page wherever it is (the open edit)
   * @param {() => string|null} hooks.fixed the item whose row is never moved (the one holding the open editor, while in the page)
   * @param {(node: object) => HTMLTextAreaElement|null} hooks.editorFor the text area a row shows in place of its text
   * @param {() => void} hooks.painted the rows in the page changed
   * @param {() => void} hooks.resized the outline's size changed
   */
  constructor(root, { kept, fixed, editorFor, painted, resized }) {
    this.root = root;
    this.hooks = { kept, fixed, editorFor, painted };
    // Every item in display order (display-order.js), the heights of rows
    // once laid out, and each row's top (offsets[i], content pixels from the
    // first row's margin; offsets[n] is the whole height). The rows in the
    // page are a run of the order, between the two spacers.
    this.order = new DisplayOrder();
    this.rowsById = new Map();
    this.heights = new Map();
    this.offsets = new Float64Array(1);
    this.offsetsStale = true;
    // The style sheet's lengths the offsets were made with (outline-metrics.js).
    this.metrics = null;
    this.frame = 0;
    this.spacerAbove = this.spacer();
    this.spacerBelow = this.spacer();
    root.append(this.spacerAbove, this.spacerBelow);
    this.rowSizes = new ResizeObserver((entries) => this.rowsResized(entries));
    let width = null;
    new ResizeObserver(() => {
      resized();
      // Another width wraps the texts anew: every measured height is stale.
      if (root.clientWidth !== width) {
        width = root.clientWidth;
        this.heights.clear();
        this.offsetsStale = true;
      }
      this.schedule();
    }).observe(root);
    root.addEventListener('scroll', () => this.schedule());
  }

  spacer() {
    const element = this.root.ownerDocument.createElement('div');
    element.className = 'spacer';
    // A tree may hold only items, groups and presentation: WebKit shows a
    // tree with any other child as a plain section, rows and all.
    element.setAttribute('role', 'presentation');
    element.setAttribute('aria-hidden', 'true');
    return element;
  }

  /** The row of item `id` while it is in the page, or null. */
  row(id) {
    return id === null ? null : this.rowsById.get(id) ?? null;
  }

  /**
   * Takes the newest top-level list `nodes` into the order: a change of
   * texts only (typing), which leaves every place as it was.
   */
  follow(nodes) {
    this.order.update(nodes);
  }

  /** Takes a change of the outline's shape: rows came, went or moved. */
  reshape(nodes) {
    this.order.update(nodes);
    this.offsetsStale = true;
    // Heights of items deleted long ago go.
    if (this.heights.size > 2 * this.order.rows.length + 100) {
      for (const id of this.heights.keys()) if (this.order.indexOf(id) === undefined) this.heights.delete(id);
    }
  }

  /** Paints the rows in the page once, at the next frame. */
  schedule() {
    if (this.frame) return;
    this.frame = this.root.ownerDocument.defaultView.requestAnimationFrame(() => {
      this.frame = 0;
      this.paint();
    });
  }

  // Takes the laid-out heights of `rows` in the page, for the spacers and the
  // drag; true when one differs from what was known.
  measureRows(rows) {
    let changed = false;
    for (const row of rows) {
      const height = row.offsetHeight;
      if (this.heights.get(row.dataset.id) !== height) {
        this.heights.set(row.dataset.id, height);
        changed = true;
      }
    }
    if (changed) this.offsetsStale = true;
    return changed;
  }

  rowsResized(entries) {
    // A row taken out of the page since keeps the height it had.
    const rows = entries.map((entry) => entry.target).filter((row) => row.isConnected);
    if (this.measureRows(rows)) this.schedule();
  }

  updateOffsets() {
    if (!this.offsetsStale) return;
    const { heights } = this;
    const order = this.order.rows;
    // A row never laid out is taken as one line, the rows' least height.
    this.metrics = outlineMetrics(this.root);
    const { gaps, rowMinHeight } = this.metrics;
    const offsets = new Float64Array(order.length + 1);
    for (let i = 0; i < order.length; i++) {
      const { node, gap } = order[i];
      offsets[i + 1] = offsets[i] + gaps[gap] + (heights.get(node.id) ?? rowMinHeight);
    }
    this.offsets = offsets;
    this.offsetsStale = false;
  }

  // The first index whose row ends below `y` (content pixels).
  indexAt(y) {
    const { offsets } = this;
    let low = 0;
    let high = offsets.length - 1;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (offsets[middle + 1] > y) high = middle;
      else low = middle + 1;
    }
    return low;
  }

  get paddingTop() {
    return parseFloat(this.root.ownerDocument.defaultView.getComputedStyle(this.root).paddingTop) || 0;
  }

  /**
   * Brings the row of item `id` into the page, scrolling the outline the
   * least that shows it whole; nothing when it is there already or is no
   * item of the outline.
   */
  reveal(id) {
    if (id === null || this.row(id)) return;
    const index = this.order.indexOf(id);
    if (index === undefined) return;
    this.updateOffsets();
    const pad = this.paddingTop;
    const top = pad + this.offsets[index] + this.metrics.gaps[this.order.rows[index].gap];
    const bottom = pad + this.offsets[index + 1];
    const { root } = this;
    if (top < root.scrollTop) root.scrollTop = top;
    else if (bottom > root.scrollTop + root.clientHeight) root.scrollTop = bottom - root.clientHeight;
    this.paint();
  }

  // Puts the rows near the viewport into the page (and the kept row, wherever
  // it is: taking the open editor's row out would end the edit), paints them
  // and sizes the spacers. Leaves the rows in the page exactly as building
  // them afresh would, but keeps the rows of items that are still there,
  // paints only what differs and moves only rows whose place changed:
  // rebuilding rows makes every structural change slow.
  paint() {
    this.updateOffsets();
    const { root, offsets } = this;
    const order = this.order.rows;
    const viewTop = root.scrollTop - this.paddingTop;
    let first = Math.min(order.length, this.indexAt(viewTop - OVERSCAN));
    let end = Math.min(order.length, this.indexAt(viewTop + root.clientHeight + OVERSCAN) + 1);
    const keptId = this.hooks.kept();
    const kept = keptId === null ? undefined : this.order.indexOf(keptId);
    if (kept !== undefined) {
      first = Math.min(first, kept);
      end = Math.max(end, kept + 1);
    }

    const wanted = new Set();
    for (let i = first; i < end; i++) wanted.add(order[i].node.id);
    const active = root.ownerDocument.activeElement;
    for (const [id, row] of this.rowsById) {
      if (wanted.has(id)) continue;
      // The keys still reach the outline when the focused row leaves the page.
      if (row.contains(active)) root.focus({ preventScroll: true });
      row.remove();
      this.rowSizes.unobserve(row);
      this.rowsById.delete(id);
    }
    // The row holding the open editor is never moved: that would blur the
    // editor and end a composition.
    const fixed = this.row(this.hooks.fixed());

    // Rows are placed in display order at a moving cursor; rows stranded
    // before the fixed row are pulled after it when their turn comes.
    let cursor = this.spacerAbove.nextElementSibling;
    let batch = null;
    const flush = () => {
      if (batch) root.insertBefore(batch, cursor);
      batch = null;
    };
    for (let i = first; i < end; i++) {
      const { node, depth, gap, posinset, setsize } = order[i];
      const item = { depth, gap, posinset, setsize, text: node.text, hasChildren: node.children.length > 0 };
      const editor = this.hooks.editorFor(node);
      let row = this.rowsById.get(node.id);
      if (!row) {
        row = createRow(root.ownerDocument, node.id);
        paintRow(row, item, editor);
        this.rowsById.set(node.id, row);
        this.rowSizes.observe(row);
        batch ??= root.ownerDocument.createDocumentFragment();
        batch.append(row);
        continue;
      }
      paintRow(row, item, editor);
      flush();
      if (row === cursor || row === fixed) {
        cursor = row.nextElementSibling;
      } else {
        root.insertBefore(row, cursor);
      }
    }
    flush();
    this.spacerAbove.style.height = `${offsets[first]}px`;
    this.spacerBelow.style.height = `${offsets[order.length] - offsets[end]}px`;
    this.hooks.painted();
  }

  /**
   * Where every row is, in the outline's content pixels ({ id, top, bottom }
   * in display order), for a drag: rows in the page as laid out now, the
   * others where the spacers put them.
   */
  layout() {
    this.measureRows(this.rowsById.values());
    if (this.offsetsStale) this.paint();
    const pad = this.paddingTop;
    const { offsets, metrics: { gaps } } = this;
    return this.order.rows.map(({ node, gap }, i) => ({ id: node.id, top: pad + offsets[i] + gaps[gap], bottom: pad + offsets[i + 1] }));
  }
}

// Dragging rows to another place and level. The pointer's height picks the gap,
// its horizontal position the level; the outline model decides what is legal.
//
// The drag follows pointer events rather than the browser's drag and drop:
// WebKitGTK draws an opaque snapshot of the whole row over the drop line and
// its label, and while its native drag runs neither the wheel nor the page can
// scroll the outline. Here a small tag follows the pointer below and to the
// right of it, the outline scrolls near its edges and by the wheel, and
// Escape cancels.
import { locateNode } from '../outline/parent-index.js';
import { depthFromPointer, dropResolver } from '../outline/slots.js';
import { dropLabel } from '../editing/drop-label.js';
import { outlineMetrics } from './outline-metrics.js';

// How far the pointer must move with the button held before a press becomes a
// drag, so that clicks and double clicks stay what they are.
const DRAG_THRESHOLD = 4;
// Within this distance of the outline's top or bottom edge a held drag scrolls
// the outline, faster the closer it gets, up to MAX_SCROLL_SPEED px a second
// however many frames the machine draws.
const SCROLL_EDGE = 36;
const MAX_SCROLL_SPEED = 1200;
// Where the tag sits relative to the pointer: below the widest gap between the
// pointer and the nearest row edge, so it never covers the line or its label.
const TAG_OFFSET_X = 14;
const TAG_OFFSET_Y = 20;

/**
 * Attaches drag and drop to the outline element.
 * @param {object} options
 * @param {HTMLElement} options.outline
 * @param {() => object} options.getDocument the view's current document
 * @param {(id: string, slot: object) => void} options.drop commits the move
 * @param {(text: string) => void} options.notify
 * @param {() => boolean} options.busy true while editing or composing
 * @param {(id: string) => void} options.select selects a row with focus
 * @param {() => Array<{id: string, top: number, bottom: number}>} options.rowLayout
 *   every row's place in display order, in the outline's content pixels
 */
export function attachDragAndDrop({ outline, getDocument, drop, notify, busy, select, rowLayout }) {
  const doc = outline.ownerDocument;
  const view = doc.defaultView;
  // The drop line lives in an overlay over the outline, not among the rows:
  // renders and row measurements never meet it.
  const overlay = doc.createElement('div');
  overlay.className = 'drop-overlay';
  overlay.setAttribute('aria-hidden', 'true');
  const line = doc.createElement('div');
  line.className = 'drop-line';
  overlay.append(line);

  // A press on a row that may still become a drag: { id, pointerId, x, y }.
  let press = null;
  let draggedId = null;
  let markedRow = null;
  let previousDepth = null;
  // Whether this drag has written to the notice line, so a cancel can take it back.
  let announced = false;
  // The pointer's last position, in viewport coordinates.
  let pointer = null;
  let tag = null;
  let scrollFrame = 0;
  let scrollTime = null;
  // Row and outline geometry, measured once when the drag starts (and again
  // after a resize) rather than on every pointer move.
  let geometry = null;
  let resolver = null;
  // Rows added or removed under a drag make the measured geometry stale.
  const rowWatch = new view.MutationObserver((records) => {
    if (records.some((r) => r.addedNodes.length > 0 || r.removedNodes.length > 0)) geometry.stale = true;
  });

  function measure() {
    const box = outline.getBoundingClientRect();
    const style = view.getComputedStyle(outline);
    // The outline's scrolled content: y in it = client y - top + scrollTop.
    const top = box.top + outline.clientTop;
    // Every row's place, also of rows not in the page, from the view.
    const rows = rowLayout();
    const byId = new Map();
    for (const row of outline.children) {
      if (row.classList.contains('row')) byId.set(row.dataset.id, row);
    }
    // The overlay covers the outline's inside (its padding box).
    overlay.style.left = `${box.left + outline.clientLeft}px`;
    overlay.style.top = `${top}px`;
    overlay.style.width = `${outline.clientWidth}px`;
    overlay.style.height = `${outline.clientHeight}px`;
    geometry = {
      box,
      top,
      left: box.left + outline.clientLeft + parseFloat(style.paddingLeft),
      indent: outlineMetrics(outline).indent,
      rows,
      byId,
    };
  }

  function inside(point) {
    const { box } = geometry;
    return point.x >= box.left && point.x < box.right && point.y >= box.top && point.y < box.bottom;
  }

  function clearMarks() {
    if (markedRow) {
      markedRow.removeAttribute('data-drop');
      markedRow.removeAttribute('data-invalid');
      markedRow = null;
    }
    line.remove();
  }

  function computeTarget() {
    if (draggedId === null || geometry.rows.length === 0) return null;
    const depth = depthFromPointer(pointer.x - geometry.left, geometry.indent, previousDepth);
    previousDepth = depth;
    const y = pointer.y - geometry.top + outline.scrollTop;
    // The slots and edges are taken once for the drag's document, item and rows.
    const document = getDocument();
    if (resolver?.document !== document || resolver.id !== draggedId || resolver.rows !== geometry.rows) {
      resolver = { document, id: draggedId, rows: geometry.rows, resolve: dropResolver(document, draggedId, geometry.rows) };
    }
    return resolver.resolve(depth, y);
  }

  // Marks the gap under the pointer, or nothing while the pointer is outside
  // the outline or the view is busy. Returns the target shown.
  function show() {
    clearMarks();
    if (geometry.stale) measure();
    if (!inside(pointer) || busy()) return null;
    const target = computeTarget();
    if (!target) return null;
    markedRow = geometry.byId.get(target.edgeId) ?? null;
    const invalid = target.error ? 'true' : 'false';
    if (markedRow) {
      markedRow.dataset.drop = target.placement;
      markedRow.dataset.invalid = invalid;
    }
    const label = dropLabel(target, locateNode(getDocument(), draggedId)?.depth ?? target.depth);
    line.style.top = `${target.y - outline.scrollTop}px`;
    line.style.left = `${(target.depth - 1) * geometry.indent}px`;
    line.dataset.depth = String(target.depth);
    line.dataset.invalid = invalid;
    line.dataset.label = label;
    overlay.append(line);
    announced = true;
    notify(target.error ?? label);
    return target;
  }

  function placeTag() {
    if (!tag) return;
    const width = tag.offsetWidth;
    const height = tag.offsetHeight;
    const x = Math.max(0, Math.min(pointer.x + TAG_OFFSET_X, view.innerWidth - width));
    const y = Math.max(0, Math.min(pointer.y + TAG_OFFSET_Y, view.innerHeight - height));
    tag.style.transform = `translate(${x}px, ${y}px)`;
  }

  // Scroll speed in px a second for the pointer's place: negative up,
  // positive down, 0 away from the edges.
  function scrollSpeed() {
    const { box } = geometry;
    if (pointer.x < box.left || pointer.x >= box.right) return 0;
    const fromTop = pointer.y - box.top;
    const fromBottom = box.bottom - pointer.y;
    const speed = (distance) => MAX_SCROLL_SPEED * Math.min(1, (SCROLL_EDGE - distance) / SCROLL_EDGE);
    if (fromTop < SCROLL_EDGE && outline.scrollTop > 0) return -speed(fromTop);
    if (fromBottom < SCROLL_EDGE && outline.scrollTop + outline.clientHeight < outline.scrollHeight) return speed(fromBottom);
    return 0;
  }

  function autoScroll(time) {
    scrollFrame = 0;
    if (draggedId === null) return;
    const speed = scrollSpeed();
    if (speed === 0) {
      scrollTime = null;
      return;
    }
    // The first frame only starts the clock; a long gap between frames counts as 50 ms.
    if (scrollTime !== null) {
      const step = (speed * Math.min(50, time - scrollTime)) / 1000;
      outline.scrollTop += step < 0 ? Math.floor(step) : Math.ceil(step);
    }
    scrollTime = time;
    // The scroll event re-marks the gap under the pointer.
    scrollFrame = view.requestAnimationFrame(autoScroll);
  }

  function startDrag(id) {
    const row = outline.querySelector(`:scope > .row[data-id="${CSS.escape(id)}"]`);
    if (!row || row.dataset.mode === 'edit' || busy()) return false;
    draggedId = id;
    previousDepth = null;
    announced = false;
    select(id);
    doc.getSelection()?.removeAllRanges();
    outline.classList.add('dragging');
    doc.documentElement.classList.add('row-dragging');
    const text = locateNode(getDocument(), id)?.node.text ?? '';
    tag = doc.createElement('div');
    tag.className = 'drag-tag';
    tag.setAttribute('aria-hidden', 'true');
    tag.textContent = text.split('\n', 1)[0] || '空の項目';
    doc.body.append(tag);
    doc.body.append(overlay);
    measure();
    rowWatch.observe(outline, { childList: true });
    return true;
  }

  function moveTo(x, y) {
    pointer = { x, y };
    placeTag();
    show();
    if (!scrollFrame && scrollSpeed() !== 0) scrollFrame = view.requestAnimationFrame(autoScroll);
  }

  function endDrag() {
    clearMarks();
    press = null;
    draggedId = null;
    previousDepth = null;
    pointer = null;
    geometry = null;
    resolver = null;
    rowWatch.disconnect();
    if (scrollFrame) view.cancelAnimationFrame(scrollFrame);
    scrollFrame = 0;
    scrollTime = null;
    tag?.remove();
    tag = null;
    overlay.remove();
    outline.classList.remove('dragging');
    doc.documentElement.classList.remove('row-dragging');
  }

  // Ends a drag without dropping; a label it left in the notice line goes too.
  function cancelDrag() {
    const clearNotice = draggedId !== null && announced;
    endDrag();
    if (clearNotice) notify('');
  }

  function finishDrag() {
    const id = draggedId;
    if (geometry.stale) measure();
    const target = inside(pointer) ? computeTarget() : null;
    if (!target || busy()) {
      cancelDrag();
      return;
    }
    endDrag();
    if (target.error) notify(target.error);
    else if (target.drop && !target.noOp) drop(id, target.drop);
  }

  outline.addEventListener('pointerdown', (event) => {
    if (draggedId !== null) return;
    press = null;
    if (event.button !== 0 || !event.isPrimary) return;
    const origin = event.target instanceof Element ? event.target : null;
    const row = origin?.closest('.row');
    if (!row || row.parentElement !== outline || origin.closest('textarea, button')
        || row.dataset.mode === 'edit' || busy()) return;
    press = { id: row.dataset.id, pointerId: event.pointerId, x: event.clientX, y: event.clientY };
  });

  // The browser's own drag would take the pointer away from the page.
  outline.addEventListener('dragstart', (event) => event.preventDefault());

  doc.addEventListener('pointermove', (event) => {
    if (!press || event.pointerId !== press.pointerId) return;
    if (draggedId === null) {
      if ((event.buttons & 1) === 0) {
        press = null;
        return;
      }
      if (Math.hypot(event.clientX - press.x, event.clientY - press.y) < DRAG_THRESHOLD) return;
      if (!startDrag(press.id)) {
        press = null;
        return;
      }
    }
    event.preventDefault();
    moveTo(event.clientX, event.clientY);
  });

  doc.addEventListener('pointerup', (event) => {
    if (!press || event.pointerId !== press.pointerId) return;
    if (draggedId === null) {
      press = null;
      return;
    }
    pointer = { x: event.clientX, y: event.clientY };
    finishDrag();
  });

  doc.addEventListener('pointercancel', (event) => {
    if (press && event.pointerId === press.pointerId) cancelDrag();
  });
  view.addEventListener('blur', () => { if (press) cancelDrag(); });

  // A drag is modal: Escape cancels it, and no other key acts on the outline
  // under it (an undo would move the rows away from the measured geometry).
  doc.addEventListener('keydown', (event) => {
    if (draggedId === null) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Escape') cancelDrag();
  }, true);

  doc.addEventListener('selectstart', (event) => {
    if (draggedId !== null) event.preventDefault();
  });

  // The wheel scrolls the outline under a held row like any other time; the
  // gap under the pointer moves with it.
  outline.addEventListener('scroll', () => {
    if (draggedId !== null && pointer) show();
  });
  view.addEventListener('resize', () => {
    if (draggedId === null) return;
    measure();
    show();
  });
}

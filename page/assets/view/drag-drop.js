// Dragging rows to another place and level. The pointer's height picks the gap,
// its horizontal position the level; the outline model decides what is legal.
import { findNode } from '../outline/document.js';
import { depthFromPointer, resolveDropTarget } from '../outline/slots.js';
import { dropLabel } from './drop-label.js';

export const DRAG_TYPE = 'application/x-brimmel-node';

/**
 * Attaches drag and drop to the outline element.
 * @param {object} options
 * @param {HTMLElement} options.outline
 * @param {() => object} options.getDocument the view's current document
 * @param {(id: string, slot: object) => void} options.drop commits the move
 * @param {(text: string) => void} options.notify
 * @param {() => boolean} options.busy true while editing or composing
 * @param {(id: string) => void} options.select selects a row with focus
 */
export function attachDragAndDrop({ outline, getDocument, drop, notify, busy, select }) {
  let draggedId = null;
  let markedRow = null;
  let previousDepth = null;
  // Where the press began: dragstart reports the draggable row, not the bullet,
  // text or button under the pointer.
  let pressTarget = null;
  const line = document.createElement('div');
  line.className = 'drop-line';

  function clearMarks() {
    if (markedRow) {
      markedRow.removeAttribute('data-drop');
      markedRow.removeAttribute('data-invalid');
      markedRow = null;
    }
    line.remove();
  }

  function endDrag() {
    clearMarks();
    draggedId = null;
    previousDepth = null;
    outline.classList.remove('dragging');
  }

  function computeTarget(event) {
    if (draggedId === null) return null;
    const rows = [];
    for (const row of outline.querySelectorAll(':scope > .row')) {
      const rect = row.getBoundingClientRect();
      rows.push({ id: row.dataset.id, top: rect.top, bottom: rect.bottom });
    }
    if (rows.length === 0) return null;
    const indent = parseFloat(getComputedStyle(outline).getPropertyValue('--indent'));
    const x = event.clientX - outline.getBoundingClientRect().left;
    const depth = depthFromPointer(x, indent, previousDepth);
    previousDepth = depth;
    return resolveDropTarget(getDocument(), draggedId, depth, event.clientY, rows);
  }

  function rowById(id) {
    for (const row of outline.children) if (row.dataset.id === id) return row;
    return null;
  }

  outline.addEventListener('pointerdown', (event) => { pressTarget = event.target; }, true);

  outline.addEventListener('dragstart', (event) => {
    const origin = pressTarget instanceof Element && event.target.contains?.(pressTarget)
      ? pressTarget : event.target;
    pressTarget = null;
    const row = origin instanceof Element ? origin.closest('.row') : null;
    if (!row || !outline.contains(row) || origin.closest('textarea, button')
        || row.dataset.mode === 'edit' || busy() || !event.dataTransfer) {
      event.preventDefault();
      return;
    }
    draggedId = row.dataset.id;
    select(draggedId);
    event.dataTransfer.setData(DRAG_TYPE, draggedId);
    event.dataTransfer.effectAllowed = 'move';
    outline.classList.add('dragging');
  });

  outline.addEventListener('dragover', (event) => {
    clearMarks();
    const target = computeTarget(event);
    if (!target || draggedId === null || busy()) return;
    event.preventDefault();
    markedRow = rowById(target.edgeId);
    const invalid = target.error ? 'true' : 'false';
    if (markedRow) {
      markedRow.dataset.drop = target.placement;
      markedRow.dataset.invalid = invalid;
    }
    const label = dropLabel(target, findNode(getDocument().nodes, draggedId)?.depth ?? target.depth);
    const indent = parseFloat(getComputedStyle(outline).getPropertyValue('--indent'));
    line.style.top = `${target.y - outline.getBoundingClientRect().top}px`;
    line.style.left = `${(target.depth - 1) * indent}px`;
    line.dataset.depth = String(target.depth);
    line.dataset.invalid = invalid;
    line.dataset.label = label;
    outline.append(line);
    if (event.dataTransfer) event.dataTransfer.dropEffect = target.error ? 'none' : 'move';
    notify(target.error ?? label);
  });

  outline.addEventListener('dragleave', (event) => {
    const entering = event.relatedTarget;
    if (!(entering instanceof Node) || !outline.contains(entering)) clearMarks();
  });

  outline.addEventListener('drop', (event) => {
    if (draggedId === null) return;
    event.preventDefault();
    const target = computeTarget(event);
    const id = draggedId;
    if (target && !busy()) {
      if (target.error) notify(target.error);
      else if (target.drop && !target.noOp) drop(id, target.drop);
    }
    endDrag();
  });

  outline.addEventListener('dragend', endDrag);
}

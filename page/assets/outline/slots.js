// Insertion slots: every place a moved item may go without breaking the three-level limit
// or entering its own branch, with the row edges where each place is drawn. The keyboard
// moves and the drag code both work from them.

import { IdMap, MAX_DEPTH, OutlineError, acceptDocument, checkDocument, findNode, flattenNodes, lastVisibleRow, subtreeHeight } from './document.js';
import { NODE_NOT_FOUND, moveNode } from './edits.js';

export const INVALID_SLOT = '挿入位置が不正です。';
export const ROW_NOT_FOUND = '項目の表示位置が見つかりません。';
export const INVALID_DEPTH = '階層指定が不正です。';

function normalParent(parentId) {
  return parentId === undefined || parentId === '' ? null : parentId;
}

/** Two slots are the same place when parent and index agree; depth is not compared. */
export function sameSlot(a, b) {
  return normalParent(a.parentId) === normalParent(b.parentId) && a.index === b.index;
}

/**
 * Every slot for moving the item `id`, in display order, with the one it stands in now.
 * @returns {{slots: Array<{parentId, index, depth, edges: Array<{id, placement}>}>, current, maxDepth}}
 */
export function enumerateSlots(document, id) {
  checkDocument(document);
  const location = findNode(document.nodes, id);
  if (!location) throw new OutlineError(NODE_NOT_FOUND);
  const moved = location.node;
  const maxDepth = MAX_DEPTH - subtreeHeight(moved) + 1;
  const slots = [];
  let current = null;

  const walk = (list, parent, depth) => {
    if (depth > maxDepth) return;
    const others = list.filter((node) => node !== moved);
    const parentId = parent ? parent.id : null;
    for (let k = 0; k <= others.length; k++) {
      const edges = [];
      if (k < others.length) edges.push({ id: others[k].id, placement: 'before' });
      if (k > 0) edges.push({ id: lastVisibleRow(others[k - 1]).id, placement: 'after' });
      if (k === others.length) {
        const bottom = list.length > 0 ? lastVisibleRow(list[list.length - 1]) : parent;
        edges.push({ id: bottom.id, placement: 'after' });
      }
      const slot = { parentId, index: k, depth, edges };
      slots.push(slot);
      if (parentId === location.parentId && k === location.index) current = slot;
      if (k < others.length) walk(others[k].children, others[k], depth + 1);
    }
  };
  walk(document.nodes, null, 1);
  return { slots, current, maxDepth };
}

/**
 * The slot the keyboard moves the item to: the nearest line above (direction −1) or below
 * (+1) its branch, the deepest slot first where one line offers several. None at the end.
 */
export function findAdjacentSlot(document, id, direction) {
  const { slots, current } = enumerateSlots(document, id);
  const rows = flattenNodes(document.nodes);
  const rowIndex = new IdMap();
  rows.forEach((node, i) => rowIndex.add(node.id, i));
  const moved = rows[rowIndex.get(id)];
  const start = 2 * rowIndex.get(id);
  const end = 2 * rowIndex.get(lastVisibleRow(moved).id) + 1;
  const up = direction < 0;

  // One pass instead of a sort: nearest position, then deeper slot, then earlier slot.
  let best = null;
  let bestPosition = 0;
  for (const slot of slots) {
    if (sameSlot(slot, current)) continue;
    for (const edge of slot.edges) {
      const position = 2 * rowIndex.get(edge.id) + (edge.placement === 'after' ? 1 : 0);
      if (up ? position >= start : position < end) continue;
      const nearer = best === null || (up ? position > bestPosition : position < bestPosition);
      if (nearer || (position === bestPosition && slot.depth > best.depth)) {
        best = slot;
        bestPosition = position;
      }
    }
  }
  return best;
}

/** Alt+Shift+Up/Down: the moved document, or the very document passed when there is no place. */
export function moveNodeVertically(document, id, direction) {
  const accepted = acceptDocument(document);
  const slot = findAdjacentSlot(accepted, id, direction);
  return slot ? moveToSlot(accepted, id, slot) : document;
}

/** Moves the item into an enumerated slot; the same document when the slot is where it is. */
export function moveToSlot(document, id, slot) {
  const accepted = acceptDocument(document);
  const { slots, current } = enumerateSlots(accepted, id);
  const offered = slots.some((s) => sameSlot(s, slot) && s.depth === slot.depth);
  if (!offered) throw new OutlineError(INVALID_SLOT);
  if (sameSlot(slot, current)) return document;
  // The slot counts the target list without the item; moveNode counts it with the item in place.
  const parentId = normalParent(slot.parentId);
  const index = parentId === current.parentId && slot.index >= current.index ? slot.index + 1 : slot.index;
  return moveNode(accepted, id, parentId, index);
}

/**
 * The depth a drag asks for at horizontal position `x` (px from the outline's left edge),
 * with `indent` px per level. The previous depth of the same drag is kept within a band
 * wider than half a level, so the depth does not flicker at a boundary.
 */
export function depthFromPointer(x, indent, previous = null) {
  const anchor = (depth) => 10 + (depth - 1) * indent;
  if (previous !== null && previous !== undefined && Math.abs(x - anchor(previous)) <= indent / 2 + 4) {
    return previous;
  }
  const depth = 1 + Math.round((x - 10) / indent);
  // NaN (no indent width measured) falls to the top level rather than leaving the range.
  return depth >= MAX_DEPTH ? MAX_DEPTH : depth > 1 ? depth : 1;
}

/** The candidate whose `y` is nearest to `y`; at equal distance the lower one, then the earlier. */
export function nearestEdge(candidates, y) {
  let best = candidates[0];
  let bestDistance = Math.abs(best.y - y);
  for (let i = 1; i < candidates.length; i++) {
    const candidate = candidates[i];
    const distance = Math.abs(candidate.y - y);
    if (distance < bestDistance || (distance === bestDistance && candidate.y > best.y)) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

/**
 * Where a drop at vertical position `y` with the requested depth would put the dragged
 * item, given the rendered rows `{id, top, bottom}` in display order. Never raises: a
 * refusal comes back as a target with `error` set, placed at the nearest row edge.
 */
export function resolveDropTarget(document, id, requestedDepth, y, rows) {
  return dropResolver(document, id, rows)(requestedDepth, y);
}

// The first index of `sorted` (ascending by y) whose y is at least `y`.
function lowerBound(sorted, y) {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (sorted[middle].y < y) low = middle + 1;
    else high = middle;
  }
  return low;
}

// nearestEdge over `sorted`, the candidates in their order sorted stably by y, by search.
function nearestSorted(sorted, y) {
  if (!Number.isFinite(y)) return nearestEdge(sorted, y);
  const above = lowerBound(sorted, y);
  let chosen;
  if (above === sorted.length) chosen = sorted[above - 1].y;
  else if (above === 0) chosen = sorted[0].y;
  else chosen = sorted[above].y - y <= y - sorted[above - 1].y ? sorted[above].y : sorted[above - 1].y;
  // Of the candidates at that height, the earliest.
  return sorted[lowerBound(sorted, chosen)];
}

/**
 * resolveDropTarget for one drag, as a function of (requestedDepth, y): the slots and the
 * rows' edges are taken once, so that each pointer move costs a search rather than a
 * walk of the outline. The document and the rows must stay as they were.
 */
export function dropResolver(document, id, rows) {
  let prepared;
  try {
    const { slots, current, maxDepth } = enumerateSlots(document, id);
    const geometry = new IdMap();
    for (const row of Array.isArray(rows) ? rows : []) if (row) geometry.add(row.id, row);
    // Per depth: its candidate edges sorted by height, or a row it needs missing.
    const byDepth = new Map();
    for (const slot of slots) {
      let entry = byDepth.get(slot.depth);
      if (entry === undefined) byDepth.set(slot.depth, (entry = { candidates: [], missingRow: false }));
      for (const edge of slot.edges) {
        const row = geometry.get(edge.id);
        if (!row) entry.missingRow = true;
        else entry.candidates.push({ edge, slot, y: edge.placement === 'before' ? row.top : row.bottom });
      }
    }
    for (const entry of byDepth.values()) entry.candidates.sort((a, b) => a.y - b.y);
    prepared = { byDepth, current, maxDepth };
  } catch (error) {
    prepared = { error };
  }
  return (requestedDepth, y) => {
    try {
      if (!Number.isInteger(requestedDepth) || requestedDepth < 1) throw new OutlineError(INVALID_DEPTH);
      if (prepared.error) throw prepared.error;
      const { byDepth, current, maxDepth } = prepared;
      for (let depth = Math.min(requestedDepth, maxDepth); depth >= 1; depth--) {
        const entry = byDepth.get(depth);
        if (entry === undefined) continue;
        if (entry.missingRow) throw new OutlineError(ROW_NOT_FOUND);
        const { edge, slot, y: lineY } = nearestSorted(entry.candidates, y);
        return {
          edgeId: edge.id,
          placement: edge.placement,
          y: lineY,
          drop: slot,
          depth,
          error: null,
          noOp: sameSlot(slot, current),
        };
      }
      // Unreachable for a valid document: the top level always offers a slot.
      throw new OutlineError(INVALID_SLOT);
    } catch (error) {
      return errorTarget(id, requestedDepth, y, rows, error);
    }
  };
}

function errorTarget(id, requestedDepth, y, rows, error) {
  const edges = [];
  if (Array.isArray(rows)) {
    for (const row of rows) {
      edges.push({ edgeId: row?.id, placement: 'before', y: row?.top });
      edges.push({ edgeId: row?.id, placement: 'after', y: row?.bottom });
    }
  }
  const line = edges.length > 0 ? nearestEdge(edges, y) : { edgeId: id, placement: 'before', y };
  return {
    edgeId: line.edgeId,
    placement: line.placement,
    y: line.y,
    drop: null,
    depth: requestedDepth,
    error: error instanceof Error ? error.message : String(error),
    noOp: false,
  };
}

// Every item of the outline in the order the rows show them, with what each
// row needs from its place: { node, depth, gap, posinset, setsize }, and each
// item's index in that order. A change of the model copies only the path from
// the top level to what it changed, so the top-level items before and after
// that path are the very same values with the very same rows: an update walks
// only the rows between and shifts the indices after them, and builds nothing
// for the rest. Allocating a record per item on every change would make each
// structural change cost the whole outline, in time and in garbage.
import { changedSpan } from '../outline/parent-index.js';

/**
 * The space above an item's row, from the depth of the item shown before it
 * (null: none): a new top-level branch stands apart, and second-level items
 * that follow one another sit a little apart.
 */
function rowGap(depth, previousDepth) {
  if (depth === 1 && previousDepth !== null) return 'branch';
  if (depth === 2 && (previousDepth === 2 || previousDepth === 3)) return 'sibling';
  return 'none';
}

export class DisplayOrder {
  constructor() {
    /** The rows, in display order. */
    this.rows = [];
    // Each item's index in `rows`, by id.
    this.indexById = new Map();
    // The top-level list `rows` was made from.
    this.nodes = [];
  }

  /** The index of item `id` in `rows`, or undefined. */
  indexOf(id) {
    return this.indexById.get(id);
  }

  /** Brings the rows up to date with the top-level list `nodes` of a document. */
  update(nodes) {
    const before = this.nodes;
    if (before === nodes) return;
    const { start, end: endBefore, otherEnd: end } = changedSpan(before, nodes);
    const { rows, indexById } = this;
    const rowAt = (list, k) => (k < list.length ? indexById.get(list[k].id) : rows.length);
    const first = rowAt(before, start);
    const last = rowAt(before, endBefore);

    const middle = [];
    let previousDepth = first > 0 ? rows[first - 1].depth : null;
    const walk = (list, depth, from, to) => {
      for (let i = from; i < to; i++) {
        const node = list[i];
        middle.push({ node, depth, gap: rowGap(depth, previousDepth), posinset: i + 1, setsize: list.length });
        previousDepth = depth;
        walk(node.children, depth + 1, 0, node.children.length);
      }
    };
    walk(nodes, 1, start, end);

    for (let i = first; i < last; i++) indexById.delete(rows[i].node.id);
    const shift = middle.length - (last - first);
    // As many rows as before (typing, a move within one branch): in place.
    const next = shift === 0 ? rows : rows.slice(0, first);
    for (let k = 0; k < middle.length; k++) {
      indexById.set(middle[k].node.id, first + k);
      if (shift === 0) next[first + k] = middle[k];
      else next.push(middle[k]);
    }
    if (shift !== 0) {
      for (let i = last; i < rows.length; i++) {
        indexById.set(rows[i].node.id, i + shift);
        next.push(rows[i]);
      }
    }
    // The first row after the change follows another row now.
    const after = first + middle.length;
    if (after < next.length) {
      const gap = rowGap(next[after].depth, after > 0 ? next[after - 1].depth : null);
      if (gap !== next[after].gap) next[after] = { ...next[after], gap };
    }
    // Top-level rows say where they stand among the top level.
    if (before.length !== nodes.length) {
      for (let k = 0; k < nodes.length; k++) {
        if (k >= start && k < end) continue;
        const index = indexById.get(nodes[k].id);
        next[index] = { ...next[index], posinset: k + 1, setsize: nodes.length };
      }
    }
    this.rows = next;
    this.nodes = nodes;
  }
}

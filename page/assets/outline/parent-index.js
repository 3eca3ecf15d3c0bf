// Each item's parent id (null at the top level), by item id, for a tree of the model, so that finding an item costs the length of the lists on its way rather than a
// walk of the outline. An index belongs to one tree at a time: a change hands it on to
// the tree it makes, with what it moved, and an undo carries it back over the lists the
// two trees do not share. Only a tree met some other way builds its own, once.

import { IdMap, findNode, isModelDocument, lastVisibleRow } from './document.js';

const indexes = new WeakMap();

/** The index of the tree `nodes` (a document's top-level list), which must never change. */
export function parentIndex(nodes) {
  let index = indexes.get(nodes);
  if (index === undefined) {
    index = new IdMap();
    const walk = (list, parentId) => {
      for (const node of list) {
        index.set(node.id, parentId);
        walk(node.children, node.id);
      }
    };
    walk(nodes, null);
    indexes.set(nodes, index);
  }
  return index;
}

/**
 * The indices leading to item `id` in the tree `nodes` of a model document: its index in `nodes`, then
 * in that item's children, and so on; null when the tree has no such item.
 */
export function pathTo(nodes, id) {
  const index = parentIndex(nodes);
  if (!index.has(id)) return null;
  const chain = [];
  for (let at = id; at !== null; at = index.get(at)) chain.push(at);
  const path = [];
  let list = nodes;
  for (let k = chain.length - 1; k >= 0; k--) {
    let i = 0;
    while (list[i].id !== chain[k]) i++;
    path.push(i);
    list = list[i].children;
  }
  return path;
}

/**
 * findNode in `document`, in the time of the lists on the item's way for a document of
 * the model, whose tree cannot change under its index. Any other document is walked.
 * @returns {{node, siblings, index, parentId, depth} | null}
 */
export function locateNode(document, id) {
  const { nodes } = document;
  if (!isModelDocument(document)) return findNode(nodes, id);
  const path = pathTo(nodes, id);
  if (path === null) return null;
  let siblings = nodes;
  let parentId = null;
  for (let k = 0; k < path.length - 1; k++) {
    parentId = siblings[path[k]].id;
    siblings = siblings[path[k]].children;
  }
  const index = path[path.length - 1];
  return { node: siblings[index], siblings, index, parentId, depth: path.length };
}

/** The item shown below item `id` (its first child, or the next item on its way up); null at the end. */
export function rowAfter(document, id) {
  let location = locateNode(document, id);
  if (location === null) return null;
  if (location.node.children.length > 0) return location.node.children[0];
  while (location !== null) {
    if (location.index + 1 < location.siblings.length) return location.siblings[location.index + 1];
    location = location.parentId === null ? null : locateNode(document, location.parentId);
  }
  return null;
}

/** The item shown above item `id` (the bottom of the branch before it, or its parent); null at the top. */
export function rowBefore(document, id) {
  const location = locateNode(document, id);
  if (location === null) return null;
  if (location.index > 0) return lastVisibleRow(location.siblings[location.index - 1]);
  return location.parentId === null ? null : locateNode(document, location.parentId).node;
}

/**
 * Where two lists of items differ: `list[start..end)` against `other[start..otherEnd)`,
 * the items before and after being the very same values in both. A change of the model
 * leaves the items around what it changed as they were.
 */
export function changedSpan(list, other) {
  let start = 0;
  while (start < list.length && start < other.length && list[start] === other[start]) start++;
  let end = list.length;
  let otherEnd = other.length;
  while (end > start && otherEnd > start && list[end - 1] === other[otherEnd - 1]) {
    end--;
    otherEnd--;
  }
  return { start, end, otherEnd };
}

/** Moves the index of `from` to `to`, which `update` makes right for `to`. */
export function handOver(from, to, update) {
  if (from === to) return;
  const index = indexes.get(from);
  if (index === undefined) return;
  indexes.delete(from);
  update(index);
  indexes.set(to, index);
}

/**
 * Moves the index of `from` to `to`, two trees that share most of their branches (a
 * document and an earlier revision of it). Only lists that differ are walked, with the
 * branches that moved into or out of them.
 */
export function carryOver(from, to) {
  if (from === to || indexes.has(to)) return;
  const index = indexes.get(from);
  if (index === undefined) return;
  // Ids in `from`'s differing lists whose entry may not hold for `to`, and the entries
  // `to` needs; an id met in both keeps the new entry.
  const stale = [];
  const entries = new Map();
  const everything = (list, parentId, visit) => {
    for (const node of list) {
      visit(node.id, parentId);
      everything(node.children, node.id, visit);
    }
  };
  // Walks `list`, the children of `parentId` in one tree, against `other`, the same
  // parent's children in the other tree (null when that tree lacks the parent there).
  const differing = (list, other, parentId, visit) => {
    if (list === other) return;
    // A change leaves the items before and after it where they were: only the part
    // between is compared by id.
    const theirs = other ?? [];
    const { start, end, otherEnd: theirEnd } = changedSpan(list, theirs);
    const counterpart = new Map();
    for (let i = start; i < theirEnd; i++) counterpart.set(theirs[i].id, theirs[i]);
    for (let i = start; i < end; i++) {
      const node = list[i];
      const match = counterpart.get(node.id);
      if (match === node) continue;
      visit(node.id, parentId);
      if (match === undefined) everything(node.children, node.id, visit);
      else differing(node.children, match.children, node.id, visit);
    }
  };
  differing(from, to, null, (id) => stale.push(id));
  differing(to, from, null, (id, parentId) => entries.set(id, parentId));
  indexes.delete(from);
  for (const id of stale) if (!entries.has(id)) index.delete(id);
  for (const [id, parentId] of entries) index.set(id, parentId);
  indexes.set(to, index);
}

// Every change the user makes to the outline. Each operation takes a document and returns
// a new one; the document passed is never touched, and a refused change leaves no trace.
// A change copies only the path from the top level to what it changed (the nodes on the
// way and the lists holding them) and checks only what it could break: the rest of the
// new document is the old one's, which was valid and cannot change.

import {
  INVALID_HEADER,
  INVALID_ITEM,
  MAX_DEPTH,
  MAX_REVISION,
  OutlineError,
  acceptDocument,
  createNode,
  reviseDocument,
  subtreeHeight,
} from './document.js';
import { handOver, parentIndex, pathTo } from './parent-index.js';

export const NODE_NOT_FOUND = '項目が見つかりません。';
export const HAS_CHILDREN = '子のある項目は削除できません。先に子を移動してください。';
export const MOVE_INTO_OWN_BRANCH = '自分自身や子の中には移動できません。';
export const BRANCH_TOO_DEEP = '最大3階層です。この枝のまとまりを見直してください。';
export const INVALID_DESTINATION = '移動先が不正です。';

/**
 * The next revision of `document` (a valid document of the model) with the tree `build`
 * returns, at the present time. A document at the largest revision cannot take a change;
 * that refusal comes after the change's own and before `build`'s checks of the new
 * content, the order in which a full validation of the result would meet them. `update`
 * brings the tree's parent index up to date for the new tree.
 */
function commit(document, build, update = () => {}) {
  if (!(document.revision < MAX_REVISION)) throw new OutlineError(INVALID_HEADER);
  const next = reviseDocument(document, build(), document.revision + 1);
  handOver(document.nodes, next.nodes, update);
  return next;
}

// The path to the node with `id` (pathTo); an OutlineError when there is none.
function requirePath(nodes, id) {
  const path = pathTo(nodes, id);
  if (path === null) throw new OutlineError(NODE_NOT_FOUND);
  return path;
}

// Whether the item `id` lies in the branch of the item `ancestorId` (itself included).
function inBranch(nodes, id, ancestorId) {
  const index = parentIndex(nodes);
  for (let at = id; at !== null; at = index.get(at)) if (at === ancestorId) return true;
  return false;
}

function nodeAt(nodes, path) {
  let node = null;
  let list = nodes;
  for (const index of path) {
    node = list[index];
    list = node.children;
  }
  return node;
}

// `list` with `count` items from `start` replaced by `items`, as a new list.
function spliced(list, start, count, ...items) {
  const copy = [...list];
  copy.splice(start, count, ...items);
  return copy;
}

/**
 * `nodes` with the list that `parentPath` leads to (the children of the node there, or
 * `nodes` itself for an empty path) replaced by `change(list)`. The nodes on the path and
 * the lists holding them are copied; everything else is shared.
 */
function replaceList(nodes, parentPath, change, at = 0) {
  if (at === parentPath.length) return change(nodes);
  const index = parentPath[at];
  const node = nodes[index];
  const children = replaceList(node.children, parentPath, change, at + 1);
  return spliced(nodes, index, 1, Object.freeze({ ...node, children }));
}

// A parent is named by its id; null, undefined and '' all name the top level.
function isTopLevel(parentId) {
  return parentId === null || parentId === undefined || parentId === '';
}

export function setNodeText(document, id, text) {
  const current = acceptDocument(document);
  const path = requirePath(current.nodes, id);
  // A lone surrogate (left by a broken paste or input method) becomes U+FFFD
  // rather than refusing the user's typing.
  const value = text.toWellFormed();
  return commit(current, () => {
    if (typeof value !== 'string' || !value.isWellFormed()) throw new OutlineError(INVALID_ITEM);
    const node = nodeAt(current.nodes, path);
    if (node.text === value) return current.nodes;
    const index = path.at(-1);
    return replaceList(current.nodes, path.slice(0, -1), (list) => spliced(list, index, 1, Object.freeze({ ...node, text: value })));
  });
}

/**
 * Adds an empty item as the next sibling of `afterId` (after its whole branch), or at the
 * end of the top level when `afterId` is none. Returns `{ document, id }`.
 */
export function addNode(document, afterId) {
  const node = Object.freeze(createNode(''));
  const current = acceptDocument(document);
  const path = isTopLevel(afterId) ? null : requirePath(current.nodes, afterId);
  const result = commit(
    current,
    () => {
      if (parentIndex(current.nodes).has(node.id)) throw new OutlineError(INVALID_ITEM);
      if (path === null) return replaceList(current.nodes, [], (list) => spliced(list, list.length, 0, node));
      const index = path.at(-1);
      return replaceList(current.nodes, path.slice(0, -1), (list) => spliced(list, index + 1, 0, node));
    },
    (parents) => parents.set(node.id, path === null ? null : parents.get(afterId)),
  );
  return { document: result, id: node.id };
}

/**
 * Adds `branches` (items as `{ text, children }`, the same form below) as the next
 * siblings of `afterId` (after its whole branch), or at the end of the top level when
 * `afterId` is none, in one change: each item gets a fresh id, and a text with a lone
 * surrogate takes U+FFFD in its place, as typing does. Returns `{ document, ids }`, the
 * ids of the added top items in order.
 */
export function addBranches(document, afterId, branches) {
  const current = acceptDocument(document);
  const path = isTopLevel(afterId) ? null : requirePath(current.nodes, afterId);
  const depth = path === null ? 1 : path.length;
  const parents = [];
  const build = (item, parentId, level) => {
    if (typeof item?.text !== 'string' || !Array.isArray(item.children)) throw new OutlineError(INVALID_ITEM);
    if (level > MAX_DEPTH) throw new OutlineError(BRANCH_TOO_DEEP);
    const node = createNode(item.text.toWellFormed());
    parents.push([node.id, parentId]);
    node.children = item.children.map((child) => build(child, node.id, level + 1));
    return Object.freeze(node);
  };
  const parentId = path === null ? null : parentIndex(current.nodes).get(afterId);
  if (!Array.isArray(branches) || branches.length === 0) throw new OutlineError(INVALID_ITEM);
  const added = branches.map((item) => build(item, parentId, depth));
  const result = commit(
    current,
    () => {
      const index = parentIndex(current.nodes);
      if (parents.some(([id]) => index.has(id))) throw new OutlineError(INVALID_ITEM);
      const at = path === null ? current.nodes.length : path.at(-1) + 1;
      // Not spliced in as arguments: a paste can hold more items than a call takes.
      return replaceList(current.nodes, path === null ? [] : path.slice(0, -1),
        (list) => [...list.slice(0, at), ...added, ...list.slice(at)]);
    },
    (index) => { for (const [id, parent] of parents) index.set(id, parent); },
  );
  return { document: result, ids: added.map((node) => node.id) };
}

export function deleteNode(document, id) {
  const current = acceptDocument(document);
  const path = requirePath(current.nodes, id);
  if (nodeAt(current.nodes, path).children.length > 0) throw new OutlineError(HAS_CHILDREN);
  const index = path.at(-1);
  return commit(
    current,
    () => replaceList(current.nodes, path.slice(0, -1), (list) => spliced(list, index, 1)),
    (parents) => parents.delete(id),
  );
}

/**
 * Moves an item with its branch under `parentId` (none for the top level), before the
 * item at `index` of that list as it stands before the move. The one primitive behind
 * every structural change.
 */
export function moveNode(document, id, parentId, index) {
  const current = acceptDocument(document);
  const itemPath = requirePath(current.nodes, id);
  const item = nodeAt(current.nodes, itemPath);
  const parentPath = isTopLevel(parentId) ? [] : requirePath(current.nodes, parentId);
  const parent = nodeAt(current.nodes, parentPath);
  if (parent && inBranch(current.nodes, parent.id, item.id)) {
    throw new OutlineError(MOVE_INTO_OWN_BRANCH);
  }
  if (parentPath.length + subtreeHeight(item) > MAX_DEPTH) {
    throw new OutlineError(BRANCH_TOO_DEEP);
  }
  const target = parent ? parent.children : current.nodes;
  if (!Number.isInteger(index) || index < 0 || index > target.length) {
    throw new OutlineError(INVALID_DESTINATION);
  }
  const sourcePath = itemPath.slice(0, -1);
  const from = itemPath.at(-1);
  const sameList = target[from] === item;
  const position = sameList && from < index ? index - 1 : index;
  return commit(
    current,
    () => {
      if (sameList && position === from) return current.nodes;
      const without = replaceList(current.nodes, sourcePath, (list) => spliced(list, from, 1));
      // Taking the item out shifts the later siblings in its list, and the target's path
      // may run through one of them.
      const targetPath = parentPath.slice();
      const level = sourcePath.length;
      if (targetPath.length > level && sourcePath.every((k, i) => targetPath[i] === k) && targetPath[level] > from) {
        targetPath[level] -= 1;
      }
      return replaceList(without, targetPath, (list) => spliced(list, position, 0, item));
    },
    (parents) => parents.set(item.id, parent ? parent.id : null),
  );
}

/** Makes the item the last child of its previous sibling; the same document when it cannot. */
export function indentNode(document, id) {
  const current = acceptDocument(document);
  const path = requirePath(current.nodes, id);
  const index = path.at(-1);
  if (index === 0 || path.length + subtreeHeight(nodeAt(current.nodes, path)) > MAX_DEPTH) return document;
  const siblings = path.length === 1 ? current.nodes : nodeAt(current.nodes, path.slice(0, -1)).children;
  const previous = siblings[index - 1];
  return moveNode(current, id, previous.id, previous.children.length);
}

/** Puts the item directly after its parent, one level up; the same document at the top. */
export function outdentNode(document, id) {
  const current = acceptDocument(document);
  const path = requirePath(current.nodes, id);
  if (path.length === 1) return document;
  const grandparent = path.length > 2 ? nodeAt(current.nodes, path.slice(0, -2)).id : null;
  return moveNode(current, id, grandparent, path.at(-2) + 1);
}

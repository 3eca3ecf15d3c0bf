// Every change the user makes to the outline. Each operation takes a document and returns
// a new one; the document passed is never touched, and a refused change leaves no trace.

import {
  MAX_DEPTH,
  OutlineError,
  copyValue,
  createNode,
  findNode,
  subtreeHeight,
  timestamp,
  validateDocument,
} from './document.js';

export const NODE_NOT_FOUND = '項目が見つかりません。';
export const HAS_CHILDREN = '子のある項目は削除できません。先に子を移動してください。';
export const MOVE_INTO_OWN_BRANCH = '自分自身や子の中には移動できません。';
export const BRANCH_TOO_DEEP = '最大3階層です。この枝のまとまりを見直してください。';
export const INVALID_DESTINATION = '移動先が不正です。';

/**
 * Applies `change` to a copy of `document` and returns the copy with its revision raised
 * and its time set. The document is validated before and after, so an accepted change
 * always yields a valid document; a document at the largest revision cannot take one.
 */
export function mutateDocument(document, change) {
  validateDocument(document);
  const copy = copyValue(document);
  change(copy);
  copy.revision += 1;
  copy.updatedAt = timestamp();
  validateDocument(copy);
  return copy;
}

/** Where the node with `id` stands in `document`, or an OutlineError. */
export function requireNode(document, id) {
  const location = findNode(document.nodes, id);
  if (!location) throw new OutlineError(NODE_NOT_FOUND);
  return location;
}

// A parent is named by its id; null, undefined and '' all name the top level.
function isTopLevel(parentId) {
  return parentId === null || parentId === undefined || parentId === '';
}

export function setNodeText(document, id, text) {
  return mutateDocument(document, (copy) => {
    // A lone surrogate (left by a broken paste or input method) becomes U+FFFD
    // rather than refusing the user's typing.
    requireNode(copy, id).node.text = text.toWellFormed();
  });
}

/**
 * Adds an empty item as the next sibling of `afterId` (after its whole branch), or at the
 * end of the top level when `afterId` is none. Returns `{ document, id }`.
 */
export function addNode(document, afterId) {
  const node = createNode('');
  const result = mutateDocument(document, (copy) => {
    if (isTopLevel(afterId)) {
      copy.nodes.push(node);
    } else {
      const { siblings, index } = requireNode(copy, afterId);
      siblings.splice(index + 1, 0, node);
    }
  });
  return { document: result, id: node.id };
}

export function deleteNode(document, id) {
  return mutateDocument(document, (copy) => {
    const { node, siblings, index } = requireNode(copy, id);
    if (node.children.length > 0) throw new OutlineError(HAS_CHILDREN);
    siblings.splice(index, 1);
  });
}

/**
 * Moves an item with its branch under `parentId` (none for the top level), before the
 * item at `index` of that list as it stands before the move. The one primitive behind
 * every structural change.
 */
export function moveNode(document, id, parentId, index) {
  return mutateDocument(document, (copy) => {
    const item = requireNode(copy, id);
    const parent = isTopLevel(parentId) ? null : requireNode(copy, parentId);
    if (parent && (parent.node.id === item.node.id || findNode(item.node.children, parentId))) {
      throw new OutlineError(MOVE_INTO_OWN_BRANCH);
    }
    const parentDepth = parent ? parent.depth : 0;
    if (parentDepth + subtreeHeight(item.node) > MAX_DEPTH) {
      throw new OutlineError(BRANCH_TOO_DEEP);
    }
    const target = parent ? parent.node.children : copy.nodes;
    if (!Number.isInteger(index) || index < 0 || index > target.length) {
      throw new OutlineError(INVALID_DESTINATION);
    }
    const position = target === item.siblings && item.index < index ? index - 1 : index;
    item.siblings.splice(item.index, 1);
    target.splice(position, 0, item.node);
  });
}

/** Makes the item the last child of its previous sibling; the same document when it cannot. */
export function indentNode(document, id) {
  validateDocument(document);
  const { node, siblings, index, depth } = requireNode(document, id);
  if (index === 0 || depth + subtreeHeight(node) > MAX_DEPTH) return document;
  const previous = siblings[index - 1];
  return moveNode(document, id, previous.id, previous.children.length);
}

/** Puts the item directly after its parent, one level up; the same document at the top. */
export function outdentNode(document, id) {
  validateDocument(document);
  const { parentId } = requireNode(document, id);
  if (parentId === null) return document;
  const parent = requireNode(document, parentId);
  return moveNode(document, id, parent.parentId, parent.index + 1);
}

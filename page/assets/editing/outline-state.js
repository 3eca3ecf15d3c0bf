// The editor's state as a value, and every command the user can give as a
// function from one state to the next. No DOM here: the view paints whatever
// state it holds, so what a key or click does is decided (and tested) here.
//
// A state is
//   { doc, selectedId, editingId, editBase, history }
// doc        the outline document
// selectedId the selected item, or null
// editingId  the item whose text is open in the editor, or null
// editBase   while editing: the document the open edit's typing started from,
//            so the typing becomes one undo step
// history    the undo history (outline/history.js)
//
// A command that the outline model refuses throws its OutlineError and the
// state it was given stays as it was.
import { MAX_DEPTH, equalNodes } from '../outline/document.js';
import { locateNode, rowAfter, rowBefore } from '../outline/parent-index.js';
import { setNodeText, addNode, addBranches, deleteNode, indentNode, outdentNode } from '../outline/edits.js';
import { listAsMarkdown, listAsText, listBranches } from '../outline/list-text.js';
import { moveNodeVertically, moveToSlot } from '../outline/slots.js';
import { emptyHistory, pushSnapshot, redoSnapshot, undoSnapshot } from '../outline/history.js';

export function initialState(doc, undoLimit) {
  return { doc, selectedId: doc.nodes[0]?.id ?? null, editingId: null, editBase: null, history: emptyHistory(undoLimit) };
}

// Two revisions of one document share every branch neither changed, so this walks only
// what differs; a document loaded anew shares nothing and is walked whole.
function sameNodes(a, b) {
  return a === b || equalNodes(a.nodes, b.nodes);
}

function exists(doc, id) {
  return id !== null && locateNode(doc, id) !== null;
}

// The typing of the open edit so far becomes one undo step.
function checkpoint(state) {
  if (state.editingId === null || sameNodes(state.editBase, state.doc)) return state;
  return { ...state, history: pushSnapshot(state.history, state.editBase, state.editingId), editBase: state.doc };
}

// An edit whose item has gone cannot stay open.
function dropVanishedEdit(state) {
  return state.editingId === null || exists(state.doc, state.editingId)
    ? state : { ...state, editingId: null, editBase: null };
}

/** A change of the outline's structure: one undo step; an open edit stays open. */
function commit(state, doc, selectedId) {
  if (sameNodes(doc, state.doc)) return state;
  const base = checkpoint(state);
  return dropVanishedEdit({
    ...base,
    doc,
    selectedId: selectedId ?? null,
    history: pushSnapshot(base.history, base.doc, base.selectedId),
    editBase: base.editingId === null ? null : doc,
  });
}

export function select(state, id) {
  return state.selectedId === id ? state : { ...state, selectedId: id };
}

export function finishEdit(state) {
  if (state.editingId === null) return state;
  return { ...checkpoint(state), editingId: null, editBase: null };
}

/** Opens item `id` in the editor (selecting it), ending any other edit. */
export function beginEdit(state, id) {
  if (state.editingId === id || !exists(state.doc, id)) return state;
  const base = finishEdit(state);
  return { ...base, selectedId: id, editingId: id, editBase: base.doc };
}

/** The text area's form of a text: it turns CR and CR LF into LF. */
export function asEditorValue(text) {
  return text.replace(/\r\n?/g, '\n');
}

/**
 * The editor's value as item `id`'s text. A value that differs from the
 * stored text only as the text area rewrote it (line breaks from a
 * hand-edited file) is no change: opening and closing the editor must not
 * touch the text.
 */
export function typeText(state, id, value) {
  const location = locateNode(state.doc, id);
  if (!location || asEditorValue(location.node.text) === value.toWellFormed()) return state;
  return { ...state, doc: setNodeText(state.doc, id, value) };
}

/** Adds an empty item after item `id`'s branch (or at the end) and opens it. */
export function addAfter(state, id) {
  const base = finishEdit(state);
  const added = addNode(base.doc, id ?? null);
  return beginEdit(commit(base, added.document, added.id), added.id);
}

export function deleteItem(state, id) {
  if (id === null) return state;
  const next = rowBefore(state.doc, id) ?? rowAfter(state.doc, id);
  return commit(state, deleteNode(state.doc, id), next?.id ?? null);
}

/** Moves item `id` into `slot` (a drop) and selects it. */
export function moveTo(state, id, slot) {
  return commit(state, moveToSlot(state.doc, id, slot), id);
}

// An undo or a redo: the step's document, and the selection it had.
function restore(state, take) {
  const step = take(state.history, state.doc, state.selectedId);
  if (!step) return state;
  return dropVanishedEdit({
    ...state,
    doc: step.document,
    selectedId: step.selectedId ?? step.document.nodes[0]?.id ?? null,
    history: step.history,
  });
}

export function undo(state) {
  return restore(state, undoSnapshot);
}

/** Takes back the last undo, until the next change. */
export function redo(state) {
  return restore(state, redoSnapshot);
}

/**
 * The selected item and its branch as list text, `{ text, markdown }` (list-text.js);
 * null when nothing is selected.
 */
export function copiedBranch(state) {
  const location = state.selectedId === null ? null : locateNode(state.doc, state.selectedId);
  if (!location) return null;
  return { text: listAsText([location.node]), markdown: listAsMarkdown([location.node]) };
}

/**
 * A pasted list as items after the selected item's branch (at the end of the top level
 * when nothing is selected), levels below the selected item's as deep as the outline
 * allows there; one undo step; the first new item selected.
 */
export function pasteList(state, text) {
  const base = finishEdit(state);
  const depth = base.selectedId === null ? 1 : locateNode(base.doc, base.selectedId)?.depth ?? 1;
  const added = addBranches(base.doc, base.selectedId, listBranches(text, MAX_DEPTH - depth));
  return commit(base, added.document, added.ids[0]);
}

/**
 * Shows a document another program wrote. The undo history starts again:
 * undoing past it would silently write that program's version away.
 */
export function replaceDocument(state, doc) {
  return dropVanishedEdit({
    ...state,
    doc,
    selectedId: exists(doc, state.selectedId) ? state.selectedId : doc.nodes[0]?.id ?? null,
    editBase: state.editingId === null ? null : doc,
    history: emptyHistory(state.history.limit),
  });
}

// The row above or below the selection; the first row when nothing is selected.
function step(state, direction) {
  const { doc } = state;
  if (doc.nodes.length === 0) return state;
  if (state.selectedId === null || locateNode(doc, state.selectedId) === null) return select(state, doc.nodes[0].id);
  const target = direction < 0 ? rowBefore(doc, state.selectedId) : rowAfter(doc, state.selectedId);
  return target === null ? state : select(state, target.id);
}

function onSelected(edit) {
  return (state) => (state.selectedId === null ? state : commit(state, edit(state.doc, state.selectedId), state.selectedId));
}

/** What each action of the key map (key-action.js) does to the state. */
export const COMMANDS = Object.freeze({
  add: (state) => addAfter(state, state.selectedId),
  delete: (state) => deleteItem(state, state.selectedId),
  indent: onSelected(indentNode),
  outdent: onSelected(outdentNode),
  up: onSelected((doc, id) => moveNodeVertically(doc, id, -1)),
  down: onSelected((doc, id) => moveNodeVertically(doc, id, 1)),
  previous: (state) => step(state, -1),
  next: (state) => step(state, 1),
  edit: (state) => (state.selectedId === null ? state : beginEdit(state, state.selectedId)),
  finish: finishEdit,
  undo,
  redo,
});

// The undo history: a bounded list of document snapshots, each with the item that was
// selected when it was taken, and the steps an undo took back, to redo. Documents are
// values no one can change, so a snapshot is the document itself, not a copy. A history
// is a value: pushing, undoing or redoing returns a new one and leaves the old as it
// was. Undoing and redoing move the content but never the revision back; a new change
// drops the steps to redo.

import { INVALID_HEADER, MAX_REVISION, OutlineError, immutableDocument, reviseDocument } from './document.js';
import { carryOver } from './parent-index.js';

export const DEFAULT_UNDO_LIMIT = 100;

/**
 * The snapshot's content as the next revision of `current`: `snapshot` with
 * `current.revision + 1` and the present time, so the stored revision never goes down.
 * The result shares the snapshot's tree.
 */
export function restoreSnapshot(current, snapshot) {
  // Past the largest exact revision the result could never be saved or edited again.
  if (!(current.revision < MAX_REVISION)) throw new OutlineError(INVALID_HEADER);
  const stored = immutableDocument(snapshot);
  const restored = reviseDocument(stored, stored.nodes, current.revision + 1);
  // The next edit finds its items through the index the current tree had.
  carryOver(current.nodes, restored.nodes);
  return restored;
}

/** A history with nothing to undo or redo. */
export function emptyHistory(limit = DEFAULT_UNDO_LIMIT) {
  return makeHistory(limit, [], []);
}

function makeHistory(limit, snapshots, redos) {
  return Object.freeze({ limit, snapshots: Object.freeze(snapshots), redos: Object.freeze(redos) });
}

function snapshotOf(document, selectedId) {
  return Object.freeze({ document: immutableDocument(document), selectedId: selectedId ?? null });
}

/**
 * `history` with `document` added (a copy of one the model did not make, so later
 * edits of the caller's value never reach it) and nothing to redo; past the limit the
 * oldest snapshot goes.
 */
export function pushSnapshot(history, document, selectedId = null) {
  return makeHistory(history.limit, [...history.snapshots, snapshotOf(document, selectedId)].slice(-history.limit), []);
}

/**
 * The newest snapshot restored onto `current`, as `{ document, selectedId, history }`
 * with `history` the rest, and `current` with `selectedId`, the selection it has,
 * the next step to redo; null when there is nothing to undo. A refused restore throws,
 * and the caller's history still holds the snapshot.
 */
export function undoSnapshot(history, current, selectedId = null) {
  const snapshot = history.snapshots.at(-1);
  if (snapshot === undefined) return null;
  const document = restoreSnapshot(current, snapshot.document);
  const redos = [...history.redos, snapshotOf(current, selectedId)].slice(-history.limit);
  return { document, selectedId: snapshot.selectedId, history: makeHistory(history.limit, history.snapshots.slice(0, -1), redos) };
}

/**
 * The step the last undo took back, restored onto `current` as undoSnapshot restores
 * one, with `current` and `selectedId` to undo again; null when there is nothing to
 * redo.
 */
export function redoSnapshot(history, current, selectedId = null) {
  const step = history.redos.at(-1);
  if (step === undefined) return null;
  const document = restoreSnapshot(current, step.document);
  const snapshots = [...history.snapshots, snapshotOf(current, selectedId)].slice(-history.limit);
  return { document, selectedId: step.selectedId, history: makeHistory(history.limit, snapshots, history.redos.slice(0, -1)) };
}

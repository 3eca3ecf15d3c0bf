// The undo history: a bounded list of document snapshots, each with the item that was
// selected when it was taken. Documents are values no one can change, so a snapshot is
// the document itself, not a copy. A history is a value: pushing or undoing returns a new
// one and leaves the old as it was. Undoing moves the content back but never the revision.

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

/** A history with nothing to undo. */
export function emptyHistory(limit = DEFAULT_UNDO_LIMIT) {
  return Object.freeze({ limit, snapshots: Object.freeze([]) });
}

/**
 * `history` with `document` added (a copy of one the model did not make, so later
 * edits of the caller's value never reach it); past the limit the oldest snapshot goes.
 */
export function pushSnapshot(history, document, selectedId = null) {
  const snapshot = Object.freeze({ document: immutableDocument(document), selectedId: selectedId ?? null });
  const snapshots = [...history.snapshots, snapshot].slice(-history.limit);
  return Object.freeze({ limit: history.limit, snapshots: Object.freeze(snapshots) });
}

/**
 * The newest snapshot restored onto `current`, as `{ document, selectedId, history }`
 * with `history` the rest, or null when there is nothing to undo. A refused restore
 * throws, and the caller's history still holds the snapshot.
 */
export function undoSnapshot(history, current) {
  const snapshot = history.snapshots.at(-1);
  if (snapshot === undefined) return null;
  const document = restoreSnapshot(current, snapshot.document);
  const snapshots = Object.freeze(history.snapshots.slice(0, -1));
  return { document, selectedId: snapshot.selectedId, history: Object.freeze({ limit: history.limit, snapshots }) };
}

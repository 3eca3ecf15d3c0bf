// The undo history: a bounded stack of whole-document snapshots, each with the item that
// was selected when it was taken. Undoing moves the content back but never the revision.

import { INVALID_HEADER, MAX_REVISION, OutlineError, copyValue, timestamp } from './document.js';

export const DEFAULT_UNDO_LIMIT = 100;

/**
 * The snapshot's content as the next revision of `current`: a copy of `snapshot` with
 * `current.revision + 1` and the present time, so the stored revision never goes down.
 */
export function restoreSnapshot(current, snapshot) {
  // Past the largest exact revision the result could never be saved or edited again.
  if (!(current.revision < MAX_REVISION)) throw new OutlineError(INVALID_HEADER);
  const document = copyValue(snapshot);
  document.revision = current.revision + 1;
  document.updatedAt = timestamp();
  return document;
}

export class UndoHistory {
  constructor(limit = DEFAULT_UNDO_LIMIT) {
    this.limit = limit;
    this.snapshots = [];
  }

  /** Stores a copy of `document`, so later edits of the caller's value never reach it. */
  push(document, selectedId = null) {
    this.snapshots.push({ document: copyValue(document), selectedId: selectedId ?? null });
    while (this.snapshots.length > this.limit) this.snapshots.shift();
  }

  /**
   * The newest snapshot restored onto `current`, as `{ document, selectedId }`, or null
   * when there is nothing to undo. A refused restore keeps the snapshot.
   */
  undo(current) {
    const snapshot = this.snapshots.at(-1);
    if (snapshot === undefined) return null;
    const document = restoreSnapshot(current, snapshot.document);
    this.snapshots.pop();
    return { document, selectedId: snapshot.selectedId };
  }
}

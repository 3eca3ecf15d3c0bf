// Undo and redo inside one edit of an item. The page keeps its own, because
// WebKitGTK's text area offers none to the page; having one on every engine
// also makes Ctrl+Z mean the same thing everywhere.
//
// A state is { value, start, end }: the editor's text and its selection.
// Typing is grouped into words: a run of insertions, or of deletions in one
// direction, is one step, and a step ends after a typed blank or line break,
// when the caret was moved in between, or when another kind of change comes.

const LIMIT = 200;

function groupOf(inputType) {
  if (inputType === 'insertText') return 'insert';
  if (inputType === 'insertCompositionText') return 'compose';
  if (inputType === 'deleteContentBackward') return 'back';
  if (inputType === 'deleteContentForward') return 'forward';
  return null;
}

export class EditHistory {
  #undo = [];
  #redo = [];
  #group = null;
  #caret = null;
  #boundary = false;

  /**
   * Records the state an input is about to change.
   * @param {{value: string, start: number, end: number}} before
   * @param {string} inputType the input event's type
   * @param {string|null} data the text it inserts, if any
   */
  willChange(before, inputType, data) {
    const group = groupOf(inputType);
    const merges = group !== null && group === this.#group && !this.#boundary
      && before.start === before.end && before.start === this.#caret;
    if (!merges) {
      this.#undo.push(before);
      if (this.#undo.length > LIMIT) this.#undo.shift();
    }
    this.#redo = [];
    this.#group = group;
    this.#boundary = group === 'insert' && /\s$/u.test(data ?? '');
  }

  /** Where the caret stands after the change, so a moved caret starts a new step. */
  changed(after) {
    this.#caret = after.start === after.end ? after.end : null;
  }

  /** A composition is one step however many inputs it sends. */
  endComposition() {
    this.#group = null;
  }

  /** The state to restore, or null; `current` becomes redoable. */
  undo(current) {
    return this.#move(this.#undo, this.#redo, current);
  }

  redo(current) {
    return this.#move(this.#redo, this.#undo, current);
  }

  #move(from, to, current) {
    let state = from.pop();
    // A step that left the text as it is would look like a key doing nothing.
    while (state && state.value === current.value) state = from.pop();
    if (!state) return null;
    to.push(current);
    this.#group = null;
    this.#caret = null;
    return state;
  }
}

/** Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo (Cmd on a Mac keyboard). */
export function editHistoryKey(event) {
  if (event.altKey || !(event.ctrlKey || event.metaKey) || event.isComposing) return null;
  const key = event.key.toLowerCase();
  if (key === 'z') return event.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !event.shiftKey) return 'redo';
  return null;
}

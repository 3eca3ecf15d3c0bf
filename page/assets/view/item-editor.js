// The text area that edits one item in place: its own undo and redo (see
// edit-history.js), input-method composition, and a height that fits its text.
import { CompositionCommits } from '../editing/composition-commits.js';
import { EditHistory, editHistoryKey } from '../editing/edit-history.js';

// The value and height each editor was last fitted to, and its height when
// it holds one line.
const fitted = new WeakMap();
const oneLine = new WeakMap();

// Measured on an empty copy outside the flow, so no row moves: the fonts'
// metrics, not the style sheet alone, decide how tall a line is.
function measureOneLine(editor) {
  const probe = editor.cloneNode(false);
  probe.value = '';
  probe.removeAttribute('id');
  probe.setAttribute('aria-hidden', 'true');
  probe.tabIndex = -1;
  probe.style.cssText = 'position: absolute; visibility: hidden; height: 0;';
  editor.after(probe);
  const height = probe.scrollHeight;
  probe.remove();
  return height;
}

/** Whether `after` is `before` with text inserted at one place (nothing removed). */
function isInsertion(before, after) {
  if (after.length < before.length) return false;
  let start = 0;
  while (start < before.length && before[start] === after[start]) start++;
  let end = 0;
  while (end < before.length - start && before[before.length - 1 - end] === after[after.length - 1 - end]) end++;
  return start + end === before.length;
}

/** Sets the editor's height to its text's. */
export function fitEditor(editor) {
  if (!oneLine.has(editor) && editor.isConnected) oneLine.set(editor, measureOneLine(editor));
  editor.style.height = '0';
  const height = editor.scrollHeight;
  editor.style.height = `${height}px`;
  fitted.set(editor, { value: editor.value, height });
}

// Collapsing the editor to measure its text lays the outline out twice (every
// row below moves), so that is done only when the text may have got shorter
// than the editor: after anything but an insertion, and then only when the
// editor is taller than one line. Otherwise growing when the text overflows
// is enough.
function fitAfterInput(editor) {
  const last = fitted.get(editor);
  const after = editor.value;
  if (last === undefined || (!isInsertion(last.value, after) && !(last.height <= oneLine.get(editor)))) {
    fitEditor(editor);
    return;
  }
  let { height } = last;
  if (editor.scrollHeight > editor.clientHeight) {
    height = editor.scrollHeight;
    editor.style.height = `${height}px`;
  }
  fitted.set(editor, { value: after, height });
}

/**
 * A text area holding `text`.
 * @param {Document} doc
 * @param {string} text
 * @param {object} on
 * @param {(value: string) => void} on.change the value changed (typing, undo, redo)
 * @param {(composing: boolean) => void} on.composing an input method opened or closed a composition
 * @param {() => boolean} on.isComposing whether a composition is open
 * @param {() => void} on.left the editor may have lost the focus for good
 */
export function createItemEditor(doc, text, on) {
  const editor = doc.createElement('textarea');
  editor.className = 'editor';
  editor.rows = 1;
  editor.spellcheck = false;
  editor.placeholder = '?';
  editor.value = text;
  const history = new EditHistory();
  const commits = new CompositionCommits();
  const state = () => ({ value: editor.value, start: editor.selectionStart, end: editor.selectionEnd });
  const restore = (step) => {
    const next = history[step](state());
    if (!next) return;
    editor.value = next.value;
    editor.setSelectionRange(next.start, next.end);
    fitEditor(editor);
    on.change(editor.value);
  };
  editor.addEventListener('beforeinput', (event) => {
    if (event.inputType === 'historyUndo' || event.inputType === 'historyRedo') {
      event.preventDefault();
      if (!on.isComposing()) restore(event.inputType === 'historyUndo' ? 'undo' : 'redo');
      return;
    }
    // Dropped before it changes the text, so the undo history never sees it.
    if (commits.isRepeat(event.inputType, event.data)) {
      event.preventDefault();
      return;
    }
    history.willChange(state(), event.inputType, event.data);
  });
  editor.addEventListener('keydown', (event) => {
    const step = on.isComposing() || event.keyCode === 229 ? null : editHistoryKey(event);
    if (!step) return;
    event.preventDefault();
    restore(step);
  });
  editor.addEventListener('input', () => {
    history.changed(state());
    fitAfterInput(editor);
    on.change(editor.value);
  });
  editor.addEventListener('compositionstart', () => {
    commits.start();
    on.composing(true);
  });
  editor.addEventListener('compositionend', (event) => {
    commits.end(event.data);
    on.composing(false);
    history.endComposition();
    on.change(editor.value);
    queueMicrotask(on.left);
  });
  editor.addEventListener('blur', () => queueMicrotask(on.left));
  return editor;
}

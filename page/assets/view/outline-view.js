// The outline on screen: rows the user selects, edits in place and
// rearranges. What a key, click or drop does to the outline is a command in
// outline-state.js; this view turns events into commands and paints the
// state they return, touching only the rows that changed.
import { locateNode } from '../outline/parent-index.js';
import { keyAction } from '../editing/key-action.js';
import { attachDragAndDrop } from './drag-drop.js';
import { createItemEditor, fitEditor } from './item-editor.js';
import { paintRow } from './rows.js';
import { WindowedRows } from './windowed-rows.js';
import {
  COMMANDS, addAfter, beginEdit, copiedBranch, deleteItem, finishEdit, initialState, moveTo, pasteList, replaceDocument, select,
  typeText,
} from '../editing/outline-state.js';

function message(error) {
  return error instanceof Error ? error.message : String(error);
}

export class OutlineView {
  /**
   * @param {HTMLElement} root the #outline element
   * @param {object} document the loaded OutlineDocument
   * @param {(document: object) => void} changed the document changed and is to be saved
   * @param {(text: string) => void} notify
   */
  constructor(root, document, changed, notify) {
    this.root = root;
    this.changed = changed;
    this.notify = notify;
    this.state = initialState(document);
    // Whether an input method has a composition open in the editor.
    this.composing = false;
    // The text area of the open edit and its item; made when an edit opens.
    this.editor = null;
    this.editorId = null;
    this.editorIsNew = false;
    // The row marked selected, so that a change of the selection touches
    // only the rows concerned.
    this.selectedRow = null;
    // The rows near the viewport, by item id (windowed-rows.js).
    this.rows = new WindowedRows(root, {
      kept: () => this.state.editingId ?? this.editorId,
      fixed: () => (this.editor?.isConnected ? this.editorId : null),
      editorFor: (node) => (node.id === this.state.editingId ? this.editorFor(node.id, node.text) : null),
      painted: () => {
        if (this.selectedRow && !this.selectedRow.isConnected) this.selectedRow = null;
        this.markSelected(this.state.selectedId);
      },
      resized: () => { if (this.editor) fitEditor(this.editor); },
    });

    root.setAttribute('role', 'tree');
    root.addEventListener('keydown', (event) => this.onKeyDown(event));
    this.listenToRows();
    this.listenToClipboard();
    attachDragAndDrop({
      outline: root,
      getDocument: () => this.state.doc,
      drop: (id, slot) => this.run((state) => moveTo(state, id, slot), true),
      notify: (text) => this.notify(text),
      busy: () => this.busy,
      select: (id) => this.run((state) => select(state, id), true),
      rowLayout: () => this.rows.layout(),
    });
    this.render(false);
  }

  /** True while an item is being edited or an input method composes. */
  get busy() {
    return this.composing || this.state.editingId !== null;
  }

  /** Adds an item at the end of the top level and opens it (the add button). */
  addRoot() {
    if (!this.composing) this.run((state) => addAfter(state, null), true);
  }

  /** Shows a document another program wrote; nothing is saved for it. */
  showLoadedAgain(document, focus = false) {
    this.state = replaceDocument(this.state, document);
    this.render(focus);
  }

  /** Runs a command on the state and shows the result; a refusal is a notice. */
  run(command, focus = false) {
    let next;
    try {
      next = command(this.state);
    } catch (error) {
      this.notify(message(error));
      return;
    }
    const previous = this.state;
    this.state = next;
    if (next.doc !== previous.doc) {
      this.changed(next.doc);
      this.render(focus);
      return;
    }
    if (next.editingId !== previous.editingId) {
      this.closeEditor(previous.editingId);
      this.paintItem(next.editingId);
    }
    this.settleFocus(focus);
  }

  // Typing: the state takes the editor's value; only the edited row is painted.
  typed(id, value) {
    try {
      const next = typeText(this.state, id, value);
      if (next === this.state) return;
      this.state = next;
      this.paintItem(id);
      this.changed(next.doc);
    } catch (error) {
      this.notify(message(error));
    }
  }

  // Deferred from blur and compositionend: finish only if focus really went
  // elsewhere and no composition is open (a composition keeps the edit alive).
  editorLeft(editor) {
    if (editor === this.editor && editor.isConnected && editor.ownerDocument.activeElement !== editor && !this.composing) {
      this.run(finishEdit);
    }
  }

  // The editor for item `id` holding `text`: the open one while the same item stays open.
  editorFor(id, text) {
    if (this.editorId !== id) {
      this.editorId = id;
      this.editorIsNew = true;
      const editor = createItemEditor(this.root.ownerDocument, text, {
        change: (value) => this.typed(id, value),
        composing: (on) => { this.composing = on; },
        isComposing: () => this.composing,
        left: () => this.editorLeft(editor),
      });
      this.editor = editor;
    }
    return this.editor;
  }

  // Lets the editor of item `id` go; its row shows the text again when painted.
  closeEditor(id) {
    if (this.editorId === null || this.editorId === this.state.editingId) return;
    this.editor = null;
    this.editorId = null;
    this.composing = false;
    this.paintItem(id);
  }

  // Paints the row of item `id` from the state, when it is in the page.
  paintItem(id) {
    // Typing made new values of the items on its path; the order takes them
    // (a walk of that one branch).
    this.rows.follow(this.state.doc.nodes);
    const row = this.rows.row(id);
    const location = id === null ? null : locateNode(this.state.doc, id);
    if (!row || !location) return;
    const { node, depth } = location;
    const editor = id === this.state.editingId ? this.editorFor(id, node.text) : null;
    paintRow(row, { depth, text: node.text, hasChildren: node.children.length > 0 }, editor);
  }

  // After a change: the selection marked, and the focus on a new or kept
  // editor, or (when asked) on the selected row.
  settleFocus(focus) {
    const { selectedId } = this.state;
    this.markSelected(selectedId, focus && !this.editor && selectedId !== null);
    if (this.selectedRow === null && focus && !this.editor) this.root.focus();
    const { editor } = this;
    if (!editor) return;
    if (this.editorIsNew) {
      this.editorIsNew = false;
      editor.focus();
      editor.setSelectionRange(editor.value.length, editor.value.length);
      fitEditor(editor);
    } else {
      editor.focus({ preventScroll: true });
      fitEditor(editor);
      editor.scrollIntoView({ block: 'nearest' });
    }
  }

  // Marks the selected row (the only one with tab index 0); to focus it, the
  // outline first scrolls it into the page.
  markSelected(id, focus = false) {
    if (focus) this.rows.reveal(id);
    const target = this.rows.row(id);
    if (this.selectedRow && this.selectedRow !== target) {
      this.selectedRow.setAttribute('aria-selected', 'false');
      this.selectedRow.tabIndex = -1;
    }
    if (target) {
      target.setAttribute('aria-selected', 'true');
      target.tabIndex = 0;
    }
    this.selectedRow = target;
    if (focus && target) {
      target.focus({ preventScroll: true });
      target.scrollIntoView({ block: 'nearest' });
    }
  }

  onKeyDown(event) {
    if (event.target instanceof Element && event.target.closest('button')) return;
    const { doc, selectedId, editingId } = this.state;
    const selected = selectedId === null ? null : locateNode(doc, selectedId);
    const action = keyAction(event, this.composing, editingId === null ? 'selection' : 'edit',
      selected !== null && selected.node.text === '');
    if (!action) return;
    event.preventDefault();
    this.run(COMMANDS[action], true);
  }

  // One set of listeners on the outline serves every row, present and future.
  listenToRows() {
    const rowOf = (target) => {
      const row = target instanceof Element ? target.closest('.row') : null;
      return row && row.parentElement === this.root ? row : null;
    };
    const onRowItself = (event) => !(event.target instanceof Element && event.target.closest('button, textarea'));
    this.root.addEventListener('focusin', (event) => {
      const row = event.target;
      if (!(row instanceof Element) || row.parentElement !== this.root || !row.classList.contains('row')) return;
      if (this.composing) return;
      this.run((state) => select(finishEdit(state), row.dataset.id));
    });
    this.root.addEventListener('click', (event) => {
      const row = rowOf(event.target);
      if (!row || this.composing) return;
      const { id } = row.dataset;
      const remove = event.target.closest('button');
      if (remove) {
        if (remove.classList.contains('remove') && remove.parentElement === row) {
          this.run((state) => deleteItem(select(finishEdit(state), id), id), true);
        }
        return;
      }
      if (onRowItself(event)) this.run((state) => select(finishEdit(state), id), true);
    });
    this.root.addEventListener('dblclick', (event) => {
      const row = rowOf(event.target);
      if (row && onRowItself(event) && !this.composing) this.run((state) => beginEdit(state, row.dataset.id), true);
    });
  }

  // Copy and paste on the selected item: its branch as list text, a pasted list as
  // items. The clipboard events, which the browser sends for Ctrl+C and Ctrl+V, are
  // the way to the system clipboard that needs no permission in an embedded web view.
  // While an item is edited they belong to its text area.
  listenToClipboard() {
    const ours = (event) => event.clipboardData && !this.busy
      && !(event.target instanceof Element && event.target.closest('textarea, button'));
    this.root.addEventListener('copy', (event) => {
      const copied = ours(event) ? copiedBranch(this.state) : null;
      if (!copied) return;
      event.preventDefault();
      event.clipboardData.setData('text/plain', copied.text);
      event.clipboardData.setData('text/markdown', copied.markdown);
    });
    this.root.addEventListener('paste', (event) => {
      if (!ours(event)) return;
      event.preventDefault();
      // The Markdown of a copy from KELO carries line breaks inside items.
      const text = event.clipboardData.getData('text/markdown') || event.clipboardData.getData('text/plain');
      this.run((state) => pasteList(state, text), true);
    });
  }

  // Shows the state after a change of the outline: the rows in the page
  // brought up to date (windowed-rows.js), then the selection and the focus.
  render(focus = false) {
    const { doc, editingId } = this.state;
    if (this.editorId !== null && this.editorId !== editingId) {
      this.editor = null;
      this.editorId = null;
      this.composing = false;
    }
    this.rows.reshape(doc.nodes);
    // The attribute, not just the property: an element without it reads -1
    // but cannot take the focus, which the outline needs when the focused row
    // leaves the page.
    const tabIndex = doc.nodes.length > 0 ? '-1' : '0';
    if (this.root.getAttribute('tabindex') !== tabIndex) this.root.setAttribute('tabindex', tabIndex);
    this.rows.paint();
    this.settleFocus(focus);
  }
}

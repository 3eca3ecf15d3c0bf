// The outline on screen: rows the user selects, edits in place and
// rearranges. What a key, click or drop does to the outline is a command in
// outline-state.js; this view turns events into commands and paints the
// state they return, touching only the rows that changed.
import { findNode } from '../outline/document.js';
import { keyAction } from './key-action.js';
import { attachDragAndDrop } from './drag-drop.js';
import { createItemEditor, fitEditor } from './item-editor.js';
import { createRow, paintRow, rowGap } from './rows.js';
import {
  COMMANDS, addAfter, beginEdit, deleteItem, finishEdit, initialState, moveTo, replaceDocument, select, typeText,
} from './outline-state.js';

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
    // Rows by item id and the row marked selected, so that lookups,
    // selection changes and renders touch only the rows concerned.
    this.rowsById = new Map();
    this.selectedRow = null;

    root.setAttribute('role', 'tree');
    root.addEventListener('keydown', (event) => this.onKeyDown(event));
    this.listenToRows();
    attachDragAndDrop({
      outline: root,
      getDocument: () => this.state.doc,
      drop: (id, slot) => this.run((state) => moveTo(state, id, slot), true),
      notify: (text) => this.notify(text),
      busy: () => this.busy,
      select: (id) => this.run((state) => select(state, id), true),
    });
    this.render(false);
    new ResizeObserver(() => { if (this.editor) fitEditor(this.editor); }).observe(root);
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
  replaceDocument(document, focus = false) {
    this.state = replaceDocument(this.state, document);
    this.render(focus);
  }

  row(id) {
    return id === null ? null : this.rowsById.get(id) ?? null;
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

  // Paints the row of item `id` from the state.
  paintItem(id) {
    const row = this.row(id);
    const location = id === null ? null : findNode(this.state.doc.nodes, id);
    if (!row || !location) return;
    const { node, depth } = location;
    const editor = id === this.state.editingId ? this.editorFor(id, node.text) : null;
    paintRow(row, { depth, text: node.text, hasChildren: node.children.length > 0 }, editor);
  }

  // After a change: the selection marked, and the focus on a new or kept
  // editor, or (when asked) on the selected row.
  settleFocus(focus) {
    const { selectedId } = this.state;
    this.select(selectedId, focus && !this.editor && selectedId !== null);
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

  // Marks the selected row (the only one with tab index 0).
  select(id, focus = false) {
    const target = this.row(id);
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
    const selected = selectedId === null ? null : findNode(doc.nodes, selectedId);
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

  // Leaves the outline exactly as building every row afresh would, but keeps
  // the rows of items that are still there, paints only what differs and
  // moves only rows whose place changed: rebuilding thousands of rows makes
  // every structural change slow.
  render(focus = false) {
    const { doc, editingId } = this.state;
    if (this.editorId !== null && this.editorId !== editingId) {
      this.editor = null;
      this.editorId = null;
      this.composing = false;
    }
    // The row holding the open editor is never moved: that would blur the
    // editor and end a composition.
    const surviving = this.editor?.isConnected ? this.row(this.editorId) : null;

    const order = [];
    const walk = (nodes, depth) => {
      for (const node of nodes) {
        order.push({ node, depth });
        walk(node.children, depth + 1);
      }
    };
    walk(doc.nodes, 1);
    const wanted = new Set(order.map(({ node }) => node.id));

    // Rows are looked at through the map, not the DOM: reading thousands of
    // rows' attributes costs more than the rest of the render.
    for (const [id, row] of this.rowsById) {
      if (!wanted.has(id)) {
        row.remove();
        this.rowsById.delete(id);
      }
    }
    if (this.selectedRow && !this.selectedRow.isConnected) this.selectedRow = null;
    const emptyTabIndex = doc.nodes.length > 0 ? -1 : 0;
    if (this.root.tabIndex !== emptyTabIndex) this.root.tabIndex = emptyTabIndex;

    // Rows are placed in document order at a moving cursor; rows stranded
    // before the surviving row are pulled after it when their turn comes.
    let cursor = this.root.firstElementChild;
    let batch = null;
    const flush = () => {
      if (batch) this.root.insertBefore(batch, cursor);
      batch = null;
    };
    let previousDepth = null;
    for (const { node, depth } of order) {
      const item = { depth, gap: rowGap(depth, previousDepth), text: node.text, hasChildren: node.children.length > 0 };
      previousDepth = depth;
      const editor = node.id === editingId ? this.editorFor(node.id, node.text) : null;
      let row = this.rowsById.get(node.id);
      if (!row) {
        row = createRow(this.root.ownerDocument, node.id);
        paintRow(row, item, editor);
        this.rowsById.set(node.id, row);
        batch ??= this.root.ownerDocument.createDocumentFragment();
        batch.append(row);
        continue;
      }
      paintRow(row, item, editor);
      flush();
      if (row === cursor || row === surviving) {
        cursor = row.nextElementSibling;
      } else {
        this.root.insertBefore(row, cursor);
      }
    }
    flush();
    this.settleFocus(focus);
  }
}

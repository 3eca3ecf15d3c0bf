// The outline as rows the user selects, edits in place and rearranges. Rules
// about what an edit may do live in the outline model; the view decides when to
// call it, what to select afterwards and what the user sees.
import { findNode, flattenNodes } from '../outline/document.js';
import { setNodeText, addNode, deleteNode, indentNode, outdentNode } from '../outline/edits.js';
import { moveNodeVertically, moveToSlot } from '../outline/slots.js';
import { UndoHistory } from '../outline/history.js';
import { keyAction } from './key-action.js';
import { EditHistory, editHistoryKey } from './edit-history.js';
import { attachDragAndDrop } from './drag-drop.js';

const EMPTY_LABEL = '空の項目';

function itemLabel(text) {
  return text === '' ? EMPTY_LABEL : text;
}

// The parts of a row that follow from its item; each written in one place.
function paintDepth(row, depth) {
  row.dataset.depth = String(depth);
  row.style.setProperty('--depth', String(depth - 1));
  row.setAttribute('aria-level', String(depth));
}

function paintLabels(row, text) {
  if (row.getAttribute('aria-label') !== itemLabel(text)) row.setAttribute('aria-label', itemLabel(text));
  row.querySelector(':scope > .remove').setAttribute('aria-label', `${itemLabel(text)}を削除`);
}

function paintRemove(remove, hasChildren) {
  remove.title = hasChildren ? '先に子を移動してください' : 'この項目を削除';
  remove.disabled = hasChildren;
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

/** The text as an editor holds it: a text area turns CR and CR LF into LF. */
function asEditorValue(text) {
  return text.replace(/\r\n?/g, '\n');
}

function sameNodes(a, b) {
  return JSON.stringify(a.nodes) === JSON.stringify(b.nodes);
}

export class OutlineView {
  /**
   * @param {HTMLElement} root the #outline element
   * @param {object} document the loaded OutlineDocument
   * @param {(document: object) => void} changed
   * @param {(text: string) => void} notify
   */
  constructor(root, document, changed, notify) {
    this.root = root;
    this.document = document;
    this.changed = changed;
    this.notify = notify;
    this.composing = false;
    this.selectedId = document.nodes[0]?.id ?? null;
    this.editing = null;
    this.history = new UndoHistory(100);
    // Rows by item id and the row marked selected, so that lookups,
    // selection changes and renders touch only the rows concerned.
    this.rowsById = new Map();
    this.selectedRow = null;
    // What each row currently shows, so a render touches only rows that differ.
    this.shown = new WeakMap();
    // The value each editor's height was last fitted to.
    this.fitted = new WeakMap();

    root.setAttribute('role', 'tree');
    root.addEventListener('keydown', (event) => this.onKeyDown(event));
    this.listenToRows();
    attachDragAndDrop({
      outline: root,
      getDocument: () => this.document,
      drop: (id, slot) => this.attempt(() => this.commit(moveToSlot(this.document, id, slot), id)),
      notify: (text) => this.notify(text),
      busy: () => this.composing || this.editing !== null,
      select: (id) => this.select(id, true),
    });
    this.render(false);
    new ResizeObserver(() => this.resizeAll()).observe(root);
  }

  row(id) {
    return this.rowsById.get(id) ?? null;
  }

  topic(text) {
    const topic = this.root.ownerDocument.createElement('div');
    topic.className = 'topic';
    topic.textContent = text;
    return topic;
  }

  attempt(step) {
    try {
      step();
    } catch (error) {
      this.notify(error instanceof Error ? error.message : String(error));
    }
  }

  select(id, focus = false) {
    this.selectedId = id;
    const target = id === null ? null : this.row(id);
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

  beginEdit(id) {
    if (this.composing || this.editing?.id === id) return;
    this.finishEdit(false);
    const location = findNode(this.document.nodes, id);
    const row = this.row(id);
    if (!location || !row) return;
    this.select(id, false);
    this.editing = { id, before: this.document };
    row.dataset.mode = 'edit';
    row.draggable = false;

    const editor = this.root.ownerDocument.createElement('textarea');
    editor.className = 'editor';
    editor.rows = 1;
    editor.spellcheck = false;
    editor.placeholder = '?';
    editor.setAttribute('aria-label', `${location.depth}階層の項目`);
    editor.value = location.node.text;
    const history = new EditHistory();
    const state = () => ({ value: editor.value, start: editor.selectionStart, end: editor.selectionEnd });
    const restore = (step) => {
      const next = history[step](state());
      if (!next) return;
      editor.value = next.value;
      editor.setSelectionRange(next.start, next.end);
      this.resize(editor);
      this.updateText(id, editor);
    };
    editor.addEventListener('beforeinput', (event) => {
      if (event.inputType === 'historyUndo' || event.inputType === 'historyRedo') {
        event.preventDefault();
        if (!this.composing) restore(event.inputType === 'historyUndo' ? 'undo' : 'redo');
        return;
      }
      history.willChange(state(), event.inputType, event.data);
    });
    editor.addEventListener('keydown', (event) => {
      const step = this.composing || event.keyCode === 229 ? null : editHistoryKey(event);
      if (!step) return;
      event.preventDefault();
      restore(step);
    });
    editor.addEventListener('input', () => {
      history.changed(state());
      this.fitAfterInput(editor);
      this.updateText(id, editor);
    });
    editor.addEventListener('compositionstart', () => { this.composing = true; });
    editor.addEventListener('compositionend', () => {
      this.composing = false;
      history.endComposition();
      this.updateText(id, editor);
      queueMicrotask(() => this.finishIfEditorLeft(editor));
    });
    editor.addEventListener('blur', () => queueMicrotask(() => this.finishIfEditorLeft(editor)));

    row.querySelector(':scope > .topic').replaceWith(editor);
    editor.focus();
    editor.setSelectionRange(editor.value.length, editor.value.length);
    this.resize(editor);
  }

  // Deferred from blur and compositionend: finish only if focus really went
  // elsewhere and no composition is open (a composition keeps the edit alive).
  finishIfEditorLeft(editor) {
    if (editor.isConnected && editor.ownerDocument.activeElement !== editor && !this.composing) {
      this.finishEdit(false);
    }
  }

  finishEdit(focus = false) {
    if (!this.editing || this.composing) return;
    const { id } = this.editing;
    const row = this.row(id);
    const editor = row?.querySelector(':scope > textarea');
    if (editor) this.updateText(id, editor);
    this.checkpointEdit();
    this.editing = null;
    if (!row) return;
    row.dataset.mode = 'selection';
    row.draggable = true;
    const text = findNode(this.document.nodes, id)?.node.text ?? '';
    const remove = row.querySelector(':scope > .remove');
    paintLabels(row, text);
    if (editor) editor.replaceWith(this.topic(text));
    this.shown.set(row, { depth: Number(row.dataset.depth), text, hasChildren: remove.disabled });
    if (focus) this.select(id, true);
  }

  updateText(id, editor) {
    const location = findNode(this.document.nodes, id);
    // Line breaks the text area merely rewrote (CR from a hand-edited file)
    // are no change: opening and closing the editor must not touch the text.
    const text = editor.value;
    if (!location || asEditorValue(location.node.text) === text.toWellFormed()) return;
    this.attempt(() => {
      this.document = setNodeText(this.document, id, text);
      const row = this.row(id);
      if (row) paintLabels(row, text);
      this.changed(this.document);
    });
  }

  checkpointEdit() {
    if (!this.editing || sameNodes(this.editing.before, this.document)) return;
    this.history.push(this.editing.before, this.editing.id);
    this.editing.before = this.document;
  }

  commit(next, selectId) {
    if (sameNodes(next, this.document)) return;
    this.checkpointEdit();
    this.history.push(this.document, this.selectedId);
    this.document = next;
    if (this.editing) this.editing.before = next;
    this.selectedId = selectId ?? null;
    this.changed(next);
    this.render(true);
  }

  act(action, id) {
    this.attempt(() => {
      switch (action) {
        case 'add': {
          this.finishEdit(false);
          const added = addNode(this.document, id ?? null);
          this.commit(added.document, added.id);
          this.beginEdit(added.id);
          break;
        }
        case 'delete': {
          if (!id) return;
          const order = flattenNodes(this.document.nodes);
          const index = order.findIndex((node) => node.id === id);
          const next = order[index - 1]?.id ?? order[index + 1]?.id ?? null;
          this.commit(deleteNode(this.document, id), next);
          break;
        }
        case 'indent': this.commit(indentNode(this.document, id), id); break;
        case 'outdent': this.commit(outdentNode(this.document, id), id); break;
        case 'up': this.commit(moveNodeVertically(this.document, id, -1), id); break;
        case 'down': this.commit(moveNodeVertically(this.document, id, 1), id); break;
        default: break;
      }
    });
  }

  addRoot() {
    if (this.composing) return;
    this.finishEdit(false);
    this.act('add', null);
  }

  undo() {
    const restored = this.history.undo(this.document);
    if (!restored) return;
    this.document = restored.document;
    this.selectedId = restored.selectedId ?? this.document.nodes[0]?.id ?? null;
    this.changed(this.document);
    this.render(true);
  }

  /**
   * Shows a document that another program wrote to outline.json. The undo
   * history starts again: undoing past it would silently write that
   * program's version away.
   */
  replaceDocument(document, focus = false) {
    this.document = document;
    this.history = new UndoHistory(this.history.limit);
    if (this.selectedId === null || !findNode(document.nodes, this.selectedId)) {
      this.selectedId = document.nodes[0]?.id ?? null;
    }
    this.render(focus);
  }

  onKeyDown(event) {
    if (event.target instanceof Element && event.target.closest('button')) return;
    const selected = this.selectedId === null ? null : findNode(this.document.nodes, this.selectedId);
    const mode = this.editing ? 'edit' : 'selection';
    const action = keyAction(event, this.composing, mode, selected !== null && selected.node.text === '');
    if (!action) return;
    event.preventDefault();
    switch (action) {
      case 'finish': this.finishEdit(true); break;
      case 'edit': if (this.selectedId !== null) this.beginEdit(this.selectedId); break;
      case 'undo': this.undo(); break;
      case 'previous':
      case 'next': {
        const order = flattenNodes(this.document.nodes);
        if (order.length === 0) break;
        const index = order.findIndex((node) => node.id === this.selectedId);
        const step = action === 'next' ? 1 : -1;
        const target = Math.min(order.length - 1, Math.max(0, index + step));
        this.select(order[target].id, true);
        break;
      }
      default: this.act(action, this.selectedId);
    }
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
      this.finishEdit(false);
      this.select(row.dataset.id, false);
    });
    this.root.addEventListener('click', (event) => {
      const row = rowOf(event.target);
      if (!row) return;
      const remove = event.target.closest('button');
      if (remove) {
        if (!remove.classList.contains('remove') || remove.parentElement !== row || this.composing) return;
        const { id } = row.dataset;
        this.finishEdit(false);
        this.select(id, false);
        this.act('delete', id);
        return;
      }
      if (!onRowItself(event) || this.composing) return;
      this.finishEdit(false);
      this.select(row.dataset.id, true);
    });
    this.root.addEventListener('dblclick', (event) => {
      const row = rowOf(event.target);
      if (row && onRowItself(event)) this.beginEdit(row.dataset.id);
    });
  }

  createRow(node, depth, hasChildren) {
    const doc = this.root.ownerDocument;
    const row = doc.createElement('div');
    row.className = 'row';
    row.dataset.id = node.id;
    row.dataset.mode = 'selection';
    row.draggable = true;
    row.setAttribute('role', 'treeitem');
    // Selection is marked afterwards by select(), which keeps track of the one selected row.
    row.setAttribute('aria-selected', 'false');
    row.tabIndex = -1;

    const bullet = doc.createElement('span');
    bullet.className = 'bullet';
    bullet.textContent = '•';
    bullet.setAttribute('aria-hidden', 'true');

    const remove = doc.createElement('button');
    remove.type = 'button';
    remove.className = 'remove';
    remove.textContent = '×';

    row.append(bullet, this.topic(''), remove);
    // Painted by the same code that brings a kept row up to date.
    this.shown.set(row, { depth: null, text: null, hasChildren: null });
    this.updateRow(row, node, depth, hasChildren);
    return row;
  }

  // Brings a row built earlier up to date, writing only what differs from
  // what it shows, so that the result equals a freshly built row.
  updateRow(row, node, depth, hasChildren) {
    const shown = this.shown.get(row);
    if (shown.depth !== depth) {
      paintDepth(row, depth);
      shown.depth = depth;
    }
    if (shown.text !== node.text) {
      paintLabels(row, node.text);
      row.querySelector(':scope > .topic').textContent = node.text;
      shown.text = node.text;
    }
    if (shown.hasChildren !== hasChildren) {
      paintRemove(row.querySelector(':scope > .remove'), hasChildren);
      shown.hasChildren = hasChildren;
    }
  }

  // Leaves the outline exactly as building every row afresh would, but keeps
  // the rows of items that are still there, updates only what differs and
  // moves only rows whose place changed: rebuilding thousands of rows makes
  // every structural change slow.
  render(focus = false) {
    let surviving = null;
    let editor = null;
    let abandoned = null;
    if (this.editing) {
      surviving = this.row(this.editing.id);
      editor = surviving?.querySelector(':scope > textarea') ?? null;
      // An edit whose item has gone (or whose row was never built) cannot survive.
      if (!surviving || !editor || !findNode(this.document.nodes, this.editing.id)) {
        this.editing = null;
        this.composing = false;
        abandoned = surviving;
        surviving = null;
        editor = null;
      }
    }

    const order = [];
    const walk = (nodes, depth) => {
      for (const node of nodes) {
        order.push({ node, depth });
        walk(node.children, depth + 1);
      }
    };
    walk(this.document.nodes, 1);
    const wanted = new Set(order.map(({ node }) => node.id));

    // Drop rows of items that have gone, the row of an edit that did not
    // survive, and anything else (the drop line); never the surviving row.
    // Rows are looked at through the map, not the DOM: reading thousands of
    // rows' attributes costs more than the rest of the render.
    for (const [id, row] of this.rowsById) {
      if (row !== surviving && (!wanted.has(id) || row === abandoned)) {
        row.remove();
        this.rowsById.delete(id);
      }
    }
    if (this.root.childElementCount !== this.rowsById.size) {
      for (const child of [...this.root.children]) {
        if (this.rowsById.get(child.dataset.id) !== child) child.remove();
      }
    }
    const kept = this.rowsById;
    if (this.selectedRow && !this.selectedRow.isConnected) this.selectedRow = null;
    const emptyTabIndex = this.document.nodes.length > 0 ? -1 : 0;
    if (this.root.tabIndex !== emptyTabIndex) this.root.tabIndex = emptyTabIndex;

    // Rows are placed in document order at a moving cursor. The surviving row
    // is never moved (that would blur the editor and end a composition): rows
    // stranded before it are pulled after it when their turn comes.
    let cursor = this.root.firstElementChild;
    let batch = null;
    const flush = () => {
      if (batch) this.root.insertBefore(batch, cursor);
      batch = null;
    };
    for (const { node, depth } of order) {
      const hasChildren = node.children.length > 0;
      let row = kept.get(node.id);
      if (row === surviving && surviving) {
        paintDepth(surviving, depth);
        editor.setAttribute('aria-label', `${depth}階層の項目`);
        const shown = this.shown.get(surviving);
        if (shown) shown.depth = depth;
        flush();
        cursor = surviving.nextElementSibling;
        continue;
      }
      if (row) {
        this.updateRow(row, node, depth, hasChildren);
        if (row === cursor) {
          flush();
          cursor = cursor.nextElementSibling;
        } else {
          flush();
          this.root.insertBefore(row, cursor);
        }
      } else {
        row = this.createRow(node, depth, hasChildren);
        this.rowsById.set(node.id, row);
        batch ??= this.root.ownerDocument.createDocumentFragment();
        batch.append(row);
      }
    }
    flush();

    this.select(this.selectedId, focus && !editor && this.selectedId !== null);
    if (this.selectedId === null && focus) this.root.focus();

    if (editor) {
      editor.focus({ preventScroll: true });
      this.resize(editor);
      editor.scrollIntoView({ block: 'nearest' });
    }
  }

  resize(editor) {
    editor.style.height = '0';
    editor.style.height = `${editor.scrollHeight}px`;
    this.fitted.set(editor, editor.value);
  }

  // Typing only inserts text, which can make the editor taller but never
  // shorter: then growing when the text overflows is enough, and the outline
  // is not laid out twice per keystroke (collapsing the editor to measure it
  // moves every row below). Anything else gets the full fit.
  fitAfterInput(editor) {
    const before = this.fitted.get(editor);
    const after = editor.value;
    if (before === undefined || !isInsertion(before, after)) {
      this.resize(editor);
      return;
    }
    this.fitted.set(editor, after);
    if (editor.scrollHeight > editor.clientHeight) editor.style.height = `${editor.scrollHeight}px`;
  }

  resizeAll() {
    for (const editor of this.root.querySelectorAll('textarea')) this.resize(editor);
  }
}

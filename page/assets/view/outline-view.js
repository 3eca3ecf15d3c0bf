// The outline on screen: rows the user selects, edits in place and
// rearranges. What a key, click or drop does to the outline is a command in
// outline-state.js; this view turns events into commands and paints the
// state they return, touching only the rows that changed.
import { locateNode } from '../outline/parent-index.js';
import { keyAction } from '../editing/key-action.js';
import { attachDragAndDrop } from './drag-drop.js';
import { createItemEditor, fitEditor } from './item-editor.js';
import { DisplayOrder } from '../editing/display-order.js';
import { createRow, paintRow } from './rows.js';
import {
  COMMANDS, addAfter, beginEdit, copiedBranch, deleteItem, finishEdit, initialState, moveTo, pasteList, replaceDocument, select,
  typeText,
} from '../editing/outline-state.js';

// Only the rows near the viewport are in the page: everything the browser
// does per frame (style, layout, hit testing, paint) then costs what is on
// screen, not the length of the outline. Rows within this distance above and
// below the visible part are kept, so scrolling shows rows already laid out.
const OVERSCAN = 800;
// A row's height before it has been laid out: one line (the CSS min-height).
const ESTIMATED_HEIGHT = 30;
// The space above a row for each gap (rows.js), as in the style sheet.
const GAP_PX = { none: 0, sibling: 3, branch: 8 };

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
    // Every item in display order (display-order.js), the heights of rows
    // once laid out, and each row's top
    // (offsets[i], content pixels from the first row's margin; offsets[n] is
    // the whole height). The rows in the page are a run of the order,
    // between two spacers that stand for the rest.
    this.display = new DisplayOrder();
    this.heights = new Map();
    this.offsets = new Float64Array(1);
    this.offsetsStale = true;
    this.windowFrame = 0;
    this.spacerAbove = this.spacer();
    this.spacerBelow = this.spacer();
    root.append(this.spacerAbove, this.spacerBelow);
    this.rowSizes = new ResizeObserver((entries) => this.rowsResized(entries));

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
      rowLayout: () => this.rowLayout(),
    });
    this.render(false);
    let width = null;
    new ResizeObserver(() => {
      if (this.editor) fitEditor(this.editor);
      // Another width wraps the texts anew: every measured height is stale.
      if (root.clientWidth !== width) {
        width = root.clientWidth;
        this.heights.clear();
        this.offsetsStale = true;
      }
      this.scheduleWindow();
    }).observe(root);
    root.addEventListener('scroll', () => this.scheduleWindow());
  }

  spacer() {
    const element = this.root.ownerDocument.createElement('div');
    element.className = 'spacer';
    // A tree may hold only items, groups and presentation: WebKit shows a
    // tree with any other child as a plain section, rows and all.
    element.setAttribute('role', 'presentation');
    element.setAttribute('aria-hidden', 'true');
    return element;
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

  // Paints the row of item `id` from the state, when it is in the page.
  paintItem(id) {
    // Typing made new values of the items on its path; the order takes them
    // (a walk of that one branch).
    this.display.update(this.state.doc.nodes);
    const row = this.row(id);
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

  // Marks the selected row (the only one with tab index 0); to focus it, the
  // outline first scrolls it into the page.
  select(id, focus = false) {
    if (focus && id !== null && !this.row(id) && this.display.indexOf(id) !== undefined) this.scrollToIndex(this.display.indexOf(id));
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

  // Leaves the rows in the page exactly as building them afresh would, but
  // keeps the rows of items that are still there, paints only what differs
  // and moves only rows whose place changed: rebuilding rows makes every
  // structural change slow.
  render(focus = false) {
    const { doc, editingId } = this.state;
    if (this.editorId !== null && this.editorId !== editingId) {
      this.editor = null;
      this.editorId = null;
      this.composing = false;
    }
    this.display.update(doc.nodes);
    this.offsetsStale = true;
    // Heights of items deleted long ago go.
    if (this.heights.size > 2 * this.display.rows.length + 100) {
      for (const id of this.heights.keys()) if (this.display.indexOf(id) === undefined) this.heights.delete(id);
    }
    // The attribute, not just the property: an element without it reads -1
    // but cannot take the focus, which the outline needs when the focused row
    // leaves the page.
    const tabIndex = doc.nodes.length > 0 ? '-1' : '0';
    if (this.root.getAttribute('tabindex') !== tabIndex) this.root.setAttribute('tabindex', tabIndex);
    this.paintWindow();
    this.settleFocus(focus);
  }

  scheduleWindow() {
    if (this.windowFrame) return;
    this.windowFrame = this.root.ownerDocument.defaultView.requestAnimationFrame(() => {
      this.windowFrame = 0;
      this.paintWindow();
    });
  }

  // Takes the laid-out heights of `rows` in the page, for the spacers and the
  // drag; true when one differs from what was known.
  measureRows(rows) {
    let changed = false;
    for (const row of rows) {
      const height = row.offsetHeight;
      if (this.heights.get(row.dataset.id) !== height) {
        this.heights.set(row.dataset.id, height);
        changed = true;
      }
    }
    if (changed) this.offsetsStale = true;
    return changed;
  }

  rowsResized(entries) {
    // A row taken out of the page since keeps the height it had.
    const rows = entries.map((entry) => entry.target).filter((row) => row.isConnected);
    if (this.measureRows(rows)) this.scheduleWindow();
  }

  updateOffsets() {
    if (!this.offsetsStale) return;
    const { heights } = this;
    const order = this.display.rows;
    const offsets = new Float64Array(order.length + 1);
    for (let i = 0; i < order.length; i++) {
      const { node, gap } = order[i];
      offsets[i + 1] = offsets[i] + GAP_PX[gap] + (heights.get(node.id) ?? ESTIMATED_HEIGHT);
    }
    this.offsets = offsets;
    this.offsetsStale = false;
  }

  // The first index whose row ends below `y` (content pixels).
  indexAt(y) {
    const { offsets } = this;
    let low = 0;
    let high = offsets.length - 1;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (offsets[middle + 1] > y) high = middle;
      else low = middle + 1;
    }
    return low;
  }

  get paddingTop() {
    return parseFloat(this.root.ownerDocument.defaultView.getComputedStyle(this.root).paddingTop) || 0;
  }

  // Scrolls the outline the least that shows row `index` whole.
  scrollToIndex(index) {
    this.updateOffsets();
    const pad = this.paddingTop;
    const top = pad + this.offsets[index] + GAP_PX[this.display.rows[index].gap];
    const bottom = pad + this.offsets[index + 1];
    const { root } = this;
    if (top < root.scrollTop) root.scrollTop = top;
    else if (bottom > root.scrollTop + root.clientHeight) root.scrollTop = bottom - root.clientHeight;
    this.paintWindow();
  }

  // Puts the rows near the viewport into the page (and the open editor's row,
  // wherever it is: taking it out would end the edit) and sizes the spacers.
  paintWindow() {
    this.updateOffsets();
    const { root, offsets } = this;
    const order = this.display.rows;
    const viewTop = root.scrollTop - this.paddingTop;
    let first = Math.min(order.length, this.indexAt(viewTop - OVERSCAN));
    let end = Math.min(order.length, this.indexAt(viewTop + root.clientHeight + OVERSCAN) + 1);
    const editingId = this.state.editingId ?? this.editorId;
    const editing = editingId === null ? undefined : this.display.indexOf(editingId);
    if (editing !== undefined) {
      first = Math.min(first, editing);
      end = Math.max(end, editing + 1);
    }

    const wanted = new Set();
    for (let i = first; i < end; i++) wanted.add(order[i].node.id);
    const active = root.ownerDocument.activeElement;
    for (const [id, row] of this.rowsById) {
      if (wanted.has(id)) continue;
      // The keys still reach the outline when the focused row leaves the page.
      if (row.contains(active)) root.focus({ preventScroll: true });
      row.remove();
      this.rowSizes.unobserve(row);
      this.rowsById.delete(id);
    }
    if (this.selectedRow && !this.selectedRow.isConnected) this.selectedRow = null;
    // The row holding the open editor is never moved: that would blur the
    // editor and end a composition.
    const surviving = this.editor?.isConnected ? this.row(this.editorId) : null;

    // Rows are placed in display order at a moving cursor; rows stranded
    // before the surviving row are pulled after it when their turn comes.
    let cursor = this.spacerAbove.nextElementSibling;
    let batch = null;
    const flush = () => {
      if (batch) root.insertBefore(batch, cursor);
      batch = null;
    };
    for (let i = first; i < end; i++) {
      const { node, depth, gap, posinset, setsize } = order[i];
      const item = { depth, gap, posinset, setsize, text: node.text, hasChildren: node.children.length > 0 };
      const editor = node.id === this.state.editingId ? this.editorFor(node.id, node.text) : null;
      let row = this.rowsById.get(node.id);
      if (!row) {
        row = createRow(root.ownerDocument, node.id);
        paintRow(row, item, editor);
        this.rowsById.set(node.id, row);
        this.rowSizes.observe(row);
        batch ??= root.ownerDocument.createDocumentFragment();
        batch.append(row);
        continue;
      }
      paintRow(row, item, editor);
      flush();
      if (row === cursor || row === surviving) {
        cursor = row.nextElementSibling;
      } else {
        root.insertBefore(row, cursor);
      }
    }
    flush();
    this.spacerAbove.style.height = `${offsets[first]}px`;
    this.spacerBelow.style.height = `${offsets[order.length] - offsets[end]}px`;
    this.select(this.state.selectedId);
  }

  /**
   * Where every row is, in the outline's content pixels ({ id, top, bottom }
   * in display order), for a drag: rows in the page as laid out now, the
   * others where the spacers put them.
   */
  rowLayout() {
    this.measureRows(this.rowsById.values());
    if (this.offsetsStale) this.paintWindow();
    const pad = this.paddingTop;
    const { offsets } = this;
    return this.display.rows.map(({ node, gap }, i) => ({ id: node.id, top: pad + offsets[i] + GAP_PX[gap], bottom: pad + offsets[i + 1] }));
  }
}

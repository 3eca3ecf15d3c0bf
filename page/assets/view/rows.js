// One row of the outline: building it, and painting it to show an item. A row
// remembers what it shows, so painting writes only what differs and a kept
// row ends up exactly as a freshly built one.

const EMPTY_LABEL = '空の項目';

export function itemLabel(text) {
  return text === '' ? EMPTY_LABEL : text;
}

// What each row shows: { depth, gap, posinset, setsize, text, hasChildren, editing }.
const shown = new WeakMap();

function topic(doc, text) {
  const element = doc.createElement('div');
  element.className = 'topic';
  element.textContent = text;
  return element;
}

/** An empty row for item `id`, to be painted. */
export function createRow(doc, id) {
  const row = doc.createElement('div');
  row.className = 'row';
  row.dataset.id = id;
  row.dataset.mode = 'selection';
  row.draggable = true;
  row.setAttribute('role', 'treeitem');
  // Selection is marked by the view, which keeps track of the one selected row.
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

  row.append(bullet, topic(doc, ''), remove);
  shown.set(row, { depth: null, gap: null, posinset: null, setsize: null, text: null, hasChildren: null, editing: false });
  return row;
}

/**
 * Paints `row` to show `item`: { depth, gap, posinset, setsize, text,
 * hasChildren } (gap as the display order gives it; gap, posinset and setsize
 * left as they are when not given), and, when `editor` is given, that text
 * area in place of the text (null: the text).
 * The editor's own value is the editor's business and is never written here.
 */
export function paintRow(row, item, editor = null) {
  const was = shown.get(row);
  const editing = editor !== null;
  if (was.editing !== editing) {
    const current = row.querySelector(editing ? ':scope > .topic' : ':scope > textarea');
    current.replaceWith(editing ? editor : topic(row.ownerDocument, item.text));
    row.dataset.mode = editing ? 'edit' : 'selection';
    row.draggable = !editing;
    was.editing = editing;
  }
  if (was.depth !== item.depth) {
    // The style sheet indents by this attribute (see .row[data-depth]).
    row.dataset.depth = String(item.depth);
    row.setAttribute('aria-level', String(item.depth));
    was.depth = item.depth;
  }
  if (item.gap !== undefined && was.gap !== item.gap) {
    row.dataset.gap = item.gap;
    was.gap = item.gap;
  }
  // Where the item stands among its siblings, for assistive technology: not
  // every row of the tree is in the page.
  if (item.posinset !== undefined && was.posinset !== item.posinset) {
    row.setAttribute('aria-posinset', String(item.posinset));
    was.posinset = item.posinset;
  }
  if (item.setsize !== undefined && was.setsize !== item.setsize) {
    row.setAttribute('aria-setsize', String(item.setsize));
    was.setsize = item.setsize;
  }
  const editorLabel = `${item.depth}階層の項目`;
  if (editing && editor.getAttribute('aria-label') !== editorLabel) editor.setAttribute('aria-label', editorLabel);
  if (was.text !== item.text) {
    const label = itemLabel(item.text);
    row.setAttribute('aria-label', label);
    row.querySelector(':scope > .remove').setAttribute('aria-label', `${label}を削除`);
    if (!editing) row.querySelector(':scope > .topic').textContent = item.text;
    was.text = item.text;
  }
  if (was.hasChildren !== item.hasChildren) {
    const remove = row.querySelector(':scope > .remove');
    remove.title = item.hasChildren ? '先に子を移動してください' : 'この項目を削除';
    remove.disabled = item.hasChildren;
    was.hasChildren = item.hasChildren;
  }
}

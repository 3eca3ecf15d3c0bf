// The editor's commands as functions from state to state: what each key,
// click and drop does to the outline, the selection, the open edit and undo.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  COMMANDS, addAfter, beginEdit, copiedBranch, deleteItem, finishEdit, initialState, moveTo, pasteList, replaceDocument, select,
  typeText,
} from '../../../page/assets/editing/outline-state.js';
import { deepFreeze, outline } from '../outline/helpers.js';

const HAS_CHILDREN = '子のある項目は削除できません。先に子を移動してください。';
const INVALID_SLOT = '挿入位置が不正です。';
const NOTHING_TO_PASTE = '貼り付けるテキストがありません。';

// The tree by text ("∅" for an empty item), in the helpers' notation.
function texts(doc) {
  const list = (nodes) => nodes.map((n) => {
    const text = n.text === '' ? '∅' : n.text;
    return n.children.length ? `${text} [${list(n.children)}]` : text;
  }).join(', ');
  return list(doc.nodes);
}

// The text of the item with `id`, or null.
function textOf(doc, id) {
  const walk = (nodes) => {
    for (const n of nodes) {
      if (n.id === id) return n.text === '' ? '∅' : n.text;
      const found = walk(n.children);
      if (found !== null) return found;
    }
    return null;
  };
  return id === null ? null : walk(doc.nodes);
}

// A step: a command's name, ['type', value] for the editor's value, ['click', id],
// ['paste', clipboard text].
function apply(state, step) {
  if (typeof step === 'string') return COMMANDS[step](state);
  const [kind, arg] = step;
  if (kind === 'type') return typeText(state, state.editingId, arg);
  if (kind === 'click') return select(finishEdit(state), arg);
  if (kind === 'paste') return pasteList(state, arg);
  throw new Error(`unknown step ${step}`);
}

function run(notation, selectedId, steps) {
  let state = deepFreeze({ ...initialState(outline(notation)), selectedId });
  for (const step of steps) state = deepFreeze(apply(state, step));
  return state;
}

// [name, start, selected, steps, outline after, selected after (by text), editing after (by text)]
const CASES = [
  ['ArrowDown and ArrowUp walk the rows and stop at the ends', 'A [A1], B', 'A1',
    ['next', 'next', 'next'], 'A [A1], B', 'B', null],
  ['ArrowUp stops at the first row', 'A [A1], B', 'A1', ['previous', 'previous'], 'A [A1], B', 'A', null],
  ['Tab makes the item a child of the one above, undo takes it back', 'A, B', 'B',
    ['indent', 'undo'], 'A, B', 'B', null],
  ['Shift+Tab lifts an item after its parent', 'A [A1, A2]', 'A1', ['outdent'], 'A [A2], A1', 'A1', null],
  ['Alt+Shift+Up moves a branch to the nearest slot above it', 'A, B [B1]', 'B', ['up'], 'A [B [B1]]', 'B', null],
  ['Alt+Shift+Down moves it back', 'A [B [B1]]', 'B', ['down'], 'A, B [B1]', 'B', null],
  ['Enter adds an empty item after the branch and opens it', 'A [A1], B', 'A', ['add'], 'A [A1], ∅, B', '∅', '∅'],
  ['Delete selects the previous row', 'A, B, C', 'B', ['delete'], 'A, C', 'A', null],
  ['Delete on the first row selects the next', 'A, B', 'A', ['delete'], 'B', 'B', null],
  ['Delete on the only row leaves nothing selected', 'A', 'A', ['delete'], '', null, null],
  ['typing and Escape make one undo step', 'A, B', 'B',
    ['edit', ['type', 'B h'], ['type', 'B hello'], 'finish'], 'A, B hello', 'B hello', null],
  ['... which one Ctrl+Z takes back whole', 'A, B', 'B',
    ['edit', ['type', 'B h'], ['type', 'B hello'], 'finish', 'undo'], 'A, B', 'B', null],
  ['typing that ends where it began is no undo step', 'A, B', 'B',
    ['indent', 'edit', ['type', 'Bx'], ['type', 'B'], 'finish', 'undo'], 'A, B', 'B', null],
  ['an edit stays open across Tab, and undo splits typing from the move', 'A, B', 'B',
    ['edit', ['type', 'Bx'], 'indent', 'finish', 'undo'], 'A, Bx', 'Bx', null],
  ['... and a second undo takes the typing back', 'A, B', 'B',
    ['edit', ['type', 'Bx'], 'indent', 'finish', 'undo', 'undo'], 'A, B', 'B', null],
  ['Enter while editing closes the edit and opens the new item', 'A', 'A',
    ['edit', ['type', 'Ax'], 'add'], 'Ax, ∅', '∅', '∅'],
  ['an undo that removes the open item ends its edit', 'A', 'A',
    ['add', 'finish', 'edit', 'undo'], 'A', 'A', null],
  ['a click elsewhere ends the edit and keeps the typing', 'A, B', 'A',
    ['edit', ['type', 'Az'], ['click', 'B']], 'Az, B', 'B', null],
  ['undo with nothing to undo changes nothing', 'A, B', 'B', ['undo'], 'A, B', 'B', null],
  ['redo takes an undo back, with the selection it had', 'A, B', 'B', ['indent', 'undo', 'redo'], 'A [B]', 'B', null],
  ['redo goes forward step by step', 'A, B, C', 'B',
    ['indent', 'delete', 'undo', 'undo', 'redo'], 'A [B], C', 'B', null],
  ['... to the last change, selected as it was then', 'A, B, C', 'B',
    ['indent', 'delete', 'undo', 'undo', 'redo', 'redo', 'redo'], 'A, C', 'A', null],
  ['a change after an undo leaves nothing to redo', 'A, B, C', 'B',
    ['indent', 'undo', ['click', 'C'], 'indent', 'redo'], 'A, B [C]', 'C', null],
  ['typing after an undo leaves nothing to redo', 'A, B', 'B',
    ['indent', 'undo', 'edit', ['type', 'Bx'], 'finish', 'redo'], 'A, Bx', 'Bx', null],
  ['opening and closing an edit keeps the redo', 'A, B', 'B', ['indent', 'undo', 'edit', 'finish', 'redo'], 'A [B]', 'B', null],
  ['redo with nothing to redo changes nothing', 'A, B', 'B', ['redo'], 'A, B', 'B', null],
  ['a pasted list goes after the selected branch, its first item selected', 'A [A1], B', 'A',
    [['paste', '- X\n  - X1\n- Y']], 'A [A1], X [X1], Y, B', 'X', null],
  ['... as one undo step', 'A [A1], B', 'A1', [['paste', 'X\n\tX1\nY'], 'undo'], 'A [A1], B', 'A1', null],
  ['... which redo brings back', 'A [A1], B', 'A1', [['paste', 'X\n\tX1\nY'], 'undo', 'redo'], 'A [A1, X [X1], Y], B', 'X', null],
  ['a paste under a third-level item is flattened to its level', 'A [A1 [A11]]', 'A11',
    [['paste', 'X\n\tX1\n\t\tX2']], 'A [A1 [A11, X, X1, X2]]', 'X', null],
  ['a paste with nothing selected goes at the end', '', null, [['paste', 'ひとこと']], 'ひとこと', 'ひとこと', null],
  ['F2 with nothing selected opens nothing', 'A', null, ['edit'], 'A', null, null],
];

describe('editor commands', () => {
  for (const [name, start, selected, steps, after, selectedAfter, editingAfter] of CASES) {
    it(name, () => {
      const state = run(start, selected, steps);
      assert.equal(texts(state.doc), after);
      assert.equal(textOf(state.doc, state.selectedId), selectedAfter);
      assert.equal(textOf(state.doc, state.editingId), editingAfter);
      assert.equal(state.editBase === null, state.editingId === null, 'a base exactly while editing');
    });
  }

  it('a refused command throws the model\'s message and the state it was given stays whole', () => {
    const state = run('A [A1]', 'A', []);
    assert.throws(() => COMMANDS.delete(state), { message: HAS_CHILDREN });
    const deep = run('A [A1 [A11]], B', 'B', []);
    assert.throws(() => moveTo(deep, 'B', { parentId: 'A11', index: 0, depth: 4 }), { message: INVALID_SLOT });
    assert.equal(texts(deep.doc), 'A [A1 [A11]], B');
    assert.equal(deep.history.snapshots.length, 0);
  });

  it('a paste with no item in it is refused with the reason, and nothing changes', () => {
    const state = run('A', 'A', []);
    assert.throws(() => pasteList(state, '\n \n'), { message: NOTHING_TO_PASTE });
  });

  it('the undo limit holds for redo as well', () => {
    let state = deepFreeze(initialState(outline('A'), 2));
    for (const text of ['X', 'Y', 'Z']) state = pasteList(state, text);
    for (let k = 0; k < 3; k++) state = COMMANDS.undo(state);
    assert.equal(texts(state.doc), 'A, X');
    assert.equal(state.history.redos.length, 2);
    state = COMMANDS.redo(COMMANDS.redo(state));
    assert.equal(texts(state.doc), 'A, X, Y, Z');
    assert.equal(COMMANDS.redo(state), state);
  });

  it('a copy is the selected item with its branch, as plain text and as Markdown', () => {
    assert.deepEqual(copiedBranch(run('A [A1 [A11]], B', 'A1', [])), { text: 'A1\n\tA11\n', markdown: '- A1\n  - A11\n' });
    assert.equal(copiedBranch(run('A', null, [])), null);
  });

  it('a command that changes nothing returns the same state, so the view has nothing to paint or save', () => {
    const state = run('A, B', 'A', []);
    assert.equal(COMMANDS.outdent(state).doc, state.doc);
    assert.equal(COMMANDS.finish(state), state);
    assert.equal(select(state, 'A'), state);
    assert.equal(beginEdit(beginEdit(state, 'B'), 'B').editBase, state.doc);
  });

  it('a drop moves the item into the slot and is one undo step', () => {
    const state = run('A [A1], B', 'B', []);
    const dropped = moveTo(state, 'B', { parentId: 'A', index: 0, depth: 2 });
    assert.equal(texts(dropped.doc), 'A [B, A1]');
    assert.equal(dropped.selectedId, 'B');
    assert.equal(texts(COMMANDS.undo(dropped).doc), 'A [A1], B');
  });

  it('the undo limit is kept', () => {
    let state = deepFreeze(initialState(outline('A, B'), 2));
    for (const step of ['down', 'up', 'down']) state = COMMANDS[step]({ ...state, selectedId: 'A' });
    assert.equal(state.history.snapshots.length, 2);
  });
});

describe('the editor\'s value as the item\'s text', () => {
  const withText = (text) => initialState({ ...outline('A'), nodes: [{ id: 'A', text, children: [] }] });
  // [stored text, editor value, stored afterwards (undefined: no change at all)]
  const CASES = [
    ['line\r\nbreaks', 'line\nbreaks', undefined],
    ['old\rmac', 'old\nmac', undefined],
    ['same', 'same', undefined],
    ['a\r\nb', 'a\nb!', 'a\nb!'],
    ['x', 'x\uD83D', 'x\uFFFD'],
  ];
  for (const [stored, value, expected] of CASES) {
    it(`${JSON.stringify(stored)} edited to ${JSON.stringify(value)}`, () => {
      const state = withText(stored);
      const next = typeText(state, 'A', value);
      if (expected === undefined) assert.equal(next, state, 'the text area\'s own rewriting is no edit');
      else assert.equal(next.doc.nodes[0].text, expected);
    });
  }
});

describe('a document another program wrote', () => {
  it('keeps the selection where the item still exists and starts undo afresh', () => {
    const edited = COMMANDS.indent(run('A, B', 'B', []));
    const replaced = replaceDocument(edited, outline('B, C'));
    assert.equal(replaced.selectedId, 'B');
    assert.equal(replaced.history.snapshots.length, 0);
    assert.equal(replaceDocument(edited, outline('C, D')).selectedId, 'C');
    assert.equal(replaceDocument(edited, outline('')).selectedId, null);
  });

  it('leaves nothing to redo: redoing would write that program\'s version away as well', () => {
    const undone = COMMANDS.undo(COMMANDS.indent(run('A, B', 'B', [])));
    const replaced = replaceDocument(undone, outline('A, B, C'));
    assert.equal(COMMANDS.redo(replaced), replaced);
  });

  it('ends an open edit whose item it no longer has', () => {
    const editing = beginEdit(run('A, B', 'A', []), 'B');
    assert.equal(replaceDocument(editing, outline('A')).editingId, null);
    assert.equal(replaceDocument(editing, outline('B')).editingId, 'B');
  });
});

describe('adding and deleting by id', () => {
  it('the add button adds at the end of the top level', () => {
    const state = addAfter(run('A [A1]', 'A1', []), null);
    assert.equal(texts(state.doc), 'A [A1], ∅');
    assert.equal(state.editingId, state.selectedId);
  });

  it('deleting with no item is nothing', () => {
    const state = run('A', null, []);
    assert.equal(deleteItem(state, null), state);
  });
});

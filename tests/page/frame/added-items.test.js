// Items from the command line (kelo --add, kelo --new-item): how they go into the
// editor's state, and when the page takes them from the host.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  ADDED_ITEMS_EVENT, TAKE_FAILED, appendItem, openNewItem, receiveAddedItems,
} from '../../../page/assets/frame/added-items.js';
import { HostError } from '../../../page/assets/frame/error-text.js';
import { beginEdit, initialState, typeText, undo } from '../../../page/assets/editing/outline-state.js';
import { deepFreeze, outline } from '../outline/helpers.js';

// The top-level texts, "∅" for an empty one, children in brackets.
function texts(doc) {
  const list = (nodes) => nodes.map((n) => (n.text === '' ? '∅' : n.text)
    + (n.children.length ? ` [${list(n.children)}]` : '')).join(', ');
  return list(doc.nodes);
}

describe('appendItem', () => {
  it('adds the text as the last top-level item and leaves the selection and any open edit where they were', () => {
    // [what, start, state before, text, outline after, selected, editing]
    const cases = [
      ['an item selected', 'A [A1], B', (s) => ({ ...s, selectedId: 'A1' }), '牛乳', 'A [A1], B, 牛乳', 'A1', null],
      ['nothing selected', '', (s) => s, 'x', 'x', null, null],
      ['an edit open, with typing not yet an undo step', 'A, B', (s) => typeText(beginEdit(s, 'A'), 'A', 'A!'), 'x',
        'A!, B, x', 'A', 'A'],
      ['line breaks as the editor keeps them', 'A', (s) => s, 'one\r\ntwo\rthree', 'A, one\ntwo\nthree', 'A', null],
    ];
    for (const [what, start, before, text, after, selected, editing] of cases) {
      const state = deepFreeze(before(initialState(outline(start))));
      const next = appendItem(state, text);
      assert.equal(texts(next.doc), after, what);
      assert.equal(next.selectedId, selected, what);
      assert.equal(next.editingId, editing, what);
    }
  });

  it('is undone as a typed item is: first its text, then the item', () => {
    const start = deepFreeze(initialState(outline('A')));
    const added = appendItem(start, 'x');
    const once = undo(added);
    assert.equal(texts(once.doc), 'A, ∅');
    assert.equal(texts(undo(once).doc), 'A');
  });

  it('keeps the typing of an open edit as its own undo step', () => {
    const editing = deepFreeze(typeText(beginEdit(initialState(outline('A')), 'A'), 'A', 'A!'));
    let state = appendItem(editing, 'x');
    for (let i = 0; i < 2; i++) state = undo(state);
    assert.equal(texts(state.doc), 'A!');
    assert.equal(texts(undo(state).doc), 'A');
  });

  it('openNewItem opens an empty last top-level item in the editor', () => {
    const next = openNewItem(deepFreeze(initialState(outline('A [A1]'))));
    assert.equal(texts(next.doc), 'A [A1], ∅');
    assert.equal(next.editingId, next.doc.nodes[1].id);
  });
});

// The page as receiveAddedItems sees it: a host with items to take, an outline that
// takes edits when `readiness` says so, and a clock a test advances by hand.
function fakePage({ answers = [], readiness = [] } = {}) {
  const page = {
    log: [],
    handler: null,
    timers: [],
    listen: async (event, handler) => {
      page.log.push(['listen', event]);
      page.handler = handler;
    },
    take: async () => {
      page.log.push('take');
      const next = answers.shift() ?? { texts: [], newItem: false };
      if (next instanceof Error) throw next;
      return next;
    },
    ready: () => readiness.shift() ?? true,
    run: (command, focus) => {
      page.state = command(page.state);
      page.log.push(['run', texts(page.state.doc), page.state.editingId === null ? null : 'editing', focus]);
    },
    save: () => page.log.push('save'),
    notify: (text) => page.log.push(['notify', text]),
    state: initialState(outline('A')),
  };
  page.options = { ...page, timers: { setTimeout: (f) => page.timers.push(f) } };
  return page;
}

describe('receiveAddedItems', () => {
  it('takes what waits at the start, adds the texts in order, saves them at once and opens a new item last', async () => {
    const page = fakePage({ answers: [{ texts: ['x', 'y'], newItem: true }] });
    await receiveAddedItems(page.options);
    assert.deepEqual(page.log, [
      ['listen', ADDED_ITEMS_EVENT], 'take',
      ['run', 'A, x', null, false], ['run', 'A, x, y', null, false], 'save',
      ['run', 'A, x, y, ∅', 'editing', true],
    ]);
  });

  it('takes again when the host says more arrived, and nothing is saved for nothing taken', async () => {
    const page = fakePage({ answers: [{ texts: [], newItem: false }, { texts: ['later'], newItem: false }] });
    await receiveAddedItems(page.options);
    await page.handler();
    assert.deepEqual(page.log, [['listen', ADDED_ITEMS_EVENT], 'take', 'take', ['run', 'A, later', null, false], 'save']);
  });

  it('while the outline takes no edit, leaves the items with the host and looks again later', async () => {
    const page = fakePage({ answers: [{ texts: ['x'], newItem: false }], readiness: [false, false] });
    await receiveAddedItems(page.options);
    // A word from the host meanwhile does not set a second clock going.
    await page.handler();
    assert.deepEqual(page.log, [['listen', ADDED_ITEMS_EVENT]]);
    assert.equal(page.timers.length, 1);
    await page.timers.shift()();
    assert.deepEqual(page.log.slice(1), ['take', ['run', 'A, x', null, false], 'save']);
  });

  it('a failed take is said in the notice line; the next word from the host tries again', async () => {
    const page = fakePage({ answers: [new HostError('storage is not ready'), { texts: ['x'], newItem: false }] });
    await receiveAddedItems(page.options);
    assert.deepEqual(page.log.at(-1), ['notify', `${TAKE_FAILED}storage is not ready`]);
    await page.handler();
    assert.deepEqual(page.log.slice(-2), [['run', 'A, x', null, false], 'save']);
  });
});

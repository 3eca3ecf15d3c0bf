import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { EditHistory, editHistoryKey } from '../../../page/assets/editing/edit-history.js';

// Plays inputs on a plain text model the way a text area would report them:
// ['type', text] inserts at the caret, ['back'] and ['forward'] delete one
// character, ['caret', n] moves the caret, ['paste', text] inserts as a
// paste, ['undo'] and ['redo'] ask the history. Returns the text after each
// undo or redo.
function play(steps, initial = '') {
  const history = new EditHistory();
  let state = { value: initial, start: initial.length, end: initial.length };
  const seen = [];
  const change = (type, data, apply) => {
    history.willChange(state, type, data);
    state = apply(state);
    history.changed(state);
  };
  for (const [op, arg] of steps) {
    const { value, start } = state;
    if (op === 'type' || op === 'paste') {
      const type = op === 'type' ? 'insertText' : 'insertFromPaste';
      const chars = op === 'type' ? [...arg] : [arg];
      for (const c of chars) {
        change(type, c, (s) => ({ value: s.value.slice(0, s.start) + c + s.value.slice(s.end), start: s.start + c.length, end: s.start + c.length }));
      }
    } else if (op === 'back') {
      change('deleteContentBackward', null, () => ({ value: value.slice(0, start - 1) + value.slice(start), start: start - 1, end: start - 1 }));
    } else if (op === 'forward') {
      change('deleteContentForward', null, () => ({ value: value.slice(0, start) + value.slice(start + 1), start, end: start }));
    } else if (op === 'caret') {
      state = { value, start: arg, end: arg };
    } else {
      state = history[op](state) ?? state;
      seen.push(state.value);
    }
  }
  return seen;
}

describe('undo inside an edit', () => {
  const cases = [
    ['one word typed is one step', [['type', 'milk'], ['undo'], ['undo']], ['', '']],
    ['words are steps of their own', [['type', 'buy milk'], ['undo'], ['undo']], ['buy ', '']],
    ['redo walks forward again', [['type', 'a b'], ['undo'], ['undo'], ['redo'], ['redo'], ['redo']], ['a ', '', 'a ', 'a b', 'a b']],
    ['deleting is a step apart from typing', [['type', 'abc'], ['back'], ['back'], ['undo'], ['undo']], ['abc', '']],
    ['a moved caret starts a new step', [['type', 'ac'], ['caret', 1], ['type', 'b'], ['undo'], ['undo']], ['ac', '']],
    ['a paste is always a step of its own', [['type', 'x'], ['paste', 'yz'], ['undo'], ['undo']], ['x', '']],
    ['a new change drops what could be redone', [['type', 'ab'], ['undo'], ['type', 'c'], ['redo']], ['', 'c']],
    ['forward deletes group like backward ones', [['caret', 0], ['forward'], ['forward'], ['undo']], ['abc']],
    ['nothing to undo leaves the text as it is', [['undo'], ['redo']], ['abc', 'abc']],
  ];
  for (const [name, steps, expected] of cases) {
    it(name, () => {
      const initial = steps.some(([op]) => op === 'forward') || name.startsWith('nothing') ? 'abc' : '';
      assert.deepEqual(play(steps, initial), expected);
    });
  }

  it('undo restores the selection of the state it returns to', () => {
    const history = new EditHistory();
    const before = { value: 'hello world', start: 6, end: 11 };
    history.willChange(before, 'insertText', 'x');
    history.changed({ value: 'hello x', start: 7, end: 7 });
    assert.deepEqual(history.undo({ value: 'hello x', start: 7, end: 7 }), before);
  });
});

describe('keys of the edit history', () => {
  const key = (k, mods = {}) => ({ key: k, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });
  const cases = [
    [key('z', { ctrlKey: true }), 'undo'],
    [key('Z', { ctrlKey: true, shiftKey: true }), 'redo'],
    [key('y', { ctrlKey: true }), 'redo'],
    [key('z', { metaKey: true }), 'undo'],
    [key('z'), null],
    [key('z', { ctrlKey: true, altKey: true }), null],
    [key('Y', { ctrlKey: true, shiftKey: true }), null],
    [key('z', { ctrlKey: true, isComposing: true }), null],
  ];
  for (const [event, expected] of cases) {
    it(`${JSON.stringify(event)} -> ${expected}`, () => assert.equal(editHistoryKey(event), expected));
  }
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isQuitKey, keyAction } from '../../../page/assets/editing/key-action.js';

// [mode, key, modifiers ("c" ctrl, "m" meta, "a" alt, "s" shift), selected text empty, expected]
const cases = [
  ['edit', 'Enter', '', false, 'add'],
  ['edit', 'Enter', 's', false, 'add'],
  ['edit', 'Tab', '', false, 'indent'],
  ['edit', 'Tab', 's', false, 'outdent'],
  ['edit', 'Escape', '', false, 'finish'],
  ['edit', 'Escape', 's', false, 'finish'],
  ['edit', 'Enter', 'c', false, null],
  ['edit', 'Tab', 'a', false, null],
  ['edit', 'Escape', 'm', false, null],
  ['edit', 'z', 'c', false, null],
  ['edit', 'ArrowUp', '', false, null],
  ['edit', 'ArrowDown', 'as', false, null],
  ['edit', 'F2', '', false, null],
  ['edit', 'Delete', '', true, null],
  ['edit', 'Backspace', '', true, null],
  ['edit', 'a', '', false, null],
  ['selection', 'z', 'c', false, 'undo'],
  ['selection', 'Z', 'c', false, 'undo'],
  ['selection', 'Z', 'cs', false, 'redo'],
  ['selection', 'z', 'cs', false, 'redo'],
  ['selection', 'y', 'c', false, 'redo'],
  ['selection', 'Y', 'c', false, 'redo'],
  ['selection', 'y', 'cs', false, null],
  ['selection', 'y', 'ca', false, null],
  ['selection', 'Z', 'cas', false, null],
  ['selection', 'y', '', false, null],
  ['selection', 'c', 'c', false, null],
  ['selection', 'v', 'c', false, null],
  ['edit', 'Z', 'cs', false, null],
  ['edit', 'y', 'c', false, null],
  ['selection', 'z', 'cm', false, null],
  ['selection', 'z', 'ca', false, null],
  ['selection', 'z', 'm', false, null],
  ['selection', 'ArrowUp', 'as', false, 'up'],
  ['selection', 'ArrowDown', 'as', false, 'down'],
  ['selection', 'ArrowUp', 'asc', false, null],
  ['selection', 'ArrowDown', 'asm', false, null],
  ['selection', 'ArrowUp', 'a', false, null],
  ['selection', 'ArrowUp', 's', false, null],
  ['selection', 'Tab', '', false, 'indent'],
  ['selection', 'Tab', 's', false, 'outdent'],
  ['selection', 'Tab', 'c', false, null],
  ['selection', 'Tab', 'as', false, null],
  ['selection', 'ArrowUp', '', false, 'previous'],
  ['selection', 'ArrowDown', '', false, 'next'],
  ['selection', 'ArrowDown', 'c', false, null],
  ['selection', 'F2', '', false, 'edit'],
  ['selection', 'F2', 's', false, null],
  ['selection', 'Enter', '', false, 'add'],
  ['selection', 'Enter', 's', false, null],
  ['selection', 'Enter', 'c', false, null],
  ['selection', 'Delete', '', false, 'delete'],
  ['selection', 'Delete', 's', false, null],
  ['selection', 'Backspace', '', true, 'delete'],
  ['selection', 'Backspace', '', false, null],
  ['selection', 'Backspace', 'c', true, null],
  ['selection', 'Escape', '', false, null],
  ['selection', 'a', '', false, null],
];

function keyEvent(key, mods, extra = {}) {
  return {
    key,
    ctrlKey: mods.includes('c'),
    metaKey: mods.includes('m'),
    altKey: mods.includes('a'),
    shiftKey: mods.includes('s'),
    isComposing: false,
    keyCode: 0,
    ...extra,
  };
}

test('key map in both modes', () => {
  for (const [mode, key, mods, empty, expected] of cases) {
    assert.equal(keyAction(keyEvent(key, mods), false, mode, empty), expected,
      `${mode} ${mods ? mods + '+' : ''}${key}${empty ? ' (empty)' : ''}`);
  }
});

test('Shift+Tab reported as an unidentified key with the Tab code still outdents', () => {
  for (const mode of ['edit', 'selection']) {
    assert.equal(keyAction({ ...keyEvent('Unidentified', 's'), code: 'Tab' }, false, mode, false), 'outdent', mode);
    assert.equal(keyAction({ ...keyEvent('Unidentified', ''), code: 'KeyQ' }, false, mode, false), null, mode);
  }
});

test('no action while an input method owns the key, in either mode', () => {
  const guards = [
    ['view composing flag', {}, true],
    ['event isComposing', { isComposing: true }, false],
    ['key code 229', { keyCode: 229 }, false],
  ];
  for (const [name, extra, composing] of guards) {
    for (const mode of ['edit', 'selection']) {
      for (const key of ['Enter', 'Tab', 'Escape', 'Delete', 'ArrowUp']) {
        assert.equal(keyAction(keyEvent(key, '', extra), composing, mode, true), null,
          `${name}: ${mode} ${key}`);
      }
    }
  }
});

test('Ctrl+Q quits, on any layout, and never while an input method owns the key', () => {
  // [key, code, modifiers, extra, expected]
  const quitCases = [
    ['q', 'KeyQ', 'c', {}, true],
    ['Q', 'KeyQ', 'c', {}, true],
    ['й', 'KeyQ', 'c', {}, true],
    ['q', 'KeyA', 'c', {}, true],
    ['a', 'KeyQ', 'c', {}, false],
    ['q', 'KeyQ', '', {}, false],
    ['q', 'KeyQ', 'cs', {}, false],
    ['q', 'KeyQ', 'ca', {}, false],
    ['q', 'KeyQ', 'cm', {}, false],
    ['q', 'KeyQ', 'c', { isComposing: true }, false],
    ['q', 'KeyQ', 'c', { keyCode: 229 }, false],
  ];
  for (const [key, code, mods, extra, expected] of quitCases) {
    assert.equal(isQuitKey({ ...keyEvent(key, mods, extra), code }), expected, `${mods}+${key} (${code}) ${JSON.stringify(extra)}`);
  }
});

// The key map's cases, shared by the Chromium and the WebKitGTK runs.
// Start: A [A1, A2], B.

export const BASE = [['A', [['A1'], ['A2']]], ['B']];

// [name, row clicked first, keys, rows afterwards, notice afterwards]
// Keys are Playwright key names ("Shift+Tab"), or {type: text}.
export const KEY_CASES = [
  ['ArrowDown selects the next row', 'A', ['ArrowDown'], ['A', '-A1*', '-A2', 'B'], ''],
  ['ArrowUp on the first row stays', 'A', ['ArrowUp'], ['A*', '-A1', '-A2', 'B'], ''],
  ['ArrowDown on the last row stays', 'B', ['ArrowDown'], ['A', '-A1', '-A2', 'B*'], ''],
  ['ArrowUp walks display order', 'B', ['ArrowUp', 'ArrowUp'], ['A', '-A1*', '-A2', 'B'], ''],
  ['Tab indents under the previous sibling', 'A2', ['Tab'], ['A', '-A1', '--A2*', 'B'], ''],
  ['Tab on a first child does nothing, silently', 'A1', ['Tab'], ['A', '-A1*', '-A2', 'B'], ''],
  ['Shift+Tab outdents after the parent', 'A1', ['Shift+Tab'], ['A', '-A2', 'A1*', 'B'], ''],
  ['Shift+Tab on the top level does nothing', 'B', ['Shift+Tab'], ['A', '-A1', '-A2', 'B*'], ''],
  ['Alt+Shift+ArrowUp moves to the nearest deeper slot', 'B', ['Alt+Shift+ArrowUp'], ['A', '-A1', '-A2', '--B*'], ''],
  ['Alt+Shift+ArrowDown past the end does nothing', 'B', ['Alt+Shift+ArrowDown'], ['A', '-A1', '-A2', 'B*'], ''],
  ['Enter adds the next sibling after the branch and edits it', 'A', ['Enter'], ['A', '-A1', '-A2', '*✎', 'B'], ''],
  ['F2 edits the selected item', 'A1', ['F2'], ['A', '-A1*✎', '-A2', 'B'], ''],
  ['Delete removes a leaf and selects the row before it', 'B', ['Delete'], ['A', '-A1', '-A2*'], ''],
  ['Delete on an item with children is refused with a message', 'A', ['Delete'],
    ['A*', '-A1', '-A2', 'B'], '子のある項目は削除できません。先に子を移動してください。'],
  ['Backspace on an item with text does nothing', 'B', ['Backspace'], ['A', '-A1', '-A2', 'B*'], ''],
  ['Backspace on an empty item deletes it', 'A', ['Enter', 'Escape', 'Backspace'], ['A', '-A1', '-A2*', 'B'], ''],
  ['Ctrl+Z undoes a structural change', 'A2', ['Tab', 'Control+z'], ['A', '-A1', '-A2*', 'B'], ''],
  ['Ctrl+Z with an empty history does nothing', 'B', ['Control+z'], ['A', '-A1', '-A2', 'B*'], ''],
  ['Ctrl+Shift+Z redoes what Ctrl+Z undid', 'A2', ['Tab', 'Control+z', 'Control+Shift+z'], ['A', '-A1', '--A2*', 'B'], ''],
  ['Ctrl+Y redoes as well, and only what was undone', 'A2', ['Tab', 'Control+z', 'Control+y', 'Control+y'], ['A', '-A1', '--A2*', 'B'], ''],
  ['Escape in selection mode does nothing', 'B', ['Escape'], ['A', '-A1', '-A2', 'B*'], ''],
  ['modified keys do nothing in selection mode', 'B', ['Shift+Enter', 'Control+Delete', 'Shift+F2'], ['A', '-A1', '-A2', 'B*'], ''],
  // Edit mode
  ['typing then Escape finishes and keeps the text', 'A1', ['F2', { type: 'x' }, 'Escape'], ['A', '-A1x*', '-A2', 'B'], ''],
  ['typing then Escape is one undo step', 'A1', ['F2', { type: 'xyz' }, 'Escape', 'Control+z'], ['A', '-A1*', '-A2', 'B'], ''],
  ['Enter while editing adds the next sibling and edits it', 'A1', ['F2', { type: 'z' }, 'Enter'], ['A', '-A1z', '-*✎', '-A2', 'B'], ''],
  ['Shift+Enter while editing adds as well', 'A1', ['F2', 'Shift+Enter'], ['A', '-A1', '-*✎', '-A2', 'B'], ''],
  ['Enter while editing: the finished text is its own undo step', 'A1',
    ['F2', { type: 'z' }, 'Enter', 'Escape', 'Control+z'], ['A', '-A1z*', '-A2', 'B'], ''],
  ['... and a second undo restores the text', 'A1',
    ['F2', { type: 'z' }, 'Enter', 'Escape', 'Control+z', 'Control+z'], ['A', '-A1*', '-A2', 'B'], ''],
  ['Tab while editing indents and keeps editing', 'A2', ['F2', { type: 'y' }, 'Tab'], ['A', '-A1', '--A2y*✎', 'B'], ''],
  ['typing then Tab: the first undo removes the indent, keeps the text', 'A2',
    ['F2', { type: 'y' }, 'Tab', 'Escape', 'Control+z'], ['A', '-A1', '-A2y*', 'B'], ''],
  ['typing then Tab: the second undo restores the text', 'A2',
    ['F2', { type: 'y' }, 'Tab', 'Escape', 'Control+z', 'Control+z'], ['A', '-A1', '-A2*', 'B'], ''],
  ['Shift+Tab while editing outdents and keeps editing', 'A2', ['F2', 'Shift+Tab'], ['A', '-A1', 'A2*✎', 'B'], ''],
  ['arrows and Delete while editing stay in the editor', 'A1', ['F2', 'ArrowUp', 'ArrowDown', 'Delete', 'Backspace'], ['A', '-A*✎', '-A2', 'B'], ''],
  ['Ctrl+Z while editing is the editor\'s own undo', 'A2', ['F2', 'Tab', 'Control+z'], ['A', '-A1', '--A2*✎', 'B'], ''],
  ['Alt+Shift+ArrowUp while editing does nothing', 'B', ['F2', 'Alt+Shift+ArrowUp'], ['A', '-A1', '-A2', 'B*✎'], ''],
  ['F2 again while editing does nothing', 'B', ['F2', 'F2', { type: '!' }], ['A', '-A1', '-A2', 'B!*✎'], ''],
];

// The outline's key map: which action a key-down asks for, as a pure function
// of the event's key and modifiers and of the view's state.

/** True while an input method owns the keystroke: the view's own flag, the
 *  event's composition state, or key code 229 (which WebKit sends for keys an
 *  input method processes, even for the Enter that arrives after compositionend). */
function imeOwns(event, composing) {
  return composing || event.isComposing === true || event.keyCode === 229;
}

/** The key's name. WebKitGTK reports Shift+Tab (the ISO_Left_Tab keysym) as
 *  "Unidentified" with the code "Tab". */
function keyName(event) {
  return event.key === 'Unidentified' && event.code === 'Tab' ? 'Tab' : event.key;
}

function editAction(event, key) {
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  switch (key) {
    case 'Enter': return 'add';
    case 'Tab': return event.shiftKey ? 'outdent' : 'indent';
    case 'Escape': return 'finish';
    default: return null;
  }
}

function selectionAction(event, key, selectedTextEmpty) {
  const { ctrlKey: ctrl, metaKey: meta, altKey: alt, shiftKey: shift } = event;
  if (ctrl && !meta && !alt && key.toLowerCase() === 'z') return shift ? 'redo' : 'undo';
  if (ctrl && !meta && !alt && !shift && key.toLowerCase() === 'y') return 'redo';
  if (alt && shift && !ctrl && !meta) {
    if (key === 'ArrowUp') return 'up';
    if (key === 'ArrowDown') return 'down';
    return null;
  }
  if (key === 'Tab' && !ctrl && !meta && !alt) return shift ? 'outdent' : 'indent';
  if (ctrl || meta || alt || shift) return null;
  switch (key) {
    case 'ArrowUp': return 'previous';
    case 'ArrowDown': return 'next';
    case 'F2': return 'edit';
    case 'Enter': return 'add';
    case 'Delete': return 'delete';
    case 'Backspace': return selectedTextEmpty ? 'delete' : null;
    default: return null;
  }
}

/**
 * @param {{key: string, code?: string, ctrlKey?: boolean, metaKey?: boolean, altKey?: boolean,
 *          shiftKey?: boolean, isComposing?: boolean, keyCode?: number}} event
 * @param {boolean} composing the view's composing flag
 * @param {'edit'|'selection'} mode
 * @param {boolean} selectedTextEmpty a selected item exists and its text is empty
 * @returns {string|null} the action name, or null to leave the key alone
 */
export function keyAction(event, composing, mode, selectedTextEmpty) {
  if (imeOwns(event, composing)) return null;
  const key = keyName(event);
  return mode === 'edit' ? editAction(event, key) : selectionAction(event, key, selectedTextEmpty);
}

/**
 * Whether a key-down is Ctrl+Q, the desktop's key for quitting, in either
 * mode. On a layout without Latin letters the key's place (KeyQ) counts.
 * @param {{key: string, code?: string, ctrlKey?: boolean, metaKey?: boolean, altKey?: boolean,
 *          shiftKey?: boolean, isComposing?: boolean, keyCode?: number}} event
 */
export function isQuitKey(event) {
  if (imeOwns(event, false)) return false;
  if (!event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
  const key = event.key ?? '';
  return key.toLowerCase() === 'q' || (!/^[a-z]$/i.test(key) && event.code === 'KeyQ');
}

// Items given on the command line: `kelo --add TEXT` (a new last top-level item) and
// `kelo --new-item` (an empty one, opened in the editor), from this start or a later
// launch. The host keeps them until the page takes them (take_added_items) and says
// "added-items" when more arrive. The page takes them only when it can put them in at
// once, so none waits in the page where a close or a reload would drop it; they go in
// through the editor's own commands, so they are undone and saved as typed ones are.
import { invoke, listen as listenToHost } from '../bridge.js';
import { addAfter, asEditorValue, beginEdit, finishEdit, select, typeText } from '../editing/outline-state.js';
import { errorText, hostCall } from './error-text.js';

export const ADDED_ITEMS_EVENT = 'added-items';
export const TAKE_FAILED = 'コマンドラインから追加された項目を受け取れません: ';
// How soon to look again while the outline takes no edit (an input method composing,
// the page starting or closing).
const RETRY_MS = 300;

/**
 * `state` with `text` added as the last top-level item, as if typed into a new item
 * there: the selection, and an edit in progress with its caret, stay where they were.
 */
export function appendItem(state, text) {
  const { selectedId, editingId } = state;
  const added = addAfter(finishEdit(state), null);
  const typed = finishEdit(typeText(added, added.editingId, asEditorValue(text)));
  return editingId === null ? select(typed, selectedId) : beginEdit(typed, editingId);
}

/** `state` with an empty item added at the end of the top level and open in the editor. */
export function openNewItem(state) {
  return addAfter(state, null);
}

/**
 * Takes the items from the host now and whenever it says more arrived. Never rejects:
 * a failure is a notice.
 * @param {{ready: () => boolean,
 *          run: (command: (state: object) => object, focus: boolean) => void,
 *          save: () => void,
 *          notify: (text: string) => void,
 *          listen?: (event: string, handler: () => void) => Promise<unknown>,
 *          take?: () => Promise<{texts: string[], newItem: boolean}>,
 *          timers?: {setTimeout: Function}}} page
 *  `ready` tells whether the outline takes an edit now, `run` runs an editor command
 *  (OutlineView.run), `save` writes the outline at once; `listen` and `take` are the
 *  host's unless a test gives its own.
 */
export async function receiveAddedItems({
  ready, run, save, notify,
  listen = (event, handler) => hostCall(listenToHost(event, handler)),
  take = () => hostCall(invoke('take_added_items')),
  timers = globalThis,
}) {
  let taking = false;
  let again = false;
  let retry = null;
  const look = async () => {
    if (taking) {
      again = true;
      return;
    }
    if (!ready()) {
      retry ??= timers.setTimeout(() => {
        retry = null;
        look();
      }, RETRY_MS);
      return;
    }
    taking = true;
    try {
      const { texts = [], newItem = false } = (await take()) ?? {};
      for (const text of texts) run((state) => appendItem(state, text), false);
      // Captured text is kept at once, not 800 ms later.
      if (texts.length > 0) save();
      if (newItem) run(openNewItem, true);
    } catch (error) {
      notify(TAKE_FAILED + errorText(error));
    } finally {
      taking = false;
    }
    if (again) {
      again = false;
      look();
    }
  };
  try {
    await listen(ADDED_ITEMS_EVENT, look);
  } catch (error) {
    notify(TAKE_FAILED + errorText(error));
  }
  await look();
}

// The page's life: start-up with the outline kept inert until the window's close
// request is ours, the notice line's callbacks, saving on blur and hiding, and
// the close sequence that saves everything before the window goes.
import { invoke, currentWindow } from '../bridge.js';
import { OutlineStore } from '../outline/store.js';
import { AutosaveScheduler } from '../outline/autosave.js';
import { OutlineView } from '../view/outline-view.js';
import { startWindowControls } from '../controls/window-controls.js';
import { errorText, hostCall } from './error-text.js';
import { otherVersionNotice, watchOtherWriters } from './other-writer.js';
import { receiveAddedItems } from './added-items.js';
import { acceptDocument, fileSizeNotice } from '../outline/document.js';
import { isQuitKey } from '../editing/key-action.js';

const SAVE_FAILED = '保存できません。閉じずに再試行してください: ';
const LOAD_FAILED = '読み込めません。ファイルは変更していません: ';
const CLOSE_FAILED = '終了できません: ';
// The host reloads the page with this fragment after its web process ended.
const PAGE_ENDED_FRAGMENT = '#web-process-ended';
// The autosave writes at the latest 5 s after the first unsaved edit.
const PAGE_RELOADED = '表示処理が異常終了したため、保存済みの内容を読み込み直しました。直前の最大5秒の編集は失われた可能性があります。';
const START_WARNING = '二重起動を防げません。もう一度起動すると、同じアウトラインを別のウィンドウで開きます: ';
const UNSAVED_COPY = '前回の終了時に outline.json へ保存できなかった編集を、別のファイルに残しました: ';

/**
 * State the window controls share with the close sequence.
 * `pendingFixedModeChange` and `pendingResizeWork` are promises that never
 * reject; `endDrag` ends a dock-width drag in progress.
 */
export function createPageState() {
  return {
    closing: false,
    // Closes the window as its close button does (Ctrl+Q, the docked
    // window's own close button). Until the page has taken the window's
    // close request nothing can be unsaved, so the window just goes.
    requestClose: () => hostCall(currentWindow.destroy()).catch(() => {}),
    pendingFixedModeChange: Promise.resolve(),
    pendingResizeWork: Promise.resolve(),
    endDrag: () => {},
  };
}

/**
 * Starts the page. Failures up to the close interception end in the fatal
 * path; the window controls report their own failures.
 * @param {{outline: HTMLElement, add: HTMLButtonElement, retry: HTMLButtonElement,
 *          fixedMode: HTMLButtonElement}} elements
 * @param {import('./notices.js').Notices} notices
 * @param {ReturnType<typeof createPageState>} state
 * @param {{timers?: {setTimeout, clearTimeout}}} options the autosave's clock
 */
export async function startPage(elements, notices, state, { timers } = {}) {
  const { outline, add, retry } = elements;
  let autosave = null;

  document.addEventListener('keydown', (event) => {
    if (!isQuitKey(event)) return;
    event.preventDefault();
    state.requestClose();
  }, true);

  const onSaveStatus = (status, failure) => {
    if (status === 'error') {
      notices.saveError = SAVE_FAILED + errorText(failure);
    } else if (status === 'saved' && notices.saveError !== '') {
      notices.saveError = '';
    } else {
      return;
    }
    retry.hidden = notices.saveError === '';
    notices.show();
  };

  const changed = (document) => {
    add.hidden = document.nodes.length > 0;
    notices.say('');
    autosave.schedule(document);
  };

  const notify = (text) => notices.say(text);

  // A failed flush has already been reported through the save status.
  const flushIfDirty = () => {
    if (autosave.dirty) autosave.flush().catch(() => {});
  };

  const closeSequence = async (request) => {
    request?.preventDefault?.();
    if (state.closing) return;
    state.closing = true;
    state.endDrag();
    add.disabled = true;
    outline.inert = true;
    try {
      await state.pendingFixedModeChange;
      await state.pendingResizeWork;
      await autosave.flush();
      await hostCall(invoke('save_window_state'));
      await hostCall(currentWindow.destroy());
    } catch (error) {
      notify(CLOSE_FAILED + errorText(error));
    } finally {
      state.closing = false;
      add.disabled = false;
      outline.inert = false;
    }
  };

  try {
    const store = new OutlineStore({
      read: () => hostCall(invoke('load_outline')),
      write: async (contents) => {
        // The host may have set aside a version another program wrote meanwhile.
        const kept = otherVersionNotice(await hostCall(invoke('save_outline', { contents })));
        notices.sizeWarning = fileSizeNotice(contents);
        if (kept) notify(kept);
        else notices.show();
      },
    });
    const loaded = await store.load();
    autosave = new AutosaveScheduler(store, onSaveStatus, { timers });
    const view = new OutlineView(outline, loaded, changed, notify);
    // No edit may happen before closing the window is guaranteed to save it.
    outline.inert = true;
    add.hidden = loaded.nodes.length > 0;
    add.addEventListener('click', () => view.addRoot());
    retry.addEventListener('click', () => { autosave.flush().catch(() => {}); });
    await hostCall(currentWindow.onCloseRequested(closeSequence));
    state.requestClose = () => closeSequence();
    window.addEventListener('blur', flushIfDirty);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') flushIfDirty();
    });
    watchOtherWriters({
      changed: () => hostCall(invoke('outline_changed_on_disk')),
      // Read as a version the page may still decline: the host takes it only on accept.
      load: async () => {
        const text = await hostCall(invoke('load_outline', { pending: true }));
        return text === null ? null : acceptDocument(JSON.parse(text));
      },
      busy: () => state.closing || autosave.dirty || view.busy,
      document: () => view.state.doc,
      apply: (loadedAgain) => {
        view.showLoadedAgain(loadedAgain, outline.contains(document.activeElement));
        add.hidden = loadedAgain.nodes.length > 0;
      },
      accept: () => hostCall(invoke('accept_loaded_outline')),
      report: notify,
    });
    add.disabled = false;
    outline.inert = false;
    autosave.schedule(loaded);
    // Edits the last exit could not save to outline.json, kept in a file of their own.
    hostCall(invoke('unsaved_copy')).then((copy) => { if (copy?.path) notify(UNSAVED_COPY + copy.path); }, () => {});
    // What start-up could not do, said where the user looks.
    hostCall(invoke('start_warnings')).then((warnings) => {
      for (const warning of warnings ?? []) notify(START_WARNING + warning);
    }, () => {});
    // Items given on the command line (kelo --add, kelo --new-item).
    const ready = () => !outline.inert && !view.composing;
    receiveAddedItems({ ready, run: (command, focus) => view.run(command, focus), save: flushIfDirty, notify });
    if (globalThis.location?.hash === PAGE_ENDED_FRAGMENT) notify(PAGE_RELOADED);
  } catch (error) {
    add.disabled = true;
    notify(LOAD_FAILED + errorText(error));
    return;
  }

  await startWindowControls({ ...elements, notices, state });
}

// The window controls (start step 9): the fixed-mode button cycling dock →
// pin → free, and the dock's width handle. They never hold up the outline:
// their failures go to the notice line's settings slot.
import { invoke, listen, currentWindow } from '../bridge.js';
import { errorText, hostCall } from '../frame/error-text.js';
import { currentFixedMode, nextFixedMode, renderFixedModeButton, unavailableModeNotice } from './fixed-mode.js';
import { createDockResize } from './dock-resize.js';

const LOAD_FAILED = 'ウィンドウ設定を読み込めません: ';
const DOCK_LOAD_FAILED = 'Dock設定を読み込めません: ';
const DOCK_RESTORE_FAILED = 'Dockを復元できません: ';
const DOCK_CHANGE_FAILED = 'Dock設定を変更できません: ';
const MODE_FAILED = '固定モードを変更できません: ';

/**
 * @param {{fixedMode: HTMLButtonElement, notices: import('../frame/notices.js').Notices,
 *          state: ReturnType<typeof import('../frame/page-shell.js').createPageState>}} context
 */
export async function startWindowControls({ fixedMode: button, close, notices, state }) {
  let deviceSettings;
  // Until the host's word the dock is not offered; the pinned mode is, as the
  // window shell's own operation.
  let dockStatus = { supported: false, pinSupported: true, enabled: false, savedEnabled: false, error: null };
  let busy = false;
  // The button takes clicks once the start has finished, never after it failed.
  let started = false;
  let resize = null;

  const loadFailed = (error) => {
    notices.settingsError = LOAD_FAILED + errorText(error);
    notices.show();
  };

  const render = () => {
    renderFixedModeButton(button, currentFixedMode(dockStatus, deviceSettings), dockStatus.supported, dockStatus.pinSupported);
    button.disabled = !started || busy || state.closing;
    resize.handle.hidden = !dockStatus.enabled;
    // Docked on X11 the window is a panel without a title bar, and some
    // window managers ignore a close request for it: the page offers its own.
    close.hidden = !dockStatus.enabled;
  };

  try {
    deviceSettings = await hostCall(invoke('load_settings'));
  } catch (error) {
    loadFailed(error);
    return;
  }

  resize = createDockResize({
    canStart: () => dockStatus.enabled && !busy && !state.closing,
    report: (text) => {
      notices.settingsError = text;
      notices.show();
    },
    onRun: (work) => { state.pendingResizeWork = work; },
  });
  state.endDrag = resize.endDrag;

  try {
    await hostCall(listen('dock-state', ({ payload }) => {
      dockStatus = payload;
      notices.settingsError = payload.error ? DOCK_RESTORE_FAILED + payload.error : '';
      render();
      notices.show();
    }));
  } catch (error) {
    loadFailed(error);
    return;
  }

  try {
    dockStatus = await hostCall(invoke('dock_status'));
  } catch (error) {
    notices.settingsError = DOCK_LOAD_FAILED + errorText(error);
  }
  if (dockStatus.error) {
    notices.settingsError = DOCK_RESTORE_FAILED + dockStatus.error;
  } else if (!notices.settingsError) {
    // A mode saved on a desktop that could give it, which this one cannot:
    // shown free (or pinned) and said so; the files keep the choice.
    notices.settingsError = unavailableModeNotice(dockStatus, deviceSettings);
  }
  // Docked, the host keeps the window out of the band above; otherwise the
  // window is on top exactly when pinned here.
  if (!dockStatus.enabled) {
    try {
      await hostCall(currentWindow.setAlwaysOnTop(currentFixedMode(dockStatus, deviceSettings) === 'pin'));
    } catch (error) {
      loadFailed(error);
      return;
    }
  }
  started = true;
  render();
  notices.show();

  // Switches to the next mode. Leaving the dock, the host re-applies the saved
  // alwaysOnTop itself, so the new settings are saved before set_dock(false).
  async function changeMode() {
    busy = true;
    render();
    try {
      resize.endDrag();
      await state.pendingResizeWork;
      const previous = deviceSettings;
      const next = nextFixedMode(currentFixedMode(dockStatus, deviceSettings), dockStatus.supported, dockStatus.pinSupported);
      if (next === 'dock') {
        dockStatus = await hostCall(invoke('set_dock', { enabled: true }));
      } else {
        const updated = { ...deviceSettings, alwaysOnTop: next === 'pin' };
        await hostCall(invoke('save_settings', { settings: updated }));
        try {
          if (dockStatus.enabled) {
            dockStatus = await hostCall(invoke('set_dock', { enabled: false }));
          } else {
            await hostCall(currentWindow.setAlwaysOnTop(updated.alwaysOnTop));
          }
        } catch (failure) {
          await hostCall(invoke('save_settings', { settings: previous }));
          if (!dockStatus.enabled) await hostCall(currentWindow.setAlwaysOnTop(previous.alwaysOnTop));
          throw failure;
        }
        deviceSettings = updated;
      }
      notices.settingsError = dockStatus.error ? DOCK_CHANGE_FAILED + dockStatus.error : '';
    } catch (error) {
      notices.settingsError = MODE_FAILED + errorText(error);
    } finally {
      busy = false;
      render();
      notices.show();
    }
  }

  close.addEventListener('click', () => state.requestClose());

  button.addEventListener('click', () => {
    if (state.closing || busy) return;
    state.pendingFixedModeChange = changeMode();
  });
}

// The dock's width handle: a 5 px strip at the page's right edge, shown only
// while docked. The page's right edge follows the pointer at the distance it
// had when the drag began; widths go to the host in device pixels, at most one
// `resize_dock` call in flight and one coalesced request waiting behind it.
import { invoke } from '../bridge.js';
import { errorText, hostCall } from '../frame/error-text.js';

const RESIZE_FAILED = 'Dock幅を保存・変更できません: ';

/**
 * Creates the handle as the body's last child.
 * @param {object} options
 * @param {() => boolean} options.canStart a drag may begin (docked, no mode change, not closing)
 * @param {(text: string) => void} options.report sets the settings slot and refreshes the notice
 * @param {(work: Promise<void>) => void} options.onRun receives each run of calls (never rejects)
 */
export function createDockResize({ canStart, report, onRun }) {
  const handle = document.createElement('div');
  handle.id = 'dock-resize';
  handle.hidden = true;
  handle.setAttribute('aria-hidden', 'true');
  document.body.append(handle);

  let activePointer = null;
  let grabOffset = 0;
  let lastWidth = 0;
  let queued = null;
  let runActive = false;

  const widthAt = (clientX) => Math.max(1, Math.round((clientX + grabOffset) * window.devicePixelRatio));

  async function run() {
    try {
      while (queued) {
        const next = queued;
        queued = null;
        await hostCall(invoke('resize_dock', next));
      }
      report('');
    } catch (error) {
      queued = null;
      report(RESIZE_FAILED + errorText(error));
    } finally {
      runActive = false;
    }
  }

  function request(width, finished) {
    queued = { width, finished };
    if (runActive) return;
    runActive = true;
    onRun(run());
  }

  /** Ends a drag in progress, sending its last width as final; otherwise does nothing. */
  function endDrag() {
    if (activePointer === null) return;
    const pointer = activePointer;
    activePointer = null;
    request(lastWidth, true);
    if (handle.hasPointerCapture(pointer)) handle.releasePointerCapture(pointer);
  }

  handle.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || activePointer !== null || runActive || !canStart()) return;
    event.preventDefault();
    activePointer = event.pointerId;
    grabOffset = window.innerWidth - event.clientX;
    lastWidth = Math.round(window.innerWidth * window.devicePixelRatio);
    handle.setPointerCapture(event.pointerId);
  });
  handle.addEventListener('pointermove', (event) => {
    if (event.pointerId !== activePointer) return;
    lastWidth = widthAt(event.clientX);
    request(lastWidth, false);
  });
  handle.addEventListener('pointerup', (event) => {
    if (event.pointerId !== activePointer) return;
    lastWidth = widthAt(event.clientX);
    activePointer = null;
    request(lastWidth, true);
    if (handle.hasPointerCapture(event.pointerId)) handle.releasePointerCapture(event.pointerId);
  });
  handle.addEventListener('lostpointercapture', endDrag);
  handle.addEventListener('pointercancel', endDrag);
  window.addEventListener('blur', endDrag);

  return { handle, endDrag };
}

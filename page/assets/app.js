// The page put together: the notice line, theme and help first, then the
// start sequence. `timers` drive the autosave; the platform's by default.
import { Notices } from './frame/notices.js';
import { createPageState, startPage } from './frame/page-shell.js';
import { setupTheme } from './theme.js';
import { setupHelp } from './help.js';
import { trackInputModality } from './input-modality.js';

export function startApp({ timers } = {}) {
  const elements = {
    outline: document.getElementById('outline'),
    add: document.getElementById('add'),
    retry: document.getElementById('retry'),
    fixedMode: document.getElementById('fixed-mode'),
    close: document.getElementById('close'),
  };
  const notices = new Notices(document.getElementById('notice'));

  setupTheme(document.getElementById('theme'), (text) => {
    notices.settingsError = text;
    notices.show();
  });
  setupHelp(document.getElementById('help'), document.getElementById('help-panel'));
  trackInputModality();
  return startPage(elements, notices, createPageState(), { timers });
}

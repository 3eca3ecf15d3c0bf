// The light/dark theme, remembered in local storage under the key that
// theme-early.js names (it runs first, before the page's modules).
import { errorText } from './frame/error-text.js';

const THEME_KEY = globalThis.keloThemeKey;

function readStoredDark() {
  try {
    return window.localStorage.getItem(THEME_KEY) === 'dark';
  } catch {
    return false;
  }
}

function applyTheme(button, dark) {
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
  // The button names the theme it switches to.
  button.textContent = dark ? 'Light' : 'Dark';
  button.setAttribute('aria-label', dark ? 'Light themeに切り替え' : 'Dark themeに切り替え');
}

/**
 * @param {HTMLButtonElement} button #theme
 * @param {(text: string) => void} reportError fills the settings slot of the notice line
 */
export function setupTheme(button, reportError) {
  applyTheme(button, readStoredDark());
  button.addEventListener('click', () => {
    const dark = document.documentElement.dataset.theme !== 'dark';
    try {
      window.localStorage.setItem(THEME_KEY, dark ? 'dark' : 'light');
    } catch (error) {
      reportError(`テーマを保存できません: ${errorText(error)}`);
      return;
    }
    applyTheme(button, dark);
  });
}

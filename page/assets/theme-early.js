// Runs before the body is parsed, so that the first frame already has the
// stored theme (a module script would run after the first paint, and a dark
// user would see a light flash). theme.js takes over once the page runs.
//
// The theme's local-storage key is named here alone: a classic script exports
// nothing, so theme.js reads it from the global this script sets.
globalThis.keloThemeKey = 'brimmel.theme';
try {
  document.documentElement.dataset.theme = window.localStorage.getItem(globalThis.keloThemeKey) === 'dark' ? 'dark' : 'light';
} catch {
  document.documentElement.dataset.theme = 'light';
}

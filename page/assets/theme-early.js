// Runs before the body is parsed, so that the first frame already has the
// stored theme (a module script would run after the first paint, and a dark
// user would see a light flash). theme.js takes over once the page runs.
try {
  document.documentElement.dataset.theme = window.localStorage.getItem('brimmel.theme') === 'dark' ? 'dark' : 'light';
} catch {
  document.documentElement.dataset.theme = 'light';
}

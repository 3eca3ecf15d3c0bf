// Whether the user last used the keyboard or a pointer, on the root element's
// data-input. WebKitGTK does not match :focus-visible when a key handler moves
// focus from script (ArrowDown, Escape), so the style sheet shows focus rings
// from this instead.

export function trackInputModality(root = document.documentElement) {
  const set = (value) => {
    if (root.dataset.input !== value) root.dataset.input = value;
  };
  document.addEventListener('keydown', () => set('keyboard'), true);
  document.addEventListener('pointerdown', () => set('pointer'), true);
}

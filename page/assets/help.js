// The key help panel under the header's "?" button.

/**
 * @param {HTMLButtonElement} button #help
 * @param {HTMLElement} panel #help-panel
 */
export function setupHelp(button, panel) {
  const setOpen = (open) => {
    panel.hidden = !open;
    button.setAttribute('aria-expanded', open ? 'true' : 'false');
  };
  button.addEventListener('click', () => setOpen(panel.hidden));
  document.addEventListener('pointerdown', (event) => {
    const target = event.target;
    if (!panel.hidden && !(target instanceof Node && (panel.contains(target) || button.contains(target)))) {
      setOpen(false);
    }
  });
  button.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    setOpen(false);
  });
}

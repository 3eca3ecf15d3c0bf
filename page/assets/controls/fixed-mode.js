// The fixed-mode button: which mode comes next and how the button shows it.
// The button always shows what a click will do.

export const FIXED_MODE_LABELS = Object.freeze({
  dock: '左端に固定',
  pin: '手前に固定',
  none: '固定なし',
});

const SVG_NS = 'http://www.w3.org/2000/svg';

// Shapes of each mode's icon, drawn on a 24 × 24 grid.
const ICONS = {
  dock: [
    ['rect', { x: '3', y: '4', width: '18', height: '16', rx: '2' }],
    ['path', { d: 'M8 4v16M3 4h5v16H3z' }],
  ],
  pin: [['path', { d: 'm9 3 6 0-1 6 4 4v2H6v-2l4-4-1-6ZM12 15v6' }]],
  none: [['path', { d: 'M8 4H5a1 1 0 0 0-1 1v3m12-4h3a1 1 0 0 1 1 1v3M4 16v3a1 1 0 0 0 1 1h3m12-4v3a1 1 0 0 1-1 1h-3' }]],
};

const CYCLE = ['none', 'dock', 'pin'];

/**
 * The mode a click selects: none → dock → pin → none, passing over the modes
 * this desktop cannot give. `mode` itself when only it can be given.
 */
export function nextFixedMode(mode, dockSupported = true, pinSupported = true) {
  const offered = { none: true, dock: dockSupported, pin: pinSupported };
  const from = CYCLE.indexOf(mode);
  for (let step = 1; step < CYCLE.length; step += 1) {
    const next = CYCLE[(from + step) % CYCLE.length];
    if (offered[next]) return next;
  }
  return mode;
}

/** The current mode is derived from the host's word, never stored: a saved pin the desktop cannot give is free. */
export function currentFixedMode(dockStatus, deviceSettings) {
  if (dockStatus.enabled) return 'dock';
  return deviceSettings.alwaysOnTop && dockStatus.pinSupported ? 'pin' : 'none';
}

/** The mode the user chose, as the files keep it, whether or not this desktop can give it. */
export function savedFixedMode(dockStatus, deviceSettings) {
  if (dockStatus.savedEnabled) return 'dock';
  return deviceSettings.alwaysOnTop ? 'pin' : 'none';
}

/** The notice for a saved mode this desktop cannot give; empty when it gives it. */
export function unavailableModeNotice(dockStatus, deviceSettings) {
  const saved = savedFixedMode(dockStatus, deviceSettings);
  const given = { none: true, dock: dockStatus.supported, pin: dockStatus.pinSupported }[saved];
  if (given) return '';
  const shown = currentFixedMode(dockStatus, deviceSettings);
  return `「${FIXED_MODE_LABELS[saved]}」はこのデスクトップでは使えないため、「${FIXED_MODE_LABELS[shown]}」で表示しています`;
}

/**
 * Writes the button's attributes and icon for the mode the next click selects;
 * the button is hidden when no other mode can be given.
 */
export function renderFixedModeButton(button, mode, dockSupported = true, pinSupported = true) {
  const next = nextFixedMode(mode, dockSupported, pinSupported);
  button.hidden = next === mode;
  button.dataset.mode = mode;
  button.dataset.action = next;
  button.title = next === 'none' ? '固定を解除' : FIXED_MODE_LABELS[next];
  button.setAttribute('aria-label', `${FIXED_MODE_LABELS[next]}へ切り替え（現在: ${FIXED_MODE_LABELS[mode]}）`);

  const svg = button.ownerDocument.createElementNS(SVG_NS, 'svg');
  const attributes = {
    viewBox: '0 0 24 24',
    fill: 'none',
    stroke: 'currentColor',
    'stroke-width': '1.5',
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    'aria-hidden': 'true',
  };
  for (const [name, value] of Object.entries(attributes)) svg.setAttribute(name, value);
  // The icon is the next mode's, and says so.
  svg.dataset.icon = next;
  for (const [tag, shapeAttributes] of ICONS[next]) {
    const shape = button.ownerDocument.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(shapeAttributes)) shape.setAttribute(name, value);
    svg.append(shape);
  }
  button.replaceChildren(svg);
}

// Reading what the user sees: pixels of a window's screenshot. The page's
// palettes are known colours, so rows, themes and error text can be found
// without any hook into the page.
import { execFileSync } from 'node:child_process';

/** Captures one window into raw RGB and returns a pixel reader. */
export function captureWindow(desktop, windowId) {
  const info = desktop.x('xwininfo', ['-id', windowId]);
  const width = Number(info.match(/Width:\s+(\d+)/)[1]);
  const height = Number(info.match(/Height:\s+(\d+)/)[1]);
  const raw = execFileSync('import', ['-window', windowId, '-depth', '8', 'rgb:-'], {
    env: desktop.env,
    maxBuffer: 64 * 1024 * 1024,
  });
  return {
    width,
    height,
    at(x, y) {
      const offset = (y * width + x) * 3;
      return [raw[offset], raw[offset + 1], raw[offset + 2]];
    },
  };
}

export function hex(color) {
  const value = Number.parseInt(color.replace('#', ''), 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

export function near(a, b, tolerance = 6) {
  return a.every((channel, i) => Math.abs(channel - b[i]) <= tolerance);
}

/** Vertical bands (y ranges) in column x whose pixels have the given colour. */
export function bandsOf(image, x, color, minHeight = 4) {
  const bands = [];
  let start = -1;
  for (let y = 0; y <= image.height; y += 1) {
    const hit = y < image.height && near(image.at(x, y), color);
    if (hit && start < 0) start = y;
    if (!hit && start >= 0) {
      if (y - start >= minHeight) bands.push({ top: start, bottom: y - 1 });
      start = -1;
    }
  }
  return bands;
}

/** How many pixels in a rectangle are close to the colour (anti-aliased text counts where it is solid). */
export function countColor(image, rect, color, tolerance = 24) {
  let count = 0;
  for (let y = rect.top; y < Math.min(rect.bottom, image.height); y += 1) {
    for (let x = rect.left; x < Math.min(rect.right, image.width); x += 1) {
      if (near(image.at(x, y), color, tolerance)) count += 1;
    }
  }
  return count;
}

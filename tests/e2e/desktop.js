// A real desktop for end-to-end tests: Xvfb, openbox and the real KELO
// binary, driven with real X input events through xdotool. Every wait is for
// a condition, bounded, and fails with a message that says what was awaited.
import { test } from 'node:test';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { assignments, holdDesktop } from '../support-js/desktop-hold.js';
import { waitFor } from '../support-js/wait.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const projectRoot = path.resolve(here, '../..');
export const keloBinary = process.env.KELO_BINARY ?? path.join(projectRoot, 'build/src/app/kelo');

/**
 * Starts a virtual desktop with openbox through scripts/desktop-hold.sh, the
 * same launcher every other stage uses; returns the display with helpers for
 * input and screenshots. The holder stops the desktop when its input closes,
 * so a test process that dies leaves nothing running.
 */
export async function startDesktop({ width = 1280, height = 1024 } = {}) {
  const { vars, stop: stopHolder } = await holdDesktop({ wm: 'openbox', size: `${width}x${height}` });
  const env = { ...process.env, ...vars };
  const display = env.DISPLAY;

  const x = (command, args) => execFileSync(command, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();

  return {
    display,
    env,
    x,
    /** Real key presses, e.g. key('ctrl+z'), key('Return'). */
    key: (...keys) => x('xdotool', ['key', '--delay', '40', ...keys]),
    /** Types text as real key presses; call `addToKeymap` first for characters outside the keymap. */
    type: (text) => x('xdotool', ['type', '--delay', '40', text]),
    /**
     * Puts every character of `text` that the keymap lacks onto a spare key
     * (two per key, the second with Shift), like a keyboard layout of its own.
     * Without it xdotool remaps one scratch key per character while typing,
     * and a client that has not yet seen the new mapping gets a wrong or no
     * character. Call before starting KELO.
     */
    addToKeymap(text) {
      const keymap = x('xmodmap', ['-pke']);
      const mapped = new Set(keymap.split(/\s+/));
      const spare = keymap.split('\n').map((line) => line.trim().split(/\s+/))
        .filter((fields) => fields.length === 3 && Number(fields[1]) > 8).map((fields) => Number(fields[1]));
      const missing = [...new Set(text)].map((c) => `U${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`)
        .filter((keysym) => !mapped.has(keysym));
      const expressions = [];
      for (let i = 0; i < missing.length; i += 2) {
        if (spare.length === 0) throw new Error(`no spare key left for ${missing.slice(i).join(' ')}`);
        expressions.push('-e', `keycode ${spare.shift()} = ${missing.slice(i, i + 2).join(' ')}`);
      }
      if (expressions.length > 0) x('xmodmap', expressions);
    },
    mouseMove: (px, py) => x('xdotool', ['mousemove', String(px), String(py)]),
    mouseDown: () => x('xdotool', ['mousedown', '1']),
    mouseUp: () => x('xdotool', ['mouseup', '1']),
    click: (px, py) => x('xdotool', ['mousemove', String(px), String(py), 'click', '1']),
    screenshot: (file) => x('import', ['-window', 'root', file]),
    stop: stopHolder,
  };
}

/**
 * A private home for one KELO user under a temporary directory, laid out by
 * scripts/home.sh as the shell tests lay theirs out: HOME and the XDG folders.
 */
export function makeHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-e2e-'));
  const dirs = assignments(execFileSync(path.join(projectRoot, 'scripts/home.sh'), [root], { encoding: 'utf8' }));
  return {
    root,
    env: dirs,
    roaming: path.join(dirs.XDG_DATA_HOME, 'app.talvik.kelo'),
    local: path.join(dirs.XDG_STATE_HOME, 'app.talvik.kelo'),
    get outlinePath() { return path.join(this.roaming, 'outline.json'); },
    get windowStatePath() { return path.join(this.local, 'window-state.json'); },
    readOutline() {
      try {
        return JSON.parse(fs.readFileSync(this.outlinePath, 'utf8'));
      } catch {
        return null;
      }
    },
    // WebKit's helper processes may still be closing files in the cache for a moment.
    remove() { fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }); },
  };
}

const running = new Set();

/** Ends every KELO a failed test left running, so the next test sees only its own window. */
export async function killAllKelo() {
  const exits = [];
  for (const child of running) {
    if (child.exitCode === null && child.signalCode === null) {
      exits.push(new Promise((resolve) => child.once('exit', resolve)));
      child.kill('SIGKILL');
    }
  }
  running.clear();
  await Promise.all(exits);
}

/** Starts the real binary on the desktop for the given home; resolves once its window is mapped. */
export async function startKelo(desktop, home) {
  const env = {
    ...desktop.env,
    ...home.env,
    GDK_BACKEND: 'x11',
    LANG: 'C.UTF-8',
  };
  const child = spawn(keloBinary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  running.add(child);
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const windowId = await waitFor('the KELO window to be mapped', () => {
    if (child.exitCode !== null) throw new Error(`kelo exited early with ${child.exitCode}: ${stderr}`);
    try {
      return desktop.x('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid), '--name', '^KELO$']).split('\n')[0];
    } catch {
      return null;
    }
  });
  return {
    child,
    windowId,
    exited,
    get stderr() { return stderr; },
    /** The client area's place on the screen and its size, as the X server has it. */
    geometry() {
      const out = desktop.x('xwininfo', ['-id', windowId]);
      const read = (label) => Number(out.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
      return { x: read('Absolute upper-left X'), y: read('Absolute upper-left Y'), width: read('Width'), height: read('Height') };
    },
    activate() { desktop.x('xdotool', ['windowactivate', '--sync', windowId]); },
    /** Asks the window manager to close the window, as a click on its close button does. */
    requestClose() { desktop.x('wmctrl', ['-i', '-c', windowId]); },
  };
}

/** The outline as the user reads it: "depth:text" for every row in display order. */
export function shape(document) {
  const rows = [];
  const walk = (nodes, depth) => nodes.forEach((node) => {
    rows.push(`${depth}:${node.text}`);
    walk(node.children, depth + 1);
  });
  walk(document?.nodes ?? [], 1);
  return rows;
}

/**
 * Waits until the home's outline.json holds `expected` (a shape); the failure
 * shows both. By default as long as an autosave may take on a loaded machine.
 */
export async function waitForShape(home, expected, what, options = { timeoutMs: 4000 }) {
  await waitFor(`outline.json to hold ${what}`, () => JSON.stringify(shape(home.readOutline())) === JSON.stringify(expected), options)
    .catch((error) => {
      error.message += `\n  on disk: ${JSON.stringify(shape(home.readOutline()))}\n  wanted:  ${JSON.stringify(expected)}`;
      throw error;
    });
}

const evidenceDir = path.join(projectRoot, 'out/e2e');

/**
 * A test that runs `body(home)` in a fresh home and ends every KELO it started;
 * when it fails, it keeps a picture of the screen in out/e2e. `desktop()`
 * gives the suite's desktop; `options` are node:test's (skip, …).
 */
export function journeyTest(desktop) {
  return (name, body, options = {}) => test(name, options, async () => {
    const home = makeHome();
    try {
      await body(home);
    } catch (error) {
      fs.mkdirSync(evidenceDir, { recursive: true });
      const file = path.join(evidenceDir, `${name.slice(0, 40).replace(/[^a-z0-9]+/gi, '-')}.png`);
      try {
        desktop().screenshot(file);
        error.message += `\n  screen at the failure: ${file}`;
      } catch {
        // The screenshot is evidence only; the failure itself is what counts.
      }
      throw error;
    } finally {
      await killAllKelo();
      home.remove();
    }
  });
}

// A small W3C WebDriver client for WebKitGTK's WebKitWebDriver driving
// MiniBrowser on a virtual desktop (Xvfb + openbox from the project's shared
// launcher, scripts/desktop-hold.sh): the product's own engine.
import { before, after } from 'node:test';
import { startServer } from '../harness.js';
import { holdDesktop } from '../../support-js/desktop-hold.js';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import net from 'node:net';

export const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
export const DRIVER = '/usr/bin/WebKitWebDriver';

export function webkitAvailable() {
  return [MINIBROWSER, DRIVER, '/usr/bin/Xvfb', '/usr/bin/openbox'].every((file) => existsSync(file));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Polls a condition until it holds. The bound only keeps a broken start from
// hanging the run: a busy machine can take many seconds to start a process.
async function until(condition, what, timeoutMs = 60000) {
  for (const deadline = Date.now() + timeoutMs; ;) {
    if (await condition()) return;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/**
 * Starts the desktop and WebKitWebDriver on it; `stop()` ends both, and `vars`
 * are the desktop's (DISPLAY, ...), for programs that talk to the same screen.
 */
export async function startDriver() {
  const desktop = await holdDesktop();
  let driver = null;
  const stop = async () => {
    if (driver && driver.exitCode === null && driver.signalCode === null) {
      const gone = new Promise((resolve) => driver.once('exit', resolve));
      driver.kill();
      await gone;
    }
    await desktop.stop();
  };
  try {
    const port = await freePort();
    driver = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
      stdio: 'ignore',
      env: { ...process.env, ...desktop.vars, GDK_BACKEND: 'x11', WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
    });
    const base = `http://127.0.0.1:${port}`;
    await until(async () => {
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
      try {
        return (await fetch(`${base}/status`)).ok;
      } catch {
        return false;
      }
    }, 'WebKitWebDriver');
    return { base, stop, vars: desktop.vars };
  } catch (error) {
    await stop();
    throw error;
  }
}

async function call(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    // A command that never answers fails the test instead of holding it.
    signal: AbortSignal.timeout(90000),
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
  return json.value;
}

/**
 * One MiniBrowser window under automation. `popups`: scripts may open
 * windows (MiniBrowser shows them without its tool bar).
 */
export async function newSession(driver, { popups = false } = {}) {
  const args = ['--automation', ...(popups ? ['--javascript-can-open-windows-automatically=true'] : [])];
  const value = await call(driver.base, 'POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: MINIBROWSER, args },
      },
    },
  });
  const base = `${driver.base}/session/${value.sessionId}`;
  // Waits for conditions in the page are bounded by the caller, not by the driver.
  await call(base, 'POST', '/timeouts', { script: 120000 });
  const session = {
    go: (url) => call(base, 'POST', '/url', { url }),
    /** Runs `fn(...args)` in the page; a returned promise is awaited. */
    run: (fn, ...args) => call(base, 'POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve((${fn.toString()})(...Array.from(arguments).slice(0, -1)))
          .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ error: String(e && e.stack || e) }));`,
      args,
    }).then((result) => {
      if (result && 'error' in result) throw new Error(result.error);
      return result?.ok;
    }),
    /** Real key presses through WebDriver actions: keys are WebDriver key values. */
    keys: (sequence) => call(base, 'POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: sequence.flatMap((key) => {
        const parts = Array.isArray(key) ? key : [key];
        return [...parts.map((k) => ({ type: 'keyDown', value: k })), ...[...parts].reverse().map((k) => ({ type: 'keyUp', value: k }))];
      }) }],
    }).then(() => call(base, 'DELETE', '/actions')),
    /**
     * Pointer actions on the mouse, in viewport coordinates; the button state
     * carries over to the next call until `release()`.
     */
    pointer: (actions) => call(base, 'POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    }),
    /** Wheel turns at a viewport point. */
    wheel: (x, y, deltaY) => call(base, 'POST', '/actions', {
      actions: [{ type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', x: Math.round(x), y: Math.round(y), deltaX: 0, deltaY, origin: 'viewport' }] }],
    }),
    release: () => call(base, 'DELETE', '/actions'),
    /** The role WebKit's accessibility tree gives the first element matching `css`. */
    async computedRole(css) {
      const element = await call(base, 'POST', '/element', { using: 'css selector', value: css });
      return call(base, 'GET', `/element/${Object.values(element)[0]}/computedrole`);
    },
    async waitFor(fn, what, ...args) {
      await until(async () => Boolean(await session.run(fn, ...args)), what);
    },
    refresh: () => call(base, 'POST', '/refresh', {}),
    windows: () => call(base, 'GET', '/window/handles'),
    window: () => call(base, 'GET', '/window'),
    switchTo: (handle) => call(base, 'POST', '/window', { handle }),
    /** The window's outer rectangle; with a size, resizes it first. */
    windowRect: (rect) => (rect ? call(base, 'POST', '/window/rect', rect) : call(base, 'GET', '/window/rect')),
    /** The viewport as a PNG (Buffer). */
    screenshot: async () => Buffer.from(await call(base, 'GET', '/screenshot'), 'base64'),
    close: () => call(base, 'DELETE', ''),
  };
  return session;
}

/** WebDriver key values. */
export const KEY = {
  Enter: '\uE007', Tab: '\uE004', Escape: '\uE00C', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A',
  ArrowUp: '\uE013', ArrowDown: '\uE015', Delete: '\uE017', Backspace: '\uE003', F2: '\uE032',
};

/**
 * Registers the calling file's (or suite's) hooks: before its tests a page
 * server, WebKitWebDriver and one session start; after them all three stop,
 * also when starting failed half-way. The returned object's `server`,
 * `session` and `desktop` (the desktop's variables, DISPLAY and so on) are
 * set once started; `skip` says why the file cannot run here (or is false).
 */
export function useWebKitSession() {
  const skip = webkitAvailable() ? false : 'WebKitWebDriver, MiniBrowser, Xvfb or openbox is not installed';
  const context = { skip, server: null, session: null, desktop: null };
  let driver = null;
  const stop = async () => {
    await context.session?.close().catch(() => {});
    await driver?.stop();
    await context.server?.close();
    Object.assign(context, { session: null, server: null, desktop: null });
    driver = null;
  };
  before(async () => {
    if (skip) return;
    try {
      context.server = await startServer();
      driver = await startDriver();
      context.desktop = driver.vars;
      context.session = await newSession(driver);
    } catch (error) {
      await stop();
      throw error;
    }
  });
  after(stop);
  return context;
}

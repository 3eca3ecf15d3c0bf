// A small W3C WebDriver client for WebKitGTK's WebKitWebDriver driving
// MiniBrowser under a private Xvfb display: the product's own engine.
import { before, after } from 'node:test';
import { startServer } from '../harness.js';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import net from 'node:net';

export const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
export const DRIVER = '/usr/bin/WebKitWebDriver';
export const XVFB = '/usr/bin/Xvfb';

export function webkitAvailable() {
  return [MINIBROWSER, DRIVER, XVFB].every((file) => existsSync(file));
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

async function until(condition, what, attempts = 100) {
  for (let i = 0; i < attempts; i++) {
    if (await condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** Starts Xvfb and WebKitWebDriver; `stop()` ends both. */
export async function startDriver() {
  const xvfb = spawn(XVFB, ['-displayfd', '1', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  const port = await freePort();
  const driver = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
    stdio: 'ignore',
    env: { ...process.env, DISPLAY: display, GDK_BACKEND: 'x11', WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  });
  const base = `http://127.0.0.1:${port}`;
  await until(async () => {
    try {
      return (await fetch(`${base}/status`)).ok;
    } catch {
      return false;
    }
  }, 'WebKitWebDriver');
  return {
    base,
    async stop() {
      driver.kill();
      xvfb.kill();
    },
  };
}

async function call(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
  return json.value;
}

/** One MiniBrowser window under automation. */
export async function newSession(driver) {
  const value = await call(driver.base, 'POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
      },
    },
  });
  const base = `${driver.base}/session/${value.sessionId}`;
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
    async waitFor(fn, what, ...args) {
      await until(async () => Boolean(await session.run(fn, ...args)), what);
    },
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
 * Registers the calling test file's hooks: before its tests a page server,
 * WebKitWebDriver and one session start; after them all three stop. The
 * returned object's `server` and `session` are set once started; `skip` says
 * why the file cannot run here (or is false).
 */
export function useWebKitSession() {
  const skip = webkitAvailable() ? false : 'WebKitWebDriver, MiniBrowser or Xvfb is not installed';
  const context = { skip, server: null, session: null };
  let driver;
  before(async () => {
    if (skip) return;
    context.server = await startServer();
    driver = await startDriver();
    context.session = await newSession(driver);
  });
  after(async () => {
    await context.session?.close().catch(() => {});
    await driver?.stop();
    await context.server?.close();
  });
  return context;
}

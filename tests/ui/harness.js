// Shared pieces of the browser tests: the page served on localhost with the
// host's content policy, Debian's Chromium, and a fake host placed behind the
// bridge's transport (window.webkit.messageHandlers.kelo). The engines the
// tests run on (WebKitGTK and Chromium) are in engines/.
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { installDockHost } from './controls/fake-dock-host.js';

const pageRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../page');

export const CSP = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; connect-src 'self'";

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };

/**
 * Serves page/ on a free localhost port. For a browser driver without init
 * scripts (WebKit's WebDriver), "/index.html?host=<config JSON>" serves the
 * document with the fake host's script placed before the page's own, and
 * "/fake-host.js?host=..." serves that script ("?dock=" instead of "?host=":
 * the window controls' fake host); with "&probe" as well, a probe at the
 * start of the body records the theme the first frame would have.
 * "/blank.html" is an empty page of the same origin, where a test can set
 * up local storage before the real page loads.
 */
export async function startServer() {
  // Configurations too long for a URL (a long outline), named "@<n>" there.
  const stash = [];
  const server = http.createServer(async (request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const urlPath = decodeURIComponent(url.pathname);
    const kind = url.searchParams.has('dock') ? 'dock' : 'host';
    const hostParam = url.searchParams.get(kind);
    let hostConfig = hostParam;
    if (hostConfig?.startsWith('@')) hostConfig = stash[Number(hostConfig.slice(1))] ?? null;
    if (urlPath === '/fake-host.js' && hostConfig !== null) {
      const install = kind === 'dock' ? installDockHost : installFakeHost;
      response.writeHead(200, { 'Content-Type': TYPES['.js'], 'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' });
      response.end(`(${recordPageErrors.toString()})();\n(${install.toString()})(${hostConfig});`);
      return;
    }
    if (urlPath === '/blank.html') {
      response.writeHead(200, { 'Content-Type': TYPES['.html'], 'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' });
      response.end('<!doctype html><meta charset="utf-8"><title>blank</title>');
      return;
    }
    // Runs as the body starts to be parsed, before anything of it can be
    // painted: what the first frame would show.
    if (urlPath === '/first-paint-probe.js') {
      response.writeHead(200, { 'Content-Type': TYPES['.js'], 'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' });
      response.end(`window.__firstPaint = { theme: document.documentElement.dataset.theme ?? null,
        background: getComputedStyle(document.documentElement).backgroundColor };`);
      return;
    }
    if (urlPath === '/favicon.ico') {
      response.writeHead(204).end();
      return;
    }
    const file = path.join(pageRoot, urlPath === '/' ? 'index.html' : urlPath);
    if (!file.startsWith(pageRoot + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      let body = await readFile(file);
      if (hostConfig !== null && urlPath.endsWith('.html')) {
        // Before the page's first script, as an init script would run.
        const tag = `<script src="fake-host.js?${kind}=${encodeURIComponent(hostParam)}"></script>\n<script`;
        body = body.toString('utf8').replace('<script', tag);
        if (url.searchParams.has('probe')) body = body.replace('<body>', '<body>\n<script src="first-paint-probe.js"></script>');
      }
      response.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
        'Content-Security-Policy': CSP,
        'X-Content-Type-Options': 'nosniff',
        'Cache-Control': 'no-store',
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/index.html`,
    blank: `http://127.0.0.1:${port}/blank.html`,
    /** Keeps a fake host configuration (JSON text); returns what to pass as ?host=. */
    stash: (config) => `@${stash.push(config) - 1}`,
    close: () => new Promise((r) => server.close(r)),
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
}

/**
 * Runs in the page before its scripts, with the fake host: uncaught errors
 * and unhandled rejections, as text, in window.__pageErrors.
 */
export function recordPageErrors() {
  const errors = [];
  window.__pageErrors = errors;
  const text = (error) => (error instanceof Error ? `${error}\n${error.stack}` : String(error));
  window.addEventListener('error', (event) => errors.push(event.error === undefined ? event.message : text(event.error)));
  window.addEventListener('unhandledrejection', (event) => errors.push(`unhandled rejection: ${text(event.reason)}`));
}

/**
 * The fake host, run in the page before any of its scripts. `config`:
 *  outline      text returned by load_outline (null: no file yet)
 *  loadError    error text for load_outline
 *  saveError    error text for every save_outline until cleared
 *  holdSaves    keep save_outline answers until host.releaseSaves()
 *  windowStateError  error text for save_window_state
 *  noStorage    make localStorage throw
 *  manualTimers the autosave's timers never fire: saves only on flush
 *  holdCloseListen  keep the answer to the close-request listener until
 *               host.releaseCloseListen()
 * Everything the page sent is in window.__fakeHost.calls.
 */
export function installFakeHost(config) {
  const host = {
    ...config,
    calls: [],
    saves: [],
    held: [],
    destroyed: false,
    releaseSaves() {
      const held = this.held.splice(0);
      for (const answer of held) answer();
    },
    held_listen: null,
    listening: new Map(),
    // What the window manager's close button does: the page is asked when it
    // listens for the close request, otherwise the window just closes.
    closeRequest() {
      if ([...this.listening.values()].includes('kelo://close-requested')) {
        window.__keloBridgeDispatch('kelo://close-requested', 'null');
      } else {
        this.closedByHost = true;
      }
    },
    releaseCloseListen() {
      this.held_listen?.();
    },
  };
  // The page's autosave timers (800 ms and longer) never fire on their own, so
  // saves happen only when the page flushes; shorter timers run as usual.
  if (config.manualTimers) {
    const realSetTimeout = window.setTimeout.bind(window);
    window.setTimeout = (callback, ms, ...rest) => (ms >= 800 ? realSetTimeout(() => {}, 0) : realSetTimeout(callback, ms, ...rest));
  }
  window.__fakeHost = host;
  if (config.noStorage) {
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() { throw new DOMException('The operation is insecure.', 'SecurityError'); },
    });
  }
  let nextListener = 1;
  const answer = (message) => {
    const { cmd, args } = message;
    switch (cmd) {
      case 'load_outline':
        if (host.loadError) return Promise.reject(host.loadError);
        return Promise.resolve(JSON.stringify(host.outline ?? null));
      case 'save_outline':
        return new Promise((resolve, reject) => {
          const finish = () => {
            if (host.saveError) reject(host.saveError);
            else {
              host.saves.push(args.contents);
              resolve('null');
            }
          };
          if (host.holdSaves) host.held.push(finish);
          else finish();
        });
      // The window controls start after the outline; a free window without docking.
      case 'load_settings':
        return Promise.resolve(JSON.stringify({ alwaysOnTop: false }));
      case 'dock_status':
        return Promise.resolve(JSON.stringify({ supported: false, enabled: false, error: null }));
      case 'save_window_state':
        return host.windowStateError ? Promise.reject(host.windowStateError) : Promise.resolve('null');
      case 'plugin:window|destroy':
        host.destroyed = true;
        return Promise.resolve('null');
      case 'plugin:event|listen': {
        const id = nextListener++;
        const register = () => host.listening.set(id, args.event);
        if (host.holdCloseListen && args.event === 'kelo://close-requested') {
          return new Promise((resolve) => {
            host.held_listen = () => { register(); resolve(String(id)); };
          });
        }
        register();
        return Promise.resolve(String(id));
      }
      case 'plugin:event|unlisten':
        host.listening.delete(args.eventId);
        return Promise.resolve('null');
      default:
        return Promise.resolve('null');
    }
  };
  const transport = {
    messageHandlers: {
      kelo: {
        postMessage(message) {
          host.calls.push(message.cmd);
          return answer(message);
        },
      },
    },
  };
  // WebKit has a built-in window.webkit; shadow it.
  Object.defineProperty(window, 'webkit', { configurable: true, get: () => transport });
}

/** A document with readable ids: spec is a list of [text, children?]. */
export function outlineDocument(spec) {
  const build = (items) => items.map(([text, children = []]) => ({ id: `id-${text}`, text, children: build(children) }));
  return {
    schemaVersion: 1,
    documentId: '00000000-0000-4000-8000-000000000000',
    revision: 5,
    updatedAt: '2026-01-01T00:00:00.000Z',
    nodes: build(spec),
  };
}

export function outlineText(spec) {
  return JSON.stringify(outlineDocument(spec), null, 2);
}

/** Runs in the page: the outline has started and takes input. */
export const outlineReady = () => !document.getElementById('outline').inert && !document.getElementById('add').disabled;

/**
 * A started page in Chromium with its fake host; waits until `ready` holds
 * (by default: the outline is interactive). `owner` is a browser (the page
 * gets a context of its own, so its local storage starts empty, or holds
 * `storage`) or a context to share. `install` is the fake host to put in
 * place (installFakeHost by default).
 */
export async function openPage(owner, server, config = {}, {
  ready = true, viewport, scale = 1, storage = {}, install = installFakeHost,
} = {}) {
  const ownContext = typeof owner.newContext === 'function';
  const size = viewport ?? { width: 420, height: 640 };
  const context = ownContext ? await owner.newContext({ viewport: size, deviceScaleFactor: scale }) : owner;
  const page = await context.newPage();
  if (!ownContext) await page.setViewportSize(size);
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error.stack ?? error)));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  if (Object.keys(storage).length > 0) {
    await page.goto(server.blank);
    await page.evaluate((entries) => { for (const [key, value] of entries) localStorage.setItem(key, value); }, Object.entries(storage));
  }
  await page.addInitScript(install, install === installFakeHost ? { outline: null, ...config } : config);
  await page.goto(server.url);
  if (ready) await page.waitForFunction(ready === true ? outlineReady : ready, null, { timeout: 10000 });
  page.errors = async () => errors;
  page.done = () => (ownContext ? context.close() : page.close());
  return page;
}

/**
 * The rows as the user sees them: one string per row, "-" per level below
 * the top, the topic's text or the editor's value, "*" when selected, "✎" when
 * edited.
 */
export function rows(page) {
  return page.evaluate(readRows);
}

/** Runs in the page: the rows as `rows` describes them. */
export function readRows() {
  return [...document.querySelectorAll('#outline > .row')].map((row) => {
    const editor = row.querySelector('textarea');
    const text = editor ? editor.value : row.querySelector('.topic').textContent;
    return '-'.repeat(Number(row.dataset.depth) - 1) + text
      + (row.getAttribute('aria-selected') === 'true' ? '*' : '')
      + (row.dataset.mode === 'edit' ? '✎' : '');
  });
}

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The row whose topic reads exactly `text` (spaces as the user sees them). */
export function rowLocator(page, text) {
  const exact = new RegExp(`^${escapeRegExp(text.replace(/\s+/g, ' ').trim())}$`);
  return page.locator('#outline > .row', { has: page.locator('.topic', { hasText: exact }) });
}

/** Presses keys in order; a key is a Playwright key name, or {type: text}. */
export async function press(page, keys) {
  for (const key of keys) {
    if (typeof key === 'object') await page.keyboard.type(key.type);
    else await page.keyboard.press(key);
  }
}

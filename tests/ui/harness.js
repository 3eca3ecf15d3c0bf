// Shared pieces of the browser tests: the page served on localhost with the
// host's content policy, Debian's Chromium, and the fake host (fake-host.js)
// put in place before the page's scripts. The engines the tests run on
// (WebKitGTK and Chromium) are in engines/.
import http from 'node:http';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { installFakeHost } from './fake-host.js';

const projectRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const pageRoot = path.join(projectRoot, 'page');

// The policy the host sends with every page response.
const CSP = readFileSync(path.join(projectRoot, 'src/app/content_security_policy.txt'), 'utf8').trim();

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };

/**
 * Serves page/ on a free localhost port. For a browser driver without init
 * scripts (WebKit's WebDriver), "/index.html?host=<config JSON>" serves the
 * document with the fake host's script placed before the page's own, and
 * "/fake-host.js?host=..." serves that script; with "&probe" as well, a probe at the
 * start of the body records the theme the first frame would have.
 * A configuration with manualTimers (or "?clock=manual") starts the page
 * from manual-clock-entry.js instead of its own entry, so that the autosave
 * runs on the fake host's clock.
 * "/blank.html" is an empty page of the same origin, where a test can set
 * up local storage before the real page loads.
 */
export async function startServer() {
  // Whether a fake host configuration (JSON text) asks for the manual clock.
  const manualClock = (config) => {
    try {
      return JSON.parse(config)?.manualTimers === true;
    } catch {
      return false;
    }
  };
  // Configurations too long for a URL (a long outline), named "@<n>" there.
  const stash = [];
  const server = http.createServer(async (request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const urlPath = decodeURIComponent(url.pathname);
    const hostParam = url.searchParams.get('host');
    let hostConfig = hostParam;
    if (hostConfig?.startsWith('@')) hostConfig = stash[Number(hostConfig.slice(1))] ?? null;
    if (urlPath === '/fake-host.js' && hostConfig !== null) {
      response.writeHead(200, { 'Content-Type': TYPES['.js'], 'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' });
      response.end(`(${recordPageErrors.toString()})();\n(${installFakeHost.toString()})(${hostConfig});`);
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
    if (urlPath === '/manual-clock-entry.js') {
      response.writeHead(200, { 'Content-Type': TYPES['.js'], 'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' });
      response.end(await readFile(path.join(projectRoot, 'tests/ui/manual-clock-entry.js')));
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
        const tag = `<script src="fake-host.js?host=${encodeURIComponent(hostParam)}"></script>\n<script`;
        body = body.toString('utf8').replace('<script', tag);
        if (url.searchParams.has('probe')) body = body.replace('<body>', '<body>\n<script src="first-paint-probe.js"></script>');
      }
      if (urlPath.endsWith('.html') && (url.searchParams.get('clock') === 'manual' || manualClock(hostConfig))) {
        body = body.toString('utf8').replace('src="assets/main.js"', 'src="manual-clock-entry.js"');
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
 * A started page in Chromium with the fake host, `config` its knobs; waits
 * until `ready` holds (by default: the outline is interactive). `owner` is a
 * browser (the page gets a context of its own, so its local storage starts
 * empty, or holds `storage`) or a context to share.
 */
export async function openPage(owner, server, config = {}, {
  ready = true, viewport, scale = 1, storage = {},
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
  await page.addInitScript(installFakeHost, config);
  await page.goto(config.manualTimers ? `${server.url}?clock=manual` : server.url);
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

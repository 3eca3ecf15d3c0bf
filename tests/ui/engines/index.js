// The engines the browser tests run on: WebKitGTK (the one KELO ships, through
// WebKitWebDriver and MiniBrowser) and Chromium (playwright-core). A test file
// runs its suites once per engine:
//
//   for (const engine of engines) describe(engine.name, { skip: engine.skip }, () => {
//     const ui = useEngine(engine);
//     it('...', async () => { const page = await ui.open(config); ... await page.done(); });
//   });
//
// Each engine starts once per suite (one Chromium, or one WebKit session)
// and every ui.open() gives a page with empty local storage.
import { after, before } from 'node:test';
import { launchBrowser, openPage, outlineReady, startServer } from '../harness.js';
import { newSession, startDriver, webkitAvailable } from '../webkit/webdriver.js';
import { WebKitPage } from './webkit-page.js';

const VIEWPORT = { width: 420, height: 640 };

const chromium = {
  name: 'chromium',
  skip: false,
  async start(server) {
    const browser = await launchBrowser();
    return {
      open: (config, options) => openPage(browser, server, config, options),
      stop: () => browser.close(),
    };
  },
};

const webkit = {
  name: 'webkit',
  skip: webkitAvailable() ? false : 'WebKitWebDriver, MiniBrowser, Xvfb or openbox is not installed',
  async start(server) {
    const driver = await startDriver();
    let session = null;
    const stop = async () => {
      await session?.close().catch(() => {});
      await driver.stop();
    };
    let page;
    try {
      session = await newSession(driver, { popups: true });
      page = new WebKitPage(session);
      await page.openOwnWindow(server.blank, VIEWPORT);
    } catch (error) {
      await stop();
      throw error;
    }
    return {
      async open(config, { ready = true, viewport = VIEWPORT, storage = {} }) {
        // A button or key left down by a failed test must not carry over.
        await session.release().catch(() => {});
        page.mouse.reset();
        await session.go(server.blank);
        await page.evaluate((entries) => {
          localStorage.clear();
          sessionStorage.clear();
          for (const [key, value] of entries) localStorage.setItem(key, value);
        }, Object.entries(storage));
        if (page.viewport?.width !== viewport.width || page.viewport?.height !== viewport.height) {
          await page.setViewportSize(viewport);
        }
        await session.go(`${server.url}?host=${server.stash(JSON.stringify(config))}`);
        if (ready) await page.waitForFunction(ready === true ? outlineReady : ready, undefined, { timeout: 10000 });
        page.done = () => session.release().catch(() => {});
        return page;
      },
      stop,
    };
  },
};

// KELO_UI_ENGINES=webkit (or chromium) runs one engine only.
const chosen = process.env.KELO_UI_ENGINES?.split(',');
export const engines = [webkit, chromium].filter((engine) => !chosen || chosen.includes(engine.name));

/**
 * Starts the engine and the page server before the suite's first test and
 * stops them after its last (also when starting failed half-way). Returns
 * { name, open(config, options) }: config is the fake host's (fake-host.js);
 * options: ready (true: the outline takes input; false; or a function run in
 * the page), viewport, scale (device pixels per CSS pixel where the engine
 * can set it: Chromium), storage (local storage entries).
 */
export function useEngine(engine) {
  const ui = { name: engine.name, server: null, running: null };
  const stop = async () => {
    await ui.running?.stop();
    await ui.server?.close();
    Object.assign(ui, { running: null, server: null });
  };
  before(async () => {
    try {
      ui.server = await startServer();
      ui.running = await engine.start(ui.server);
    } catch (error) {
      await stop();
      throw error;
    }
  });
  after(stop);
  ui.open = (config = {}, options = {}) => ui.running.open(config, options);
  return ui;
}

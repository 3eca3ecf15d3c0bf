// Benchmark of the editor page in Chromium (not a test): time from an input
// event in the editor to the next frame, and from a structural key (Tab) to the
// next frame, which covers the commit and the update of the rows. The floor is
// the same typing measurement on a page holding only a textarea: waiting for
// the next frame costs that much whatever the page does.
//   node tests/ui/bench/editor-bench.mjs [items...]   (default: 1000 5000)
import { startServer, launchBrowser, openPage } from '../harness.js';

const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const SIZES = sizes.length > 0 ? sizes : [1000, 5000];
const KEYSTROKES = 40;
const STRUCTURAL = 10;

/** n items: top-level items with two children and one grandchild each. */
function bigOutline(n) {
  const nodes = [];
  let count = 0;
  const node = (children = []) => ({ id: `n${count++}`, text: `項目 ${count} の本文テキスト`, children });
  while (count < n) {
    const top = node();
    nodes.push(top);
    if (count < n) top.children.push(node());
    if (count < n) top.children[0].children.push(node());
    if (count < n) top.children.push(node());
  }
  return JSON.stringify({ schemaVersion: 1, documentId: 'bench', revision: 0, updatedAt: '2026-01-01T00:00:00.000Z', nodes });
}

// Installed in the page by the benchmark only: stamps the first listener of
// each event and resolves at the next animation frame.
function installProbe() {
  window.__bench = { samples: [] };
  for (const type of ['input', 'keydown']) {
    window.addEventListener(type, (event) => {
      if (type === 'keydown' && event.key !== 'Tab') return;
      const start = performance.now();
      requestAnimationFrame(() => window.__bench.samples.push({ type, ms: performance.now() - start }));
    }, true);
  }
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${pick(0.5).toFixed(1)} ms, p90 ${pick(0.9).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`;
}

async function typeAndWait(page, count, offset = 0) {
  for (let i = 0; i < count; i++) {
    await page.keyboard.type('あ');
    await page.waitForFunction((k) => window.__bench.samples.length >= k, offset + i + 1);
  }
}

async function floor(browser) {
  const context = await browser.newContext({ viewport: { width: 420, height: 800 } });
  const page = await context.newPage();
  await page.setContent('<textarea rows="1"></textarea>');
  await page.evaluate(installProbe);
  await page.focus('textarea');
  await typeAndWait(page, KEYSTROKES);
  const samples = await page.evaluate(() => window.__bench.samples.map((s) => s.ms));
  await context.close();
  return samples;
}

const server = await startServer();
const browser = await launchBrowser();
try {
  console.log(`floor (a page with one textarea): typing ${stats(await floor(browser))}`);
  for (const n of SIZES) {
    const page = await openPage(browser, server, { outline: bigOutline(n), manualTimers: true }, { viewport: { width: 420, height: 800 } });
    await page.evaluate(installProbe);
    // Edit the last top-level item's second child (a leaf with a previous sibling).
    const rows = await page.$$('#outline > .row[data-depth="2"]');
    await rows.at(-1).dblclick();
    await typeAndWait(page, KEYSTROKES);
    await page.keyboard.press('Escape');
    for (let i = 0; i < STRUCTURAL; i++) {
      await page.keyboard.press(i % 2 === 0 ? 'Tab' : 'Shift+Tab');
      await page.waitForFunction((k) => window.__bench.samples.length >= k, KEYSTROKES + i + 1);
    }
    const samples = await page.evaluate(() => window.__bench.samples);
    const typing = samples.filter((s) => s.type === 'input').map((s) => s.ms);
    const structural = samples.filter((s) => s.type === 'keydown').map((s) => s.ms);
    const rowCount = await page.$$eval('#outline > .row', (list) => list.length);
    console.log(`${n} items (${rowCount} rows): typing ${stats(typing)}; structural change ${stats(structural)}`);
    await page.done();
  }
} finally {
  await browser.close();
  await server.close();
}

// Benchmark of the editor page (not a test), on WebKitGTK (the engine KELO
// ships) and on Chromium, with the browser tests' fake host: from a key's
// key-down to the end of the frame that shows its result (the first task after
// the next animation frame, so style, layout and paint are inside), for
// typing, Backspace, Tab / Shift+Tab, Delete, Ctrl+Z and ArrowDown, and the
// time from loading the page to its rows taking input. The floor, measured in
// the same run and engine, is the same key on a page holding one textarea.
//   node --test tests/ui/bench/editor-bench.mjs
//   KELO_BENCH_SIZES=100,20000 KELO_UI_ENGINES=webkit node --test tests/ui/bench/editor-bench.mjs
import { describe, it } from 'node:test';
import { engines, useEngine } from '../engines/index.js';

const SIZES = (process.env.KELO_BENCH_SIZES ?? '100,1000,5000,20000').split(',').map(Number);
const REPEAT = 15;

/** n items: top-level items with two children, the first with a grandchild. */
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

// Installed by the benchmark only: each key-down is stamped in the first
// listener and sampled in the first task after the next animation frame.
function installProbe() {
  window.__bench = [];
  window.addEventListener('keydown', (event) => {
    const start = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__bench.push({ key: event.key, ms: performance.now() - start })));
  }, true);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

for (const engine of engines) describe(engine.name, { skip: engine.skip }, () => {
  const ui = useEngine(engine);
  const results = [];

  async function timed(page, key, times = REPEAT) {
    const samples = [];
    for (let i = 0; i < times; i++) {
      const before = await page.evaluate(() => window.__bench.length);
      await page.keyboard.press(typeof key === 'function' ? key(i) : key);
      await page.waitForFunction((k) => window.__bench.length > k, before, { timeout: 120000 });
      samples.push(await page.evaluate(() => window.__bench.at(-1).ms));
    }
    return median(samples);
  }

  it('floor: a page holding one textarea', async () => {
    const page = await ui.open({}, { ready: false });
    const started = Date.now();
    await page.evaluate(() => {
      document.open();
      document.write('<!doctype html><textarea rows="1"></textarea>');
      document.close();
    });
    await page.waitForFunction(() => document.querySelector('textarea') !== null, undefined, { timeout: 10000 });
    const load = Date.now() - started;
    await page.evaluate(installProbe);
    await page.locator('textarea').click();
    results.push({ items: 'floor', load, type: await timed(page, 'a'), backspace: await timed(page, 'Backspace'),
      tab: await timed(page, 'Shift+Tab'), arrow: await timed(page, 'ArrowDown') });
    await page.done();
  });

  for (const n of SIZES) {
    it(`${n} items`, async () => {
      const started = Date.now();
      const page = await ui.open({ outline: bigOutline(n), manualTimers: true }, { ready: false });
      await page.waitForFunction(() => document.querySelector('#outline > .row') !== null && !document.getElementById('add').disabled,
        undefined, { timeout: 300000 });
      const load = Date.now() - started;
      await page.evaluate(installProbe);
      const second = page.locator('#outline > .row[data-depth="2"]').nth(1);
      await second.locator('.topic').click();
      const arrow = await timed(page, (i) => (i % 2 === 0 ? 'ArrowDown' : 'ArrowUp'));
      const tab = await timed(page, (i) => (i % 2 === 0 ? 'Shift+Tab' : 'Tab'));
      await page.keyboard.press('F2');
      const type = await timed(page, 'a');
      const backspace = await timed(page, 'Backspace');
      await page.keyboard.press('Escape');
      // Delete a leaf and take it back, over and over.
      const remove = [];
      const undo = [];
      for (let i = 0; i < 5; i++) {
        remove.push(await timed(page, 'Delete', 1));
        undo.push(await timed(page, 'Control+z', 1));
      }
      const inPage = await page.evaluate(() => document.querySelectorAll('#outline > .row').length);
      results.push({ items: n, inPage, load, type, backspace, tab, delete: median(remove), undo: median(undo), arrow });
      await page.done();
    });
  }

  it('report', () => {
    console.log(`${engine.name}: median ms from key-down to the end of the frame that shows it; load: ms to rows taking input`);
    console.table(results.map((r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, typeof v === 'number' && k !== 'items' && k !== 'inPage' ? Number(v.toFixed(1)) : v]))));
  });
});

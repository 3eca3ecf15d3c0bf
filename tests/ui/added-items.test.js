// Items given on the command line (kelo --add, kelo --new-item) reaching the page
// through the fake host, on WebKitGTK and on Chromium: at the start, and while the
// user edits another item.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { outlineText, rows, rowLocator } from './harness.js';
import { engines, useEngine } from './engines/index.js';
import { waitInPage } from '../support-js/wait.js';

const BASE = [['A', [['A1']]], ['B']];

for (const engine of engines) describe(engine.name, { skip: engine.skip }, () => {
  const ui = useEngine(engine);

  const open = (config = {}) => ui.open({ outline: outlineText(BASE), manualTimers: true, ...config });
  const fake = (page, fn, arg) => page.evaluate(fn, arg);
  // The top-level texts of the last save.
  const lastSaved = (page) => fake(page, () => JSON.parse(window.__fakeHost.saves.at(-1)).nodes.map((n) => n.text));

  it('items waiting at the start are added at the end and saved at once, without an edit opening', async () => {
    const page = await open({ addedItems: { texts: ['牛乳を買う', '二行\n目'], newItem: false } });
    await waitInPage(page, () => window.__fakeHost.saves.length > 0);
    assert.deepEqual(await lastSaved(page), ['A', 'B', '牛乳を買う', '二行\n目']);
    assert.deepEqual(await rows(page), ['A*', '-A1', 'B', '牛乳を買う', '二行\n目']);
    assert.deepEqual(await page.errors(), []);
    await page.done();
  });

  it('an item handed over while another is edited leaves that edit open, caret and all', async () => {
    const page = await open();
    await rowLocator(page, 'B').dblclick();
    await page.keyboard.type('12');
    await page.keyboard.press('ArrowLeft');
    await fake(page, () => window.__fakeHost.addItems({ texts: ['later'] }));
    await waitInPage(page, () => window.__fakeHost.saves.length > 0);
    assert.deepEqual(await lastSaved(page), ['A', 'B12', 'later']);
    // Typing goes on where the caret was.
    await page.keyboard.type('x');
    assert.deepEqual(await rows(page), ['A', '-A1', 'B1x2*✎', 'later']);
    assert.deepEqual(await page.errors(), []);
    await page.done();
  });

  it('--new-item opens an empty last item for typing', async () => {
    const page = await open();
    await fake(page, () => window.__fakeHost.addItems({ newItem: true }));
    await waitInPage(page, () => document.activeElement?.tagName === 'TEXTAREA');
    await page.keyboard.type('typed');
    assert.deepEqual(await rows(page), ['A', '-A1', 'B', 'typed*✎']);
    await page.done();
  });
});

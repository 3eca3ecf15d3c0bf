// Renders after structural changes update the rows in place. Whatever the
// sequence of changes, edits and undos, the rows must be exactly those a fresh
// page builds from the same document. On WebKitGTK and on Chromium.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { outlineDocument, rowLocator, press } from './harness.js';
import { engines, useEngine } from './engines/index.js';
import { waitInPage } from '../support-js/wait.js';

const START = [
  ['A', [['A1', [['A1a']]], ['A2'], ['A3']]],
  ['B', [['B1']]],
  ['C'],
  ['D', [['D1'], ['D2', [['D2a'], ['D2b']]]]],
];

// Each sequence starts by clicking the row named first.
const SEQUENCES = [
  ['indents, outdents and moves, then undoes some', 'A3', [
    'Tab', 'Tab', 'Shift+Tab', 'Alt+Shift+ArrowUp', 'Alt+Shift+ArrowUp', 'Alt+Shift+ArrowDown',
    'ArrowDown', 'ArrowDown', 'Shift+Tab', 'Alt+Shift+ArrowUp', 'Control+z', 'Control+z', 'Control+z']],
  ['moves a branch across others and back by undo', 'D', [
    'Alt+Shift+ArrowUp', 'Alt+Shift+ArrowUp', 'Alt+Shift+ArrowUp', 'Tab', 'Control+z', 'Control+z', 'Control+z']],
  ['deletes, adds and edits, with an edit kept across Tab and Shift+Tab', 'B1', [
    'Delete', 'ArrowDown', 'Enter', { type: '新しい' }, 'Tab', { type: '項目' }, 'Shift+Tab', 'Escape',
    'Alt+Shift+ArrowUp', 'F2', { type: '!' }, 'Escape', 'Control+z', 'ArrowUp', 'Delete', 'Control+z', 'Control+z']],
  ['a parent losing and regaining its children updates its remove button', 'A1a', [
    'Shift+Tab', 'Shift+Tab', 'Alt+Shift+ArrowDown', 'ArrowUp', 'Delete', 'Control+z', 'Control+z', 'Control+z']],
];

for (const engine of engines) describe(engine.name, { skip: engine.skip }, () => {
  const ui = useEngine(engine);

  describe('rows after a sequence of changes', () => {
    for (const [name, start, keys] of SEQUENCES) {
      it(name, async () => {
        const page = await ui.open({ outline: JSON.stringify(outlineDocument(START)), manualTimers: true });
        await rowLocator(page, start).locator('.topic').click();
        await press(page, keys);
        const changed = await page.evaluate(() => document.getElementById('outline').outerHTML);
        const selectedId = await page.$eval('#outline > .row[aria-selected="true"]', (row) => row.dataset.id);
        // The document as the page saves it (leaving the window flushes the save).
        await page.evaluate(() => window.dispatchEvent(new Event('blur')));
        await waitInPage(page, () => window.__fakeHost.saves.length === 1);
        const saved = await page.evaluate(() => window.__fakeHost.saves[0]);
        assert.deepEqual(await page.errors(), []);
        await page.done();

        const fresh = await ui.open({ outline: saved, manualTimers: true });
        await fresh.locator(`#outline > .row[data-id="${selectedId}"] > .topic`).click();
        assert.equal(await fresh.evaluate(() => document.getElementById('outline').outerHTML), changed);
        await fresh.done();
      });
    }
  });
});

// A long outline: only the rows near the viewport are in the page, yet
// scrolling, the keys, the editor and the accessible tree behave as if every
// row were there. On WebKitGTK and on Chromium.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { outlineText, rowLocator } from './harness.js';
import { engines, useEngine } from './engines/index.js';
import { waitInPage } from '../support-js/wait.js';

const COUNT = 3000;
const OUTLINE = outlineText(Array.from({ length: COUNT }, (_, i) => [`item ${i + 1}`]));

// Runs in the page: the rows in the page, the selected one, where the focus is.
function pageState() {
  const outline = document.getElementById('outline');
  const rows = [...outline.querySelectorAll(':scope > .row')];
  const selected = outline.querySelector(':scope > .row[aria-selected="true"]');
  const box = outline.getBoundingClientRect();
  const rect = selected?.getBoundingClientRect();
  return {
    inPage: rows.length,
    selected: selected?.querySelector('.topic')?.textContent ?? null,
    // Within a pixel: the outline's height can be fractional.
    selectedInView: rect ? rect.top >= box.top - 1 && rect.bottom <= box.bottom + 1 : false,
    focus: document.activeElement === selected ? 'selected row'
      : document.activeElement === outline ? 'outline' : document.activeElement?.tagName.toLowerCase(),
  };
}

for (const engine of engines) describe(engine.name, { skip: engine.skip }, () => {
  const ui = useEngine(engine);

  const open = () => ui.open({ outline: OUTLINE });
  const scrollTo = (page, top) => page.evaluate((y) => { document.getElementById('outline').scrollTop = y; }, top);

  it('holds only the rows near the view, with the scroll height and places of them all', async () => {
    const page = await open();
    const measured = await page.evaluate(() => {
      const outline = document.getElementById('outline');
      const style = getComputedStyle(outline);
      return {
        rows: outline.querySelectorAll(':scope > .row').length,
        scrollHeight: outline.scrollHeight,
        rowHeight: outline.querySelector(':scope > .row').offsetHeight,
        padding: parseFloat(style.paddingTop) + parseFloat(style.paddingBottom),
      };
    });
    assert.ok(measured.rows < 150, `${measured.rows} rows in the page`);
    // Top-level items stand 8 px apart.
    assert.equal(measured.scrollHeight, measured.padding + COUNT * measured.rowHeight + (COUNT - 1) * 8);

    await scrollTo(page, measured.scrollHeight);
    await waitInPage(page, () => [...document.querySelectorAll('#outline > .row .topic')].some((t) => t.textContent === 'item 3000'));
    const last = await rowLocator(page, 'item 3000').evaluate((row) => {
      const box = document.getElementById('outline').getBoundingClientRect();
      const rect = row.getBoundingClientRect();
      return { posinset: row.getAttribute('aria-posinset'), setsize: row.getAttribute('aria-setsize'), level: row.getAttribute('aria-level'),
        shown: rect.top >= box.top - 1 && rect.bottom <= box.bottom + 1 };
    });
    assert.deepEqual(last, { posinset: '3000', setsize: '3000', level: '1', shown: true });
    assert.ok((await page.evaluate(pageState)).inPage < 150);
    await page.done();
  });

  it('the arrow keys walk into rows that were not in the page, and the selection comes back into view', async () => {
    const page = await open();
    await rowLocator(page, 'item 1').locator('.topic').click();
    for (let i = 0; i < 40; i++) await page.keyboard.press('ArrowDown');
    assert.deepEqual(await page.evaluate(pageState), { ...(await page.evaluate(pageState)), selected: 'item 41', selectedInView: true, focus: 'selected row' });

    // Scrolled far away, the selected row leaves the page; the keys still reach the outline.
    await scrollTo(page, 60000);
    await waitInPage(page, () => document.querySelector('#outline > .row[aria-selected="true"]') === null);
    await page.keyboard.press('ArrowDown');
    const state = await page.evaluate(pageState);
    assert.deepEqual([state.selected, state.selectedInView, state.focus], ['item 42', true, 'selected row']);
    await page.done();
  });

  it('an open edit stays open while the outline scrolls far away, and takes the typing', async () => {
    const page = await open();
    await rowLocator(page, 'item 2').dblclick();
    await page.keyboard.type('x');
    await scrollTo(page, 80000);
    await waitInPage(page, () => [...document.querySelectorAll('#outline > .row .topic')].some((t) => t.textContent === 'item 2100'));
    assert.equal(await page.evaluate(() => document.activeElement?.tagName.toLowerCase()), 'textarea');
    await page.keyboard.type('y');
    await page.keyboard.press('Escape');
    await scrollTo(page, 0);
    await waitInPage(page, () => [...document.querySelectorAll('#outline > .row .topic')].some((t) => t.textContent === 'item 2xy'));
    await page.done();
  });
});

// Dragging rows: the level from the pointer's horizontal position, the drop
// line and its label, refusals, and what a drop commits. On WebKitGTK and on
// Chromium; the pointer moves in small steps, as a person's does.
import { describe, it, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { outlineText, rows, rowLocator } from './harness.js';
import { engines, useEngine } from './engines/index.js';
import { waitInPage } from '../support-js/wait.js';

for (const engine of engines) describe(engine.name, { skip: engine.skip }, () => {
  const ui = useEngine(engine);

  let current = null;
  async function open(spec, config = {}) {
    current = await ui.open({ outline: outlineText(spec), manualTimers: true, ...config });
    return current;
  }
  // A failed case must not leave the browser's drag running into the next page.
  afterEach(async () => {
    if (!current) return;
    await current.mouse.up().catch(() => {});
    await current.done();
    current = null;
  });

  // Pointer moves per drag movement: small steps, as a hand moves.
  const STEPS = 12;

  // Horizontal anchors of the three levels, px from the rows' left edge (indent 19 px).
  const LEVEL_X = { 1: 10, 2: 29, 3: 48 };

  async function box(page, selector) {
    return page.locator(selector).first().boundingBox();
  }

  /** Presses on a row's bullet (or at `pressX` px into the row) and starts dragging it. */
  async function startDrag(page, text, pressX = 10) {
    const row = await rowLocator(page, text).boundingBox();
    await page.mouse.move(row.x + pressX, row.y + row.height / 2);
    await page.mouse.down();
    await page.mouse.move(row.x + pressX + 1, row.y + row.height / 2 - 2, { steps: STEPS });
  }

  /** The left edge of the outline's rows, where level 1 begins (inside its side padding). */
  function rowsLeft(page) {
    return page.$eval('#outline', (el) => el.getBoundingClientRect().left + el.clientLeft + parseFloat(getComputedStyle(el).paddingLeft));
  }

  /**
   * Moves the dragged pointer to x (px from the rows' left edge) and viewport y.
   * Chromium delivers the drag-over of a move with the next one, so the last
   * position is sent twice.
   */
  async function dragTo(page, x, y, steps = STEPS) {
    const left = await rowsLeft(page);
    await page.mouse.move(left + x, y, { steps });
    await page.mouse.move(left + x, y);
  }

  /** A y just above the lower edge of the row showing `text`. */
  async function below(page, text) {
    const row = await rowLocator(page, text).boundingBox();
    return row.y + row.height - 2;
  }

  async function above(page, text) {
    const row = await rowLocator(page, text).boundingBox();
    return row.y + 2;
  }

  function dropLine(page) {
    return page.evaluate(() => {
      const line = document.querySelector('.drop-overlay > .drop-line');
      if (!line) return null;
      const marked = document.querySelector('#outline > .row[data-drop]');
      return {
        depth: line.dataset.depth,
        label: line.dataset.label,
        invalid: line.dataset.invalid,
        left: line.style.left,
        marked: marked ? `${marked.dataset.id}:${marked.dataset.drop}:${marked.dataset.invalid}` : null,
        notice: document.getElementById('notice').textContent,
      };
    });
  }

  describe('drop level and label', () => {
    // Drag C of A [A1], B, C to the gap below A1 at each level, or A1 below C.
    const cases = [
      ['C', 'A1', 1, '1階層 · 同階層へ', ['A', '-A1', 'C*', 'B']],
      ['C', 'A1', 2, '2階層 · 子へ', ['A', '-A1', '-C*', 'B']],
      ['C', 'A1', 3, '3階層 · 子へ', ['A', '-A1', '--C*', 'B']],
      ['A1', 'C', 1, '1階層 · 昇格', ['A', 'B', 'C', 'A1*']],
      ['A1', 'C', 2, '2階層 · 同階層へ', ['A', 'B', 'C', '-A1*']],
    ];
    for (const [dragged, gapBelow, level, label, after] of cases) {
      it(`${dragged} below ${gapBelow} at level ${level}: "${label}"`, async () => {
        const page = await open([['A', [['A1']]], ['B'], ['C']]);
        await startDrag(page, dragged, LEVEL_X[Number(dragged === 'A1') + 1]);
        await dragTo(page, LEVEL_X[level], await below(page, gapBelow));
        const line = await dropLine(page);
        assert.equal(line.depth, String(level));
        assert.equal(line.label, label);
        assert.equal(line.invalid, 'false');
        assert.equal(line.left, `${(level - 1) * 19}px`);
        assert.equal(line.notice, label);
        assert.equal(await page.$eval('#outline', (el) => el.classList.contains('dragging')), true);
        await page.mouse.up();
        assert.deepEqual(await rows(page), after);
        assert.equal(await dropLine(page), null);
        assert.equal(await page.$eval('#outline', (el) => el.classList.contains('dragging')), false);
        assert.deepEqual(await page.errors(), []);
      });
    }

    it('an item whose branch is three levels tall only drops at the top level', async () => {
      const page = await open([['A', [['A1', [['A11']]]]], ['B']]);
      await startDrag(page, 'A');
      await dragTo(page, LEVEL_X[3], await below(page, 'B'));
      const line = await dropLine(page);
      assert.deepEqual([line.depth, line.label, line.left], ['1', '1階層 · 同階層へ', '0px']);
      await page.mouse.up();
      assert.deepEqual(await rows(page), ['B', 'A*', '-A1', '--A11']);
    });

    it('hysteresis holds the level near a boundary; the next drag starts afresh', async () => {
      const page = await open([['A', [['A1']]], ['B'], ['C']]);
      const gap = await below(page, 'A1');
      await startDrag(page, 'C');
      const levels = [];
      // Fresh, 22 px would be level 2 and 17 px level 1; the held level wins.
      for (const x of [10, 22, 30, 17, 24]) {
        await dragTo(page, x, gap);
        levels.push((await dropLine(page)).depth);
      }
      assert.deepEqual(levels, ['1', '1', '2', '2', '2']);
      await dragTo(page, 17, gap);
      await page.mouse.up();
      assert.deepEqual(await rows(page), ['A', '-A1', '-C*', 'B']);
      // Pressing at 17 px on a top-level row: a held level 2 would stay 2.
      await startDrag(page, 'B', 17);
      await dragTo(page, 17, await below(page, 'B'));
      assert.equal((await dropLine(page)).depth, '1');
      await page.mouse.up();
    });
  });

  describe('drop outcomes', () => {
    it('a successful drop selects and focuses the item, adds one undo step and clears the notice', async () => {
      const page = await open([['A'], ['B'], ['C']]);
      await startDrag(page, 'C', 60);
      // The press selected and focused the dragged row.
      assert.equal(await page.evaluate(() => document.activeElement.dataset.id), 'id-C');
      await dragTo(page, LEVEL_X[2], await below(page, 'A'));
      assert.equal((await dropLine(page)).notice, '2階層 · 子へ');
      await page.mouse.up();
      assert.deepEqual(await rows(page), ['A', '-C*', 'B']);
      assert.equal(await page.locator('#notice').textContent(), '');
      await page.keyboard.press('Control+z');
      assert.deepEqual(await rows(page), ['A', 'B', 'C*']);
      await page.keyboard.press('Control+z');
      assert.deepEqual(await rows(page), ['A', 'B', 'C*']);
    });

    it('a drop at the item\'s own place changes nothing, adds no undo step, and leaves the label shown', async () => {
      const page = await open([['A'], ['B'], ['C']]);
      await rowLocator(page, 'C').locator('.topic').click();
      await page.keyboard.press('Tab');
      assert.deepEqual(await rows(page), ['A', 'B', '-C*']);
      await startDrag(page, 'A');
      await dragTo(page, LEVEL_X[1], await above(page, 'A'));
      assert.equal((await dropLine(page)).label, '1階層 · 同階層へ');
      await page.mouse.up();
      assert.deepEqual(await rows(page), ['A*', 'B', '-C']);
      assert.equal(await page.locator('#notice').textContent(), '1階層 · 同階層へ');
      // The one undo step is still the indent.
      await page.keyboard.press('Control+z');
      assert.deepEqual(await rows(page), ['A', 'B', 'C*']);
    });

    it('a row that is not in the page still has its place: the line marks the gap and the drop lands there', async () => {
      const page = await open([['A', [['A1']]], ['B'], ['C']]);
      await startDrag(page, 'C');
      // Only rows near the viewport are in the page; the view knows where the
      // others are.
      await page.evaluate(() => document.querySelector('#outline > .row[data-id="id-A1"]').remove());
      await dragTo(page, LEVEL_X[2], await below(page, 'B'));
      const line = await dropLine(page);
      assert.deepEqual([line.label, line.invalid], ['2階層 · 子へ', 'false']);
      await page.mouse.up();
      assert.deepEqual(await rows(page), ['A', '-A1', 'B', '-C*']);
    });

    it('leaving the outline removes the line while the drag goes on', async () => {
      const page = await open([['A'], ['B'], ['C']]);
      await startDrag(page, 'C');
      await dragTo(page, LEVEL_X[1], await below(page, 'A'));
      assert.notEqual(await dropLine(page), null);
      const footer = await box(page, 'footer');
      await page.mouse.move(footer.x + 100, footer.y + 5, { steps: STEPS });
      await page.mouse.move(footer.x + 100, footer.y + 5);
      assert.equal(await dropLine(page), null);
      assert.equal(await page.$eval('#outline', (el) => el.classList.contains('dragging')), true);
      await dragTo(page, LEVEL_X[1], await below(page, 'A'));
      assert.equal((await dropLine(page)).label, '1階層 · 同階層へ');
      await page.mouse.up();
      assert.deepEqual(await rows(page), ['A', 'C*', 'B']);
    });
  });

  describe('cancelling and scrolling', () => {
    it('Escape cancels: the rows stay, the line, tag and label go, and the release drops nothing', async () => {
      const page = await open([['A', [['A1']]], ['B'], ['C']]);
      await startDrag(page, 'C');
      await dragTo(page, LEVEL_X[2], await below(page, 'A1'));
      assert.equal((await dropLine(page)).label, '2階層 · 子へ');
      await page.keyboard.press('Escape');
      assert.equal(await dropLine(page), null);
      assert.equal(await page.locator('.drag-tag').count(), 0);
      assert.equal(await page.locator('#notice').textContent(), '');
      await dragTo(page, LEVEL_X[1], await below(page, 'A'));
      await page.mouse.up();
      assert.deepEqual(await rows(page), ['A', '-A1', 'B', 'C*']);
    });

    it('holding a row near the bottom edge scrolls the outline; the drop lands below the first screen', async () => {
      const page = await open(Array.from({ length: 120 }, (_, i) => [`item ${i + 1}`]));
      await startDrag(page, 'item 2');
      const outline = await box(page, '#outline');
      await dragTo(page, LEVEL_X[1], outline.y + outline.height - 6);
      await waitInPage(page, () => document.getElementById('outline').scrollTop > 1500, null, { timeoutMs: 30000 });
      // Away from the edge the scrolling stops and the line marks the gap under
      // the pointer: drawn there on screen, in its overlay, not among the rows.
      const pointerY = outline.y + outline.height / 2;
      await dragTo(page, LEVEL_X[1], pointerY);
      assert.notEqual(await dropLine(page), null);
      const drawn = await page.evaluate(() => ({
        top: document.querySelector('.drop-line').getBoundingClientRect().top,
        amongRows: document.querySelector('#outline .drop-line') !== null,
      }));
      assert.equal(drawn.amongRows, false);
      assert.ok(Math.abs(drawn.top - pointerY) < 24, `line at ${drawn.top}, pointer at ${pointerY}`);
      await page.mouse.up();
      // Its place in the outline (not every row is in the page).
      const position = Number(await page.locator('#outline > .row[aria-selected="true"]').getAttribute('aria-posinset'));
      assert.ok(position > 30, `dropped at ${position}`);
    });
  });

  describe('refused drags', () => {
    const byId = (page, id) => page.locator(`#outline > .row[data-id="${id}"]`);
    // Pressing on a row outside the editor ends a plain edit (the row takes
    // focus), so the refusals that remain are presses inside the editor (its
    // text selected, as for a text drag) and any row while a composition is open.
    const refusals = [
      ['the editor', 'id-A', 60, async (page) => {
        await rowLocator(page, 'A').dblclick();
        await page.keyboard.press('Control+a');
      }],
      ['another row while a composition is open', 'id-C', 10, async (page) => {
        await rowLocator(page, 'A').dblclick();
        await page.evaluate(() => document.querySelector('#outline textarea').dispatchEvent(new CompositionEvent('compositionstart')));
      }],
    ];
    for (const [name, dragged, pressX, setup] of refusals) {
      it(`no drag starts on ${name}`, async () => {
        const page = await open([['A'], ['B'], ['C']]);
        await setup(page);
        const row = await byId(page, dragged).boundingBox();
        await page.mouse.move(row.x + pressX, row.y + row.height / 2);
        await page.mouse.down();
        await dragTo(page, LEVEL_X[1], await below(page, 'B'));
        assert.equal(await page.$eval('#outline', (el) => el.classList.contains('dragging')), false);
        assert.equal(await dropLine(page), null);
        await page.mouse.up();
        assert.deepEqual(await rows(page), ['A*✎', 'B', 'C']);
      });
    }

    it('pressing on a remove button starts no drag', async () => {
      const page = await open([['A'], ['B'], ['C']]);
      const remove = await rowLocator(page, 'C').locator('.remove').boundingBox();
      await page.mouse.move(remove.x + remove.width / 2, remove.y + remove.height / 2);
      await page.mouse.down();
      await dragTo(page, LEVEL_X[1], await below(page, 'A'));
      assert.equal(await page.$eval('#outline', (el) => el.classList.contains('dragging')), false);
      await page.mouse.up();
      assert.deepEqual((await rows(page)).map((r) => r.replace('*', '')), ['A', 'B', 'C']);
    });

    it('a drag from outside the page is never accepted', async () => {
      const page = await open([['A'], ['B'], ['C']]);
      const result = await page.evaluate(() => {
        const row = document.querySelector('#outline > .row[data-id="id-B"]');
        const rect = row.getBoundingClientRect();
        const transfer = new DataTransfer();
        transfer.items.add(new File(['x'], 'notes.txt', { type: 'text/plain' }));
        transfer.setData('application/x-brimmel-node', 'id-C');
        const init = { bubbles: true, cancelable: true, dataTransfer: transfer, clientX: rect.left + 10, clientY: rect.bottom };
        const over = row.dispatchEvent(new DragEvent('dragover', init));
        const line = document.querySelector('.drop-line');
        const drop = row.dispatchEvent(new DragEvent('drop', init));
        return { overAccepted: !over, line: line !== null, dropHandled: !drop };
      });
      assert.deepEqual(result, { overAccepted: false, line: false, dropHandled: false });
      assert.deepEqual(await rows(page), ['A*', 'B', 'C']);
    });
  });
});

// The outline's keys, edits and undo in a real browser, on WebKitGTK and on
// Chromium.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { outlineText, rows, rowLocator, press } from './harness.js';
import { engines, useEngine } from './engines/index.js';
import { BASE, KEY_CASES } from './key-cases.js';
import { waitInPage } from '../support-js/wait.js';

for (const engine of engines) describe(engine.name, { skip: engine.skip }, () => {
  const ui = useEngine(engine);

  async function open(spec = BASE, config = {}) {
    return ui.open({ outline: outlineText(spec), ...config });
  }

  function notice(page) {
    return page.locator('#notice').textContent();
  }

  describe('key map', () => {
    for (const [name, start, keys, expected, expectedNotice] of KEY_CASES) {
      it(name, async () => {
        const page = await open();
        await rowLocator(page, start).locator('.topic').click();
        await press(page, keys);
        assert.deepEqual(await rows(page), expected);
        assert.equal(await notice(page), expectedNotice);
        assert.deepEqual(await page.errors(), []);
        await page.done();
      });
    }
  });

  describe('outline view', () => {
    it('renders rows with their attributes, ARIA and one tab stop', async () => {
      const page = await open([['親', [['子', [['']]]]], ['次']]);
      const attributes = await page.$$eval('#outline > .row', (list) => list.map((row) => ({
        depth: row.dataset.depth,
        mode: row.dataset.mode,
        draggable: row.draggable,
        // In steps of the style sheet's indent, as laid out; nothing in the row's own style.
        indent: String(parseFloat(getComputedStyle(row).marginLeft) / parseFloat(getComputedStyle(row).getPropertyValue('--indent'))),
        ownStyle: row.getAttribute('style'),
        role: row.getAttribute('role'),
        level: row.getAttribute('aria-level'),
        place: `${row.getAttribute('aria-posinset')}/${row.getAttribute('aria-setsize')}`,
        label: row.getAttribute('aria-label'),
        selected: row.getAttribute('aria-selected'),
        tabIndex: row.tabIndex,
        children: [...row.children].map((child) => `${child.tagName.toLowerCase()}.${child.className}:${child.textContent}`),
        removeTitle: row.querySelector('.remove').title,
        removeLabel: row.querySelector('.remove').getAttribute('aria-label'),
        removeDisabled: row.querySelector('.remove').disabled,
        bulletHidden: row.querySelector('.bullet').getAttribute('aria-hidden'),
      })));
      assert.deepEqual(attributes, [
        { depth: '1', mode: 'selection', draggable: true, indent: '0', ownStyle: null, role: 'treeitem', level: '1', place: '1/2', label: '親', selected: 'true', tabIndex: 0,
          children: ['span.bullet:•', 'div.topic:親', 'button.remove:×'], removeTitle: '先に子を移動してください', removeLabel: '親を削除', removeDisabled: true, bulletHidden: 'true' },
        { depth: '2', mode: 'selection', draggable: true, indent: '1', ownStyle: null, role: 'treeitem', level: '2', place: '1/1', label: '子', selected: 'false', tabIndex: -1,
          children: ['span.bullet:•', 'div.topic:子', 'button.remove:×'], removeTitle: '先に子を移動してください', removeLabel: '子を削除', removeDisabled: true, bulletHidden: 'true' },
        { depth: '3', mode: 'selection', draggable: true, indent: '2', ownStyle: null, role: 'treeitem', level: '3', place: '1/1', label: '空の項目', selected: 'false', tabIndex: -1,
          children: ['span.bullet:•', 'div.topic:', 'button.remove:×'], removeTitle: 'この項目を削除', removeLabel: '空の項目を削除', removeDisabled: false, bulletHidden: 'true' },
        { depth: '1', mode: 'selection', draggable: true, indent: '0', ownStyle: null, role: 'treeitem', level: '1', place: '2/2', label: '次', selected: 'false', tabIndex: -1,
          children: ['span.bullet:•', 'div.topic:次', 'button.remove:×'], removeTitle: 'この項目を削除', removeLabel: '次を削除', removeDisabled: false, bulletHidden: 'true' },
      ]);
      const outline = await page.$eval('#outline', (el) => ({ role: el.getAttribute('role'), tabIndex: el.tabIndex }));
      assert.deepEqual(outline, { role: 'tree', tabIndex: -1 });
      // Nothing takes focus at start.
      assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
      await page.done();
    });

    // WebKitGTK kept memory for every change of a custom property in a row's
    // own style, so rows are indented by the style sheet alone.
    it('Tab and Shift+Tab indent the rows of a branch by the style sheet alone', async () => {
      const page = await open([['A'], ['B', [['C']]]]);
      const layout = () => page.$$eval('#outline > .row', (list) => list.map((row) => {
        const indent = parseFloat(getComputedStyle(row).marginLeft) / parseFloat(getComputedStyle(row).getPropertyValue('--indent'));
        return `${row.querySelector('.topic').textContent} ${row.dataset.depth}:${indent}${row.hasAttribute('style') ? ' own style' : ''}`;
      }));
      await rowLocator(page, 'B').locator('.topic').click();
      for (const [key, expected] of [
        ['Tab', ['A 1:0', 'B 2:1', 'C 3:2']],
        ['Shift+Tab', ['A 1:0', 'B 1:0', 'C 2:1']],
        ['Tab', ['A 1:0', 'B 2:1', 'C 3:2']],
      ]) {
        await page.keyboard.press(key);
        assert.deepEqual(await layout(), expected, key);
      }
      await page.done();
    });

    it('the editor: attributes, labels while typing, markup kept as text', async () => {
      const page = await open([['A', [['B']]]]);
      await rowLocator(page, 'B').dblclick();
      const editor = page.locator('#outline textarea');
      assert.deepEqual(await editor.evaluate((el) => ({
        rows: el.rows, spellcheck: el.spellcheck, placeholder: el.placeholder, label: el.getAttribute('aria-label'),
        value: el.value, caret: [el.selectionStart, el.selectionEnd], focused: document.activeElement === el,
        draggable: el.closest('.row').draggable, mode: el.closest('.row').dataset.mode,
      })), { rows: 1, spellcheck: false, placeholder: '?', label: '2階層の項目', value: 'B', caret: [1, 1], focused: true, draggable: false, mode: 'edit' });
      await page.keyboard.press('Backspace');
      assert.deepEqual(await page.$eval('#outline > .row[data-mode="edit"]', (row) => [row.getAttribute('aria-label'), row.querySelector('.remove').getAttribute('aria-label')]),
        ['空の項目', '空の項目を削除']);
      await page.keyboard.type('<b>太字</b>');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await editor.getAttribute('aria-label'), '1階層の項目');
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('#outline b').count(), 0);
      assert.deepEqual(await rows(page), ['A', '<b>太字</b>*']);
      assert.equal(await page.evaluate(() => document.activeElement.dataset.id), 'id-B');
      await page.done();
    });

    it('long and multi-line text wraps and the editor grows to fit', async () => {
      const long = 'とても長い項目のテキストが行の幅を超えて折り返されることを確かめるための文章です。'.repeat(3);
      const page = await open([[long], ['一行目\n二行目\n三行目']]);
      const heights = await page.$$eval('#outline .topic', (list) => list.map((el) => el.getBoundingClientRect().height));
      assert.ok(heights[0] > 60 && heights[1] > 60, `wrapped heights ${heights}`);
      await rowLocator(page, long).dblclick();
      const fits = () => page.$eval('#outline textarea', (el) => [el.clientHeight, el.scrollHeight]);
      let [client, scroll] = await fits();
      assert.equal(client, scroll);
      await page.keyboard.type('追加の文章をさらに書き足して、もう一行ぶん折り返させます。');
      [client, scroll] = await fits();
      assert.equal(client, scroll);
      const tall = client;
      // Deleting the text takes the editor back to one line.
      await page.keyboard.press('Control+a');
      await page.keyboard.press('Backspace');
      [client, scroll] = await fits();
      assert.equal(client, scroll);
      assert.ok(client < tall / 2, `one line: ${client} px, from ${tall} px`);
      // A narrower window re-wraps the text: the resize observer fits the editor
      // again. (340 px: MiniBrowser's window is at least 334 px wide.)
      await page.setViewportSize({ width: 340, height: 640 });
      await waitInPage(page, () => {
        const el = document.querySelector('#outline textarea');
        return el.clientHeight === el.scrollHeight;
      }, null, { timeoutMs: 5000 });
      await page.done();
    });

    it('selection after delete: the first item hands over to the next; the only item leaves focus on the outline', async () => {
      const page = await open([['A'], ['B']]);
      await rowLocator(page, 'A').locator('.topic').click();
      await page.keyboard.press('Delete');
      assert.deepEqual(await rows(page), ['B*']);
      assert.equal(await page.evaluate(() => document.activeElement.dataset.id), 'id-B');
      await page.keyboard.press('Delete');
      assert.deepEqual(await rows(page), []);
      assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.tabIndex]), ['outline', 0]);
      assert.equal(await page.locator('#add').isVisible(), true);
      await page.done();
    });

    it('the empty outline takes focus; Backspace, Delete and F2 do nothing; Enter adds and edits', async () => {
      const page = await open([]);
      assert.equal(await page.$eval('#outline', (el) => el.tabIndex), 0);
      await page.focus('#outline');
      await press(page, ['Backspace', 'Delete', 'F2', 'Control+z']);
      assert.deepEqual(await rows(page), []);
      assert.equal(await page.locator('#add').isVisible(), true);
      await page.keyboard.press('Enter');
      assert.deepEqual(await rows(page), ['*✎']);
      assert.equal(await page.$eval('#outline', (el) => el.tabIndex), -1);
      assert.equal(await page.locator('#add').isVisible(), false);
      assert.equal(await page.evaluate(() => document.activeElement.tagName), 'TEXTAREA');
      await page.done();
    });

    it('remove buttons delete leaves, are disabled on parents, and keys on them are ignored', async () => {
      const page = await open();
      await rowLocator(page, 'A1').hover();
      await rowLocator(page, 'A1').locator('.remove').click();
      assert.deepEqual(await rows(page), ['A*', '-A2', 'B']);
      assert.equal(await rowLocator(page, 'A').locator('.remove').isDisabled(), true);
      // Keys typed on a remove button never reach the key map.
      await rowLocator(page, 'B').locator('.remove').focus();
      await press(page, ['Delete', 'Backspace', 'ArrowUp', 'F2', 'Alt+Shift+ArrowUp']);
      assert.deepEqual(await rows(page), ['A*', '-A2', 'B']);
      await page.done();
    });

    it('a remove button ends an edit first; the removed text is one undo step away', async () => {
      const page = await open();
      await rowLocator(page, 'A2').dblclick();
      await page.keyboard.type('!');
      await rowLocator(page, 'B').hover();
      await rowLocator(page, 'B').locator('.remove').click();
      assert.deepEqual(await rows(page), ['A', '-A1', '-A2!*']);
      await page.keyboard.press('Control+z');
      assert.deepEqual(await rows(page), ['A', '-A1', '-A2!', 'B*']);
      await page.keyboard.press('Control+z');
      assert.deepEqual(await rows(page), ['A', '-A1', '-A2*', 'B']);
      await page.done();
    });

    it('clicking another row ends the edit; double click opens it', async () => {
      const page = await open();
      await rowLocator(page, 'A1').dblclick();
      await page.keyboard.type('!');
      await rowLocator(page, 'B').locator('.topic').click();
      assert.deepEqual(await rows(page), ['A', '-A1!', '-A2', 'B*']);
      await rowLocator(page, 'A2').dblclick();
      assert.deepEqual(await rows(page), ['A', '-A1!', '-A2*✎', 'B']);
      await page.done();
    });
  });

  describe('input method composition', () => {
    async function composeIn(page, text) {
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
      return cdp;
    }

    // Chromium only: the composition comes through a CDP session.
    it('the Enter that confirms a composition never adds an item (chromium order)', { skip: engine.name !== 'chromium' }, async () => {
      const page = await open();
      await rowLocator(page, 'B').dblclick();
      const cdp = await composeIn(page, 'にほん');
      // The confirming Enter arrives while the composition is open, as key code 229.
      await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229 });
      await cdp.send('Input.insertText', { text: '日本' });
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
      assert.deepEqual(await rows(page), ['A', '-A1', '-A2', 'B日本*✎']);
      await page.done();
    });

    it('the Enter that confirms a composition never adds an item (WebKit order, synthetic events)', async () => {
      const page = await open();
      await rowLocator(page, 'B').dblclick();
      // WebKitGTK: a key-down with code 229 first, then the composition, then the
      // confirming Enter after compositionend, still carrying code 229.
      const keyCodes = await page.evaluate(() => {
        const editor = document.querySelector('#outline textarea');
        const key = (init) => editor.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
        const results = [];
        results.push(key({ key: 'Process', keyCode: 229 }));
        editor.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
        results.push(key({ key: 'Enter', keyCode: 229, isComposing: true }));
        editor.value += '日本';
        editor.dispatchEvent(new InputEvent('input', { inputType: 'insertCompositionText', data: '日本' }));
        editor.dispatchEvent(new CompositionEvent('compositionend', { data: '日本' }));
        results.push(key({ key: 'Enter', keyCode: 229 }));
        return results;
      });
      // Not cancelled: the outline left all three keys alone.
      assert.deepEqual(keyCodes, [true, true, true]);
      assert.deepEqual(await rows(page), ['A', '-A1', '-A2', 'B日本*✎']);
      await page.done();
    });

    it('while composing no key action, click or remove button takes effect', async () => {
      const page = await open();
      await rowLocator(page, 'B').dblclick();
      await page.evaluate(() => document.querySelector('#outline textarea').dispatchEvent(new CompositionEvent('compositionstart')));
      await page.keyboard.press('Tab');
      await page.keyboard.press('Escape');
      await rowLocator(page, 'A1').locator('.topic').click();
      await rowLocator(page, 'A1').locator('.remove').click();
      assert.deepEqual((await rows(page)).map((r) => r.replace(/\t/g, '')), ['A', '-A1', '-A2', 'B*✎']);
      await page.done();
    });

    it('a blur during a composition finishes the edit only after the composition ends', async () => {
      const page = await open();
      await rowLocator(page, 'B').dblclick();
      await page.evaluate(() => {
        const editor = document.querySelector('#outline textarea');
        editor.dispatchEvent(new CompositionEvent('compositionstart'));
        editor.value = 'B漢字';
        editor.blur();
      });
      assert.deepEqual(await rows(page), ['A', '-A1', '-A2', 'B漢字*✎']);
      await page.evaluate(() => document.querySelector('#outline textarea').dispatchEvent(new CompositionEvent('compositionend', { data: '漢字' })));
      assert.deepEqual(await rows(page), ['A', '-A1', '-A2', 'B漢字*']);
      // If focus returns before the composition ends, the edit stays open.
      await rowLocator(page, 'A1').dblclick();
      await page.evaluate(() => {
        const editor = document.querySelector('#outline textarea');
        editor.dispatchEvent(new CompositionEvent('compositionstart'));
        editor.blur();
        editor.focus();
        editor.dispatchEvent(new CompositionEvent('compositionend', { data: '' }));
      });
      assert.deepEqual(await rows(page), ['A', '-A1*✎', '-A2', 'B漢字']);
      await page.done();
    });
  });
});

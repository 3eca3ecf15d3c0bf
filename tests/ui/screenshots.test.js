// Pictures of the page for a person to judge: light and dark, a three-level
// outline in Japanese, an item being edited with a save error shown, and a
// drag with its drop line. Written to out/screenshots/, one set per engine
// (webkit-*.png as KELO shows it, chromium-*.png).
import { describe, it, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { outlineText, rowLocator } from './harness.js';
import { engines, useEngine } from './engines/index.js';

const outDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../out/screenshots');

const OUTLINE = [
  ['今週の目標', [
    ['企画書の下書きを仕上げる', [['競合調査の要点を三つにまとめる'], ['予算の概算']]],
    ['レビュー依頼'],
  ]],
  ['読書メモ', [['『思考の整理学』第2章']]],
  ['買い物'],
];

before(async () => {
  await mkdir(outDir, { recursive: true });
});

for (const engine of engines) describe(engine.name, { skip: engine.skip }, () => {
  const ui = useEngine(engine);

  function open(theme, config = {}) {
    return ui.open({ outline: outlineText(OUTLINE), manualTimers: true, ...config },
      { viewport: { width: 380, height: 560 }, scale: 2, storage: { 'brimmel.theme': theme } });
  }

  // Takes the picture once the page shows what its name claims: the theme,
  // and what `shows` (run in the page) says of the rest.
  async function shoot(page, theme, name, shows) {
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
    assert.deepEqual(await page.evaluate(shows), true, `${name}: the page shows what the picture is for`);
    const file = path.join(outDir, `${engine.name}-${theme}-${name}.png`);
    await page.screenshot({ path: file });
    const png = await readFile(file);
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG', `${file} is a picture`);
    assert.deepEqual(await page.errors(), []);
  }

  describe('screenshots', () => {
    for (const theme of ['light', 'dark']) {
      it(`${theme}: editing an item while a save has failed`, async () => {
        const page = await open(theme, { fail: { save_outline: 'No space left on device (os error 28)' } });
        await page.evaluate(() => window.dispatchEvent(new Event('blur')));
        await page.waitForFunction(() => !document.getElementById('retry').hidden, null, { timeout: 10000 });
        await rowLocator(page, 'レビュー依頼').dblclick();
        await page.keyboard.type('（金曜まで）');
        await shoot(page, theme, 'editing-save-error', () => document.activeElement?.value === 'レビュー依頼（金曜まで）'
          && !document.getElementById('retry').hidden);
        await page.done();
      });

      it(`${theme}: dragging an item to level 2`, async () => {
        const page = await open(theme);
        const source = await rowLocator(page, '買い物').boundingBox();
        const target = await rowLocator(page, '『思考の整理学』第2章').boundingBox();
        const rowsLeft = await page.$eval('#outline', (el) => el.getBoundingClientRect().left + parseFloat(getComputedStyle(el).paddingLeft));
        await page.mouse.move(source.x + 10, source.y + source.height / 2);
        await page.mouse.down();
        await page.mouse.move(source.x + 12, source.y + source.height / 2 - 3, { steps: 10 });
        for (let i = 0; i < 2; i++) await page.mouse.move(rowsLeft + 29, target.y + target.height - 2, { steps: 12 });
        assert.equal(await page.$eval('.drop-line', (line) => line.dataset.label), '2階層 · 子へ');
        await shoot(page, theme, 'drag', () => document.querySelector('.drop-line')?.isConnected === true);
        await page.mouse.up();
        await page.done();
      });
    }
  });
});

// The theme button with its stored choice, the help panel, and the style
// sheet's palettes and hidden rule, on WebKitGTK and on Chromium.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { outlineText } from './harness.js';
import { engines, useEngine } from './engines/index.js';

for (const engine of engines) describe(engine.name, { skip: engine.skip }, () => {
  const ui = useEngine(engine);

  const OUTLINE = outlineText([['A']]);

  /** A page whose local storage holds `stored` as the theme (undefined: nothing). */
  function openWithStored(stored, config = {}) {
    return ui.open({ outline: OUTLINE, ...config }, { storage: stored === undefined ? {} : { 'brimmel.theme': stored } });
  }

  function themeState(page) {
    return page.evaluate(() => {
      const button = document.getElementById('theme');
      return [document.documentElement.dataset.theme, button.textContent, button.getAttribute('aria-label')];
    });
  }

  const LIGHT = ['light', 'Dark', 'Dark themeに切り替え'];
  const DARK = ['dark', 'Light', 'Light themeに切り替え'];

  describe('theme', () => {
    const stored = [
      [undefined, LIGHT], ['dark', DARK], ['light', LIGHT], ['', LIGHT], ['Dark', LIGHT], ['blue', LIGHT],
    ];
    for (const [value, expected] of stored) {
      it(`starts ${expected[0]} with ${value === undefined ? 'nothing' : JSON.stringify(value)} stored`, async () => {
        const page = await openWithStored(value);
        assert.deepEqual(await themeState(page), expected);
        await page.done();
      });
    }

    it('the button switches, stores the choice, and the choice survives a reload', async () => {
      const page = await openWithStored(undefined);
      await page.click('#theme');
      assert.deepEqual(await themeState(page), DARK);
      assert.equal(await page.evaluate(() => localStorage.getItem('brimmel.theme')), 'dark');
      await page.reload();
      await page.waitForFunction(() => !document.getElementById('add').disabled, null, { timeout: 10000 });
      assert.deepEqual(await themeState(page), DARK);
      await page.click('#theme');
      assert.deepEqual(await themeState(page), LIGHT);
      assert.equal(await page.evaluate(() => localStorage.getItem('brimmel.theme')), 'light');
      await page.done();
    });

    it('without local storage: starts light, reports the failure and keeps the theme', async () => {
      const page = await openWithStored(undefined, { noStorage: true });
      assert.deepEqual(await themeState(page), LIGHT);
      await page.click('#theme');
      assert.deepEqual(await themeState(page), LIGHT);
      const notice = await page.evaluate(() => [document.getElementById('notice').textContent, document.getElementById('notice').className]);
      assert.deepEqual(notice, ['テーマを保存できません: SecurityError: The operation is insecure.', 'error']);
      await page.done();
    });

    it('a full store refuses the choice the same way', async () => {
      const page = await openWithStored(undefined);
      await page.evaluate(() => {
        Storage.prototype.setItem = () => { throw new DOMException('quota exceeded', 'QuotaExceededError'); };
      });
      await page.click('#theme');
      assert.deepEqual(await themeState(page), LIGHT);
      assert.equal(await page.locator('#notice').textContent(), 'テーマを保存できません: QuotaExceededError: quota exceeded');
      await page.done();
    });

    it('every colour token takes its palette value, with the matching colour scheme', async () => {
      const palettes = {
        light: { '--text': '#292f32', '--background': '#f7f6f2', '--muted': '#66716c', '--hover': '#e5e8e1', '--selected': '#e2e8de',
          '--bullet': '#7d8980', '--accent': '#32735d', '--error': '#a13e32', '--invalid': '#f4dfda', '--editor': '#fff', 'color-scheme': 'light' },
        dark: { '--text': '#dce0da', '--background': '#202321', '--muted': '#a1aba3', '--hover': '#323a34', '--selected': '#37433a',
          '--bullet': '#9aa79c', '--accent': '#93c8a5', '--error': '#f0a398', '--invalid': '#533a36', '--editor': '#2a302c', 'color-scheme': 'dark' },
      };
      const page = await openWithStored(undefined);
      for (const theme of ['light', 'dark']) {
        if (theme === 'dark') await page.click('#theme');
        const values = await page.evaluate((names) => {
          const style = getComputedStyle(document.documentElement);
          return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name).trim()]));
        }, Object.keys(palettes[theme]));
        assert.deepEqual(values, palettes[theme], theme);
      }
      await page.done();
    });
  });

  describe('help panel and hidden elements', () => {
    it('opens and closes with its button, on a pointer down outside, and on Escape at the button', async () => {
      const page = await openWithStored(undefined);
      const state = () => page.evaluate(() => [document.getElementById('help-panel').hidden,
        document.getElementById('help').getAttribute('aria-expanded'),
        getComputedStyle(document.getElementById('help-panel')).display]);
      assert.deepEqual(await state(), [true, 'false', 'none']);
      await page.click('#help');
      assert.deepEqual(await state(), [false, 'true', 'block']);
      assert.deepEqual(await page.$$eval('#help-panel li', (items) => items.map((li) => li.textContent)), [
        '↑ / ↓ 選択', 'Enter 次の項目', 'Tab / Shift+Tab 階層変更', 'F2 / double click 編集',
        'Escape 編集終了', 'Alt+Shift+↑ / ↓ 構造移動', 'Ctrl+Z 戻す',
        'Ctrl+Shift+Z / Ctrl+Y やり直す', 'Ctrl+C 枝をコピー', 'Ctrl+V リストを貼り付け', 'Ctrl+Q 終了', 'Drag 横位置で階層指定']);
      // Inside the panel it stays open.
      await page.locator('#help-panel li').nth(2).click();
      assert.deepEqual(await state(), [false, 'true', 'block']);
      await page.click('#help');
      assert.deepEqual(await state(), [true, 'false', 'none']);
      await page.click('#help');
      await page.mouse.click(30, 400);
      assert.deepEqual(await state(), [true, 'false', 'none']);
      await page.click('#help');
      await page.focus('#help');
      const prevented = await page.evaluate(() => {
        const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
        document.getElementById('help').dispatchEvent(event);
        return event.defaultPrevented;
      });
      assert.equal(prevented, true);
      assert.deepEqual(await state(), [true, 'false', 'none']);
      await page.click('#help');
      await page.keyboard.press('Escape');
      assert.deepEqual(await state(), [true, 'false', 'none']);
      await page.done();
    });

    it('the hidden attribute wins over every display rule', async () => {
      const page = await openWithStored(undefined);
      const displays = await page.evaluate(() => ['add', 'retry', 'help-panel'].map((id) => getComputedStyle(document.getElementById(id)).display));
      assert.deepEqual(displays, ['none', 'none', 'none']);
      await page.done();
    });

    it('the page document: language, title, the early theme script and one module, one style sheet, no inline script', async () => {
      const page = await openWithStored(undefined);
      const doc = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        title: document.title,
        charset: document.characterSet,
        viewport: document.querySelector('meta[name="viewport"]').content,
        scripts: [...document.scripts].filter((s) => !s.src.includes('fake-host')).map((s) => [s.type, s.getAttribute('src'), s.textContent.trim()]),
        sheets: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
        body: [...document.body.children].filter((el) => el.id !== 'dock-resize').map((el) => el.tagName.toLowerCase() + (el.id ? `#${el.id}` : '')),
        header: [...document.querySelector('header').children].map((el) => `${el.tagName.toLowerCase()}#${el.id}`),
        section: [document.querySelector('section').getAttribute('aria-label'), ...[...document.querySelector('section').children].map((el) => el.id)],
        footer: [...document.querySelector('footer').children].map((el) => el.textContent),
        outline: document.getElementById('outline').getAttribute('aria-label'),
        notice: [document.getElementById('notice').getAttribute('role'), document.getElementById('notice').getAttribute('aria-live')],
      }));
      assert.deepEqual(doc, {
        lang: 'ja', title: 'KELO', charset: 'UTF-8', viewport: 'width=device-width, initial-scale=1.0',
        scripts: [['', 'assets/theme-early.js', ''], ['module', 'assets/main.js', '']], sheets: ['assets/styles.css'],
        body: ['header', 'main#outline', 'button#add', 'section', 'footer'],
        header: ['button#fixed-mode', 'button#help', 'button#close', 'aside#help-panel'],
        section: ['通知', 'notice', 'retry'],
        footer: ['KELO', 'Dark'],
        outline: '現在の思考のアウトライン',
        notice: ['status', 'polite'],
      });
      assert.deepEqual(await page.errors(), []);
      await page.done();
    });
  });
});

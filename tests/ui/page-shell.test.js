// Start-up, the notice line, saving and closing, against the fake host, on
// WebKitGTK and on Chromium.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { outlineText, rows, rowLocator } from './harness.js';
import { engines, useEngine } from './engines/index.js';
import { waitInPage } from '../support-js/wait.js';

const BASE = [['A', [['A1']]], ['B']];
const SAVE_FAILED = '保存できません。閉じずに再試行してください: ';

for (const engine of engines) describe(engine.name, { skip: engine.skip }, () => {
  const ui = useEngine(engine);

  function open(config = {}, options = {}) {
    return ui.open({ outline: outlineText(BASE), manualTimers: true, ...config }, options);
  }

  const fake = (page, fn, arg) => page.evaluate(fn, arg);
  const calls = (page, cmd) => fake(page, (c) => window.__fakeHost.calls.filter((x) => x.cmd === c).length, cmd);
  const savedTexts = (page) => fake(page, () => window.__fakeHost.saves.map((text) => JSON.parse(text).nodes.map((n) => n.text)));

  async function noticeState(page) {
    return page.evaluate(() => {
      const notice = document.getElementById('notice');
      return {
        text: notice.textContent,
        error: notice.classList.contains('error'),
        shown: getComputedStyle(notice).display !== 'none',
        retry: !document.getElementById('retry').hidden,
      };
    });
  }

  // Lets the page's promise chains settle: the fake host answers at once, so
  // everything that can happen has happened by the next macrotask.
  function settle(page) {
    return page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  }

  describe('start-up', () => {
    it('with no outline file: one empty item, saved without any edit', async () => {
      const page = await ui.open({ outline: null });
      assert.deepEqual(await rows(page), ['*']);
      await waitInPage(page, () => window.__fakeHost.saves.length === 1);
      const saved = JSON.parse(await fake(page, () => window.__fakeHost.saves[0]));
      assert.equal(saved.nodes.length, 1);
      assert.equal(saved.nodes[0].text, '');
      await page.done();
    });

    it('names the copy of unsaved edits the last exit left, until the first edit', async () => {
      const path = '/home/u/.local/share/app.talvik.kelo/outline (unsaved 2026-12-16 203015).json';
      const page = await open({ unsavedCopy: { path } });
      await waitInPage(page, (p) => document.getElementById('notice').textContent.endsWith(p), path);
      assert.deepEqual(await noticeState(page), {
        text: `前回の終了時に outline.json へ保存できなかった編集を、別のファイルに残しました: ${path}`,
        error: false,
        shown: true,
        retry: false,
      });
      await rowLocator(page, 'B').dblclick();
      await page.keyboard.type('!');
      assert.equal((await noticeState(page)).text, '');
      await page.done();
    });

    it('keeps the outline inert and #add disabled until the close request is intercepted', async () => {
      // The start's first listen is the close request's; the window controls listen only after it.
      const page = await open({ outline: outlineText([]), hold: ['plugin:event|listen'] }, { ready: false });
      await waitInPage(page, () => window.__fakeHost.held.length === 1);
      assert.deepEqual(await page.evaluate(() => [document.getElementById('outline').inert, document.getElementById('add').disabled]), [true, true]);
      await page.click('#add', { force: true, timeout: 2000 }).catch(() => {});
      await page.focus('#outline');
      await page.keyboard.press('Enter');
      assert.deepEqual(await rows(page), []);
      await fake(page, () => window.__fakeHost.release('plugin:event|listen'));
      await waitInPage(page, () => !document.getElementById('outline').inert && !document.getElementById('add').disabled);
      await page.click('#add');
      assert.deepEqual(await rows(page), ['*✎']);
      await page.done();
    });

    const fatal = [
      ['text that is not JSON', { outline: '{"schemaVersion": 1,' }, /^読み込めません。ファイルは変更していません: SyntaxError: /],
      ['a document four levels deep', { outline: outlineText([['1', [['2', [['3', [['4']]]]]]]]) },
        /^読み込めません。ファイルは変更していません: OutlineError: アウトラインは最大3階層です。$/],
      ['a failing load command', { fail: { load_outline: 'Permission denied (os error 13)' } },
        /^読み込めません。ファイルは変更していません: Permission denied \(os error 13\)$/],
    ];
    for (const [name, config, expected] of fatal) {
      it(`fatal path, ${name}: message, no document, nothing saved, window closes normally`, async () => {
        const page = await open(config, { ready: false });
        await waitInPage(page, () => document.getElementById('notice').textContent !== '');
        const state = await noticeState(page);
        assert.match(state.text, expected);
        assert.equal(state.error, false);
        assert.deepEqual(await rows(page), []);
        assert.equal(await page.$eval('#add', (el) => el.disabled), true);
        // Even a flush-worthy moment saves nothing.
        await page.evaluate(() => window.dispatchEvent(new Event('blur')));
        await settle(page);
        assert.equal(await calls(page, 'save_outline'), 0);
        await fake(page, () => window.__fakeHost.closeRequest());
        assert.equal(await fake(page, () => window.__fakeHost.closedByHost), true);
        assert.equal(await page.$eval('#fixed-mode', (el) => [el.disabled, el.title].join()), 'true,固定なし');
        await page.done();
      });
    }
  });

  describe('notices', () => {
    it('what start-up could not do is said in the notice line', async () => {
      const page = await open({ startWarnings: ['single instance unavailable: open /x: Not a directory (os error 20)'] });
      await waitInPage(page, () => document.getElementById('notice').textContent !== '');
      assert.equal((await noticeState(page)).text,
        '二重起動を防げません。もう一度起動すると、同じアウトラインを別のウィンドウで開きます: single instance unavailable: open /x: Not a directory (os error 20)');
      await page.done();
    });

    it('a save failure beats the view message, and the view message returns after a successful retry', async () => {
      const page = await open({ fail: { save_outline: 'No space left on device (os error 28)' } });
      await rowLocator(page, 'A').locator('.topic').click();
      await page.keyboard.press('Delete');
      const refused = '子のある項目は削除できません。先に子を移動してください。';
      assert.deepEqual(await noticeState(page), { text: refused, error: false, shown: true, retry: false });
      // The start's scheduled save is still pending: losing focus saves it, and fails.
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      await waitInPage(page, () => !document.getElementById('retry').hidden);
      assert.deepEqual(await noticeState(page),
        { text: `${SAVE_FAILED}No space left on device (os error 28)`, error: true, shown: true, retry: true });
      // Editing goes on; a new view message does not replace the failure.
      await page.keyboard.press('Delete');
      assert.equal((await noticeState(page)).text, `${SAVE_FAILED}No space left on device (os error 28)`);
      await fake(page, () => { window.__fakeHost.fail.save_outline = null; });
      await page.click('#retry');
      await waitInPage(page, () => document.getElementById('retry').hidden);
      assert.deepEqual(await noticeState(page), { text: refused, error: false, shown: true, retry: false });
      assert.equal(await calls(page, 'save_outline'), 2);
      await page.done();
    });

    it('a settings failure beats the view message; a save failure beats both', async () => {
      const page = await open({ noStorage: true, fail: { save_outline: 'disk gone' } });
      await rowLocator(page, 'A').locator('.topic').click();
      await page.keyboard.press('Delete');
      await page.click('#theme');
      const themeFailure = (await noticeState(page)).text;
      assert.match(themeFailure, /^テーマを保存できません: SecurityError: /);
      assert.equal((await noticeState(page)).error, true);
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      await waitInPage(page, () => !document.getElementById('retry').hidden);
      assert.equal((await noticeState(page)).text, `${SAVE_FAILED}disk gone`);
      await fake(page, () => { window.__fakeHost.fail.save_outline = null; });
      await page.click('#retry');
      await waitInPage(page, () => document.getElementById('retry').hidden);
      assert.deepEqual(await noticeState(page), { text: themeFailure, error: true, shown: true, retry: false });
      await page.done();
    });

    it('a change clears the view message; the notice is hidden while empty', async () => {
      const page = await open();
      await rowLocator(page, 'A').locator('.topic').click();
      await page.keyboard.press('Delete');
      assert.equal((await noticeState(page)).shown, true);
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Tab');
      assert.deepEqual(await rows(page), ['A', '-A1*', 'B']);
      await rowLocator(page, 'B').locator('.topic').click();
      await page.keyboard.press('Tab');
      assert.deepEqual(await noticeState(page), { text: '', error: false, shown: false, retry: false });
      await page.done();
    });
  });

  describe('saving', () => {
    it('losing focus or being hidden saves what is pending at once, and sends nothing when clean', async () => {
      const page = await open();
      await settle(page);
      assert.equal(await calls(page, 'save_outline'), 0);
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      await waitInPage(page, () => window.__fakeHost.saves.length === 1);
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      await settle(page);
      assert.equal(await calls(page, 'save_outline'), 1);
      await rowLocator(page, 'B').dblclick();
      await page.keyboard.type('2');
      await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await waitInPage(page, () => window.__fakeHost.saves.length === 2);
      assert.deepEqual((await savedTexts(page))[1], ['A', 'B2']);
      await page.done();
    });

    it('#add shows while the outline is empty and adds the first item', async () => {
      const page = await open({ outline: outlineText([['only']]) });
      assert.equal(await page.locator('#add').isVisible(), false);
      await rowLocator(page, 'only').locator('.topic').click();
      await page.keyboard.press('Delete');
      assert.equal(await page.locator('#add').isVisible(), true);
      assert.equal(await page.locator('#add').textContent(), '＋ 最初の項目');
      await page.click('#add');
      assert.deepEqual(await rows(page), ['*✎']);
      assert.equal(await page.locator('#add').isVisible(), false);
      await page.done();
    });
  });

  describe('another program\'s version', () => {
    const THEIRS = outlineText([['theirs']]);

    // A page with nothing unsaved and row B selected; then another program's
    // version in the file, whose load waits for the test.
    async function lookWithLoadHeld(page) {
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      await waitInPage(page, () => window.__fakeHost.saves.length === 1);
      await rowLocator(page, 'B').locator('.topic').click();
      await fake(page, (text) => {
        Object.assign(window.__fakeHost, { outline: text, otherVersion: 'v2' });
        window.__fakeHost.hold.add('load_outline');
        window.dispatchEvent(new Event('focus'));
      }, THEIRS);
      await waitInPage(page, () => window.__fakeHost.held.some((call) => call.cmd === 'load_outline'));
    }

    it('keys pressed while it loads make a new item that stays; the host is not told to take the other version', async () => {
      const page = await open();
      await lookWithLoadHeld(page);
      await page.keyboard.press('Enter');
      await page.keyboard.type('new');
      await fake(page, () => window.__fakeHost.release('load_outline'));
      await settle(page);
      assert.deepEqual(await rows(page), ['A', '-A1', 'B', 'new*✎']);
      assert.deepEqual(await fake(page, () => window.__fakeHost.calls.filter((c) => c.cmd === 'load_outline').map((c) => c.args)),
        [{}, { pending: true }]);
      assert.equal(await fake(page, () => window.__fakeHost.accepted), 0);
      await page.keyboard.press('Escape');
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      await waitInPage(page, () => window.__fakeHost.saves.length === 2);
      assert.deepEqual((await savedTexts(page))[1], ['A', 'B', 'new']);
      await page.done();
    });

    it('with nothing done meanwhile it is shown, said so, and taken by the host', async () => {
      const page = await open();
      await lookWithLoadHeld(page);
      await fake(page, () => window.__fakeHost.release('load_outline'));
      await waitInPage(page, () => window.__fakeHost.accepted === 1);
      assert.deepEqual(await rows(page), ['theirs*']);
      assert.equal((await noticeState(page)).text, 'outline.json が他のプログラムで変更されたため、読み込み直しました。');
      await page.done();
    });
  });

  describe('host commands', () => {
    it('start, save and close send only commands the host knows; an unknown one is refused as the host refuses it', async () => {
      const page = await open({}, { ready: () => !document.getElementById('fixed-mode').disabled });
      await rowLocator(page, 'B').dblclick();
      await page.keyboard.type('!');
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      await waitInPage(page, () => window.__fakeHost.saves.length === 1);
      await fake(page, () => window.__fakeHost.closeRequest());
      await waitInPage(page, () => window.__fakeHost.destroyed);
      assert.deepEqual(await fake(page, () => window.__fakeHost.refused), []);
      // What the real host answers for a name outside its command table or its grant.
      const unknown = [
        ['open_file', 'command open_file not found'],
        ['plugin:shell|open', 'plugin:shell|open not allowed'],
        ['tab\there\\', 'command tab\\u0009here\\\\ not found'],
      ];
      const answers = await fake(page, (names) => Promise.all(names.map((cmd) => window.webkit.messageHandlers.kelo
        .postMessage({ cmd, args: {} }).then((text) => `answered ${text}`, (error) => String(error)))), unknown.map(([cmd]) => cmd));
      assert.deepEqual(answers, unknown.map(([, text]) => text));
      assert.deepEqual(await fake(page, () => window.__fakeHost.refused), unknown.map(([cmd]) => cmd));
      await page.done();
    });
  });

  describe('closing', () => {
    it('a second close request during a slow save is absorbed; the first sequence saves and destroys', async () => {
      const page = await open({ hold: ['save_outline'] });
      await rowLocator(page, 'B').dblclick();
      await page.keyboard.type('!');
      await fake(page, () => window.__fakeHost.closeRequest());
      await waitInPage(page, () => window.__fakeHost.held.length === 1);
      assert.deepEqual(await page.evaluate(() => [document.getElementById('outline').inert, document.getElementById('add').disabled]), [true, true]);
      await fake(page, () => window.__fakeHost.closeRequest());
      await settle(page);
      await fake(page, () => window.__fakeHost.release('save_outline'));
      await waitInPage(page, () => window.__fakeHost.destroyed);
      await settle(page);
      assert.equal(await calls(page, 'save_outline'), 1);
      assert.equal(await calls(page, 'save_window_state'), 1);
      assert.equal(await calls(page, 'plugin:window|destroy'), 1);
      assert.deepEqual(await savedTexts(page), [['A', 'B!']]);
      // The window state is recorded after the save, and the window destroyed last.
      const order = await fake(page, () => window.__fakeHost.calls.map((c) => c.cmd).filter((c) => ['save_outline', 'save_window_state', 'plugin:window|destroy'].includes(c)));
      assert.deepEqual(order, ['save_outline', 'save_window_state', 'plugin:window|destroy']);
      await page.done();
    });

    it('a failing save keeps the window open with the failure and retry shown; the next request tries again', async () => {
      const page = await open({ fail: { save_outline: 'Read-only file system (os error 30)' } });
      await fake(page, () => window.__fakeHost.closeRequest());
      await waitInPage(page, () => !document.getElementById('retry').hidden && !document.getElementById('outline').inert);
      assert.deepEqual(await noticeState(page),
        { text: `${SAVE_FAILED}Read-only file system (os error 30)`, error: true, shown: true, retry: true });
      assert.equal(await fake(page, () => window.__fakeHost.destroyed), false);
      assert.equal(await calls(page, 'save_window_state'), 0);
      assert.equal(await page.$eval('#add', (el) => el.disabled), false);
      // Still usable.
      await rowLocator(page, 'B').locator('.topic').click();
      await page.keyboard.press('Tab');
      assert.deepEqual(await rows(page), ['A', '-A1', '-B*']);
      await fake(page, () => { window.__fakeHost.fail.save_outline = null; });
      await fake(page, () => window.__fakeHost.closeRequest());
      await waitInPage(page, () => window.__fakeHost.destroyed);
      assert.deepEqual((await savedTexts(page)).at(-1), ['A']);
      await page.done();
    });

    it('Ctrl+Q closes as the close button does, from the editor too: the typed text is saved first', async () => {
      const page = await open();
      await rowLocator(page, 'B').dblclick();
      await page.keyboard.type('!');
      await page.keyboard.press('Control+q');
      await waitInPage(page, () => window.__fakeHost.destroyed);
      assert.deepEqual((await savedTexts(page)).at(-1), ['A', 'B!']);
      const order = await fake(page, () => window.__fakeHost.calls.map((c) => c.cmd).filter((c) => ['save_outline', 'save_window_state', 'plugin:window|destroy'].includes(c)));
      assert.deepEqual(order.slice(-3), ['save_outline', 'save_window_state', 'plugin:window|destroy']);
      await page.done();
    });

    it('Ctrl+Q on a page that could not load closes the window and saves nothing', async () => {
      const page = await open({ fail: { load_outline: 'Permission denied (os error 13)' } }, { ready: false });
      await waitInPage(page, () => document.getElementById('notice').textContent !== '');
      await page.keyboard.press('Control+q');
      await waitInPage(page, () => window.__fakeHost.destroyed);
      assert.equal(await calls(page, 'save_outline'), 0);
      await page.done();
    });

    it('a failing window-state command shows the close failure and keeps the window', async () => {
      const page = await open({ fail: { save_window_state: 'no window "main"' } });
      await fake(page, () => window.__fakeHost.closeRequest());
      await waitInPage(page, () => document.getElementById('notice').textContent !== '');
      assert.deepEqual(await noticeState(page), { text: '終了できません: no window "main"', error: false, shown: true, retry: false });
      assert.equal(await fake(page, () => window.__fakeHost.destroyed), false);
      assert.equal(await page.evaluate(() => document.getElementById('outline').inert), false);
      await page.done();
    });
  });
});

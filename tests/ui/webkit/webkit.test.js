// The key map, the input-method guards and the notice line on WebKitGTK, the
// engine the product ships on, through WebKitWebDriver and MiniBrowser.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { outlineText, readRows } from '../harness.js';
import { BASE, KEY_CASES } from '../key-cases.js';
import { KEY, useWebKitSession } from './webdriver.js';

const webkit = useWebKitSession();
const { skip } = webkit;


async function open(spec = BASE, config = {}) {
  const host = JSON.stringify({ outline: outlineText(spec), manualTimers: true, ...config });
  await webkit.session.go(`${webkit.server.url}?host=${encodeURIComponent(host)}`);
  await webkit.session.waitFor(() => !document.getElementById('outline').inert && !document.getElementById('add').disabled, 'the page to start');
}

/** Playwright key names ("Alt+Shift+ArrowUp", {type: "xy"}) as WebDriver key chords. */
function chords(keys) {
  return keys.flatMap((key) => (typeof key === 'object'
    ? [...key.type]
    : [key.split('+').map((part) => KEY[part] ?? part)]));
}

function clickRow(text) {
  return webkit.session.run((t) => {
    const row = [...document.querySelectorAll('#outline > .row')].find((r) => r.querySelector('.topic')?.textContent === t);
    row.querySelector('.topic').click();
  }, text);
}

function editRow(text) {
  return webkit.session.run((t) => {
    const row = [...document.querySelectorAll('#outline > .row')].find((r) => r.querySelector('.topic')?.textContent === t);
    row.querySelector('.topic').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  }, text);
}

const rows = () => webkit.session.run(readRows);
const notice = () => webkit.session.run(() => {
  const el = document.getElementById('notice');
  return { text: el.textContent, error: el.classList.contains('error'), retry: !document.getElementById('retry').hidden };
});

describe('key map on WebKitGTK', { skip }, () => {
  for (const [name, start, keys, expected, expectedNotice] of KEY_CASES) {
    it(name, async () => {
      await open();
      await clickRow(start);
      await webkit.session.keys(chords(keys));
      assert.deepEqual(await rows(), expected);
      assert.equal((await notice()).text, expectedNotice);
    });
  }
});

describe('input method on WebKitGTK', { skip }, () => {
  it('the Enter that confirms a composition never adds an item (WebKit event order)', async () => {
    await open();
    await editRow('B');
    // WebKitGTK: key-down 229 first, then the composition; the confirming
    // Enter comes after compositionend and still carries code 229.
    const notCancelled = await webkit.session.run(() => {
      const editor = document.querySelector('#outline textarea');
      const key = (init) => editor.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
      const results = [key({ key: 'Process', keyCode: 229 })];
      editor.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
      results.push(key({ key: 'Enter', keyCode: 229, isComposing: true }));
      editor.value += '日本';
      editor.dispatchEvent(new InputEvent('input', { inputType: 'insertCompositionText', data: '日本' }));
      editor.dispatchEvent(new CompositionEvent('compositionend', { data: '日本' }));
      results.push(key({ key: 'Enter', keyCode: 229 }));
      return results.concat(new KeyboardEvent('keydown', { keyCode: 229 }).keyCode);
    });
    assert.deepEqual(notCancelled, [true, true, true, 229]);
    assert.deepEqual(await rows(), ['A', '-A1', '-A2', 'B日本*✎']);
  });

  it('a blur during a composition finishes the edit only after it ends', async () => {
    await open();
    await editRow('B');
    await webkit.session.run(() => {
      const editor = document.querySelector('#outline textarea');
      editor.dispatchEvent(new CompositionEvent('compositionstart'));
      editor.value = 'B漢字';
      editor.blur();
    });
    assert.deepEqual(await rows(), ['A', '-A1', '-A2', 'B漢字*✎']);
    await webkit.session.run(() => document.querySelector('#outline textarea').dispatchEvent(new CompositionEvent('compositionend', { data: '漢字' })));
    assert.deepEqual(await rows(), ['A', '-A1', '-A2', 'B漢字*']);
  });
});

describe('notices on WebKitGTK', { skip }, () => {
  const SAVE_FAILED = '保存できません。閉じずに再試行してください: disk full';
  const REFUSED = '子のある項目は削除できません。先に子を移動してください。';

  it('a save failure beats the view message; after a successful retry the message returns', async () => {
    await open(BASE, { saveError: 'disk full' });
    await clickRow('A');
    await webkit.session.keys([KEY.Delete]);
    assert.deepEqual(await notice(), { text: REFUSED, error: false, retry: false });
    await webkit.session.run(() => window.dispatchEvent(new Event('blur')));
    await webkit.session.waitFor(() => !document.getElementById('retry').hidden, 'the save failure');
    assert.deepEqual(await notice(), { text: SAVE_FAILED, error: true, retry: true });
    await webkit.session.run(() => { window.__fakeHost.saveError = null; document.getElementById('retry').click(); });
    await webkit.session.waitFor(() => document.getElementById('retry').hidden, 'the retry');
    assert.deepEqual(await notice(), { text: REFUSED, error: false, retry: false });
  });

  it('a theme storage failure beats the view message and loses to a save failure', async () => {
    await open(BASE, { saveError: 'disk full' });
    await clickRow('A');
    await webkit.session.keys([KEY.Delete]);
    await webkit.session.run(() => {
      Storage.prototype.setItem = () => { throw new DOMException('quota exceeded', 'QuotaExceededError'); };
      document.getElementById('theme').click();
    });
    assert.deepEqual(await notice(), { text: 'テーマを保存できません: QuotaExceededError: quota exceeded', error: true, retry: false });
    await webkit.session.run(() => window.dispatchEvent(new Event('blur')));
    await webkit.session.waitFor(() => !document.getElementById('retry').hidden, 'the save failure');
    assert.deepEqual(await notice(), { text: SAVE_FAILED, error: true, retry: true });
  });

  it('closing with a failing save keeps the window; a second request during a slow save is absorbed', async () => {
    await open(BASE, { saveError: 'disk full' });
    await webkit.session.run(() => window.__fakeHost.closeRequest());
    await webkit.session.waitFor(() => !document.getElementById('retry').hidden && !document.getElementById('outline').inert, 'the failed close');
    assert.deepEqual(await notice(), { text: SAVE_FAILED, error: true, retry: true });
    assert.equal(await webkit.session.run(() => window.__fakeHost.destroyed), false);
    await webkit.session.run(() => {
      Object.assign(window.__fakeHost, { saveError: null, holdSaves: true });
      window.__fakeHost.closeRequest();
    });
    await webkit.session.waitFor(() => window.__fakeHost.held.length === 1, 'the held save');
    await webkit.session.run(() => { window.__fakeHost.closeRequest(); window.__fakeHost.releaseSaves(); });
    await webkit.session.waitFor(() => window.__fakeHost.destroyed, 'the window to be destroyed');
    const counts = await webkit.session.run(() => ['save_window_state', 'plugin:window|destroy'].map((c) => window.__fakeHost.calls.filter((x) => x === c).length));
    assert.deepEqual(counts, [1, 1]);
  });
});

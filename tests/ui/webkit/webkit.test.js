// The notice line on WebKitGTK, the engine the product ships on, through
// WebKitWebDriver and MiniBrowser: the orders of failures that the
// two-engine files (page-shell, keyboard) do not cover.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { outlineText } from '../harness.js';
import { BASE } from '../key-cases.js';
import { KEY, useWebKitSession } from './webdriver.js';

const webkit = useWebKitSession();
const { skip } = webkit;

async function open(spec = BASE, config = {}) {
  const host = JSON.stringify({ outline: outlineText(spec), manualTimers: true, ...config });
  await webkit.session.go(`${webkit.server.url}?host=${encodeURIComponent(host)}`);
  await webkit.session.waitFor(() => !document.getElementById('outline').inert && !document.getElementById('add').disabled, 'the page to start');
}

function clickRow(text) {
  return webkit.session.run((t) => {
    const row = [...document.querySelectorAll('#outline > .row')].find((r) => r.querySelector('.topic')?.textContent === t);
    row.querySelector('.topic').click();
  }, text);
}

const notice = () => webkit.session.run(() => {
  const el = document.getElementById('notice');
  return { text: el.textContent, error: el.classList.contains('error'), retry: !document.getElementById('retry').hidden };
});

describe('notices on WebKitGTK', { skip }, () => {
  const SAVE_FAILED = '保存できません。閉じずに再試行してください: disk full';
  const REFUSED = '子のある項目は削除できません。先に子を移動してください。';

  it('a theme storage failure beats the view message and loses to a save failure', async () => {
    await open(BASE, { fail: { save_outline: 'disk full' } });
    await clickRow('A');
    await webkit.session.keys([KEY.Delete]);
    assert.deepEqual(await notice(), { text: REFUSED, error: false, retry: false });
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
    await open(BASE, { fail: { save_outline: 'disk full' } });
    await webkit.session.run(() => window.__fakeHost.closeRequest());
    await webkit.session.waitFor(() => !document.getElementById('retry').hidden && !document.getElementById('outline').inert, 'the failed close');
    assert.deepEqual(await notice(), { text: SAVE_FAILED, error: true, retry: true });
    assert.equal(await webkit.session.run(() => window.__fakeHost.destroyed), false);
    await webkit.session.run(() => {
      window.__fakeHost.fail.save_outline = null;
      window.__fakeHost.hold.add('save_outline');
      window.__fakeHost.closeRequest();
    });
    await webkit.session.waitFor(() => window.__fakeHost.held.length === 1, 'the held save');
    await webkit.session.run(() => { window.__fakeHost.closeRequest(); window.__fakeHost.release('save_outline'); });
    await webkit.session.waitFor(() => window.__fakeHost.destroyed, 'the window to be destroyed');
    const counts = await webkit.session.run(() => ['save_window_state', 'plugin:window|destroy'].map((c) => window.__fakeHost.calls.filter((x) => x.cmd === c).length));
    assert.deepEqual(counts, [1, 1]);
  });
});

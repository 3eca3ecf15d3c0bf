// The notice after the host reloaded the page because its web process ended,
// on WebKitGTK. The host marks such a reload with "#web-process-ended".
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { outlineText, readRows } from '../harness.js';
import { BASE } from '../key-cases.js';
import { KEY, useWebKitSession } from './webdriver.js';

const webkit = useWebKitSession();
const { skip } = webkit;
const RELOADED = '表示処理が異常終了したため、保存済みの内容を読み込み直しました。直前の最大5秒の編集は失われた可能性があります。';


async function open(fragment, config = {}) {
  const host = JSON.stringify({ outline: outlineText(BASE), manualTimers: true, ...config });
  await webkit.session.go(`${webkit.server.url}?host=${encodeURIComponent(host)}${fragment}`);
  await webkit.session.waitFor(() => document.getElementById('add').disabled === false
    || document.getElementById('notice').textContent !== '', 'the page to start or fail');
}

const notice = () => webkit.session.run(() => {
  const el = document.getElementById('notice');
  return { text: el.textContent, error: el.classList.contains('error') };
});

describe('page reloaded after its web process ended', { skip }, () => {
  it('says what happened and what may be lost; the first edit clears it; a plain start says nothing', async () => {
    await open('#web-process-ended');
    assert.deepEqual(await notice(), { text: RELOADED, error: false });
    assert.deepEqual(await webkit.session.run(readRows), ['A*', '-A1', '-A2', 'B']);
    await webkit.session.run(() => [...document.querySelectorAll('#outline .topic')].find((t) => t.textContent === 'B').click());
    await webkit.session.keys([KEY.Tab]);
    assert.deepEqual(await webkit.session.run(readRows), ['A', '-A1', '-A2', '-B*']);
    assert.equal((await notice()).text, '');

    await open('');
    assert.deepEqual(await notice(), { text: '', error: false });
  });

  it('a load failure is what the reloaded page shows', async () => {
    await open('#web-process-ended', { fail: { load_outline: 'outline.json is too large' } });
    assert.deepEqual(await notice(), { text: '読み込めません。ファイルは変更していません: outline.json is too large', error: false });
  });
});

// Copy, paste and redo on WebKitGTK with real key presses and the system
// clipboard of the virtual desktop, read and written by xclip as another
// program would. Through WebKitWebDriver and MiniBrowser.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { promisify } from 'node:util';
import { outlineText, readRows } from '../harness.js';
import { KEY, useWebKitSession } from './webdriver.js';

const webkit = useWebKitSession();
const skip = webkit.skip || (existsSync('/usr/bin/xclip') ? false : 'xclip is not installed');
const run = promisify(execFile);

const NOTHING_TO_PASTE = '貼り付けるテキストがありません。';

async function open(spec) {
  const host = webkit.server.stash(JSON.stringify({ outline: outlineText(spec), manualTimers: true }));
  await webkit.session.go(`${webkit.server.url}?host=${encodeURIComponent(host)}`);
  await webkit.session.waitFor(() => !document.getElementById('outline').inert && !document.getElementById('add').disabled, 'the page to start');
}

const rows = () => webkit.session.run(readRows);
const notice = () => webkit.session.run(() => document.getElementById('notice').textContent);
const keys = (...sequence) => webkit.session.keys(sequence);

/** Clicks the row showing `text`, which selects it and gives it the focus. */
async function clickRow(text) {
  const point = await webkit.session.run((t) => {
    const row = [...document.querySelectorAll('#outline > .row')].find((r) => r.querySelector('.topic')?.textContent === t);
    const rect = row.querySelector('.topic').getBoundingClientRect();
    return { x: Math.round(rect.left + 8), y: Math.round((rect.top + rect.bottom) / 2) };
  }, text);
  await webkit.session.pointer([{ type: 'pointerMove', origin: 'viewport', x: point.x, y: point.y },
    { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
  await webkit.session.waitFor((t) => document.activeElement?.querySelector?.('.topic')?.textContent === t, `the row ${text} focused`, text);
}

async function waitForRows(expected) {
  await webkit.session.waitFor((want) => JSON.stringify([...document.querySelectorAll('#outline > .row')].map((row) => {
    const editor = row.querySelector('textarea');
    const text = editor ? editor.value : row.querySelector('.topic').textContent;
    return '-'.repeat(Number(row.dataset.depth) - 1) + text + (row.getAttribute('aria-selected') === 'true' ? '*' : '')
      + (row.dataset.mode === 'edit' ? '✎' : '');
  })) === want, `rows ${JSON.stringify(expected)}`, JSON.stringify(expected));
}

/** The desktop's clipboard as text (its UTF-8 form), or null while no program offers one. */
async function clipboard(target = 'UTF8_STRING') {
  try {
    const { stdout } = await run('xclip', ['-selection', 'clipboard', '-o', '-t', target],
      { env: { ...process.env, ...webkit.desktop }, timeout: 10000 });
    return stdout;
  } catch {
    return null;
  }
}

async function waitForClipboard(expected) {
  for (const deadline = Date.now() + 30000; ;) {
    const text = await clipboard();
    if (text === expected) return;
    if (Date.now() > deadline) assert.equal(text, expected, 'the clipboard');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** Puts `text` on the desktop's clipboard as another program does; xclip serves it until another owner takes it. */
async function offer(text) {
  const child = spawn('xclip', ['-selection', 'clipboard', '-i', '-t', 'UTF8_STRING'],
    { env: { ...process.env, ...webkit.desktop }, stdio: ['pipe', 'ignore', 'ignore'] });
  child.stdin.end(text);
  await new Promise((resolve) => child.once('exit', resolve));
  await waitForClipboard(text);
}

describe('the clipboard and redo on WebKitGTK', { skip }, () => {
  it('Ctrl+C puts the selected item and its branch on the clipboard, a tab per level', async () => {
    await open([['会議', [['議題', [['資料']]], ['宿題\n持ち帰り']]], ['次']]);
    await offer('before');
    await clickRow('会議');
    await keys([KEY.Control, 'c']);
    await waitForClipboard('会議\n\t議題\n\t\t資料\n\t宿題 持ち帰り\n');
    assert.match(await clipboard('TARGETS'), /^text\/plain$/m);
    assert.deepEqual(await rows(), ['会議*', '-議題', '--資料', '-宿題\n持ち帰り', '次']);
  });

  it('Ctrl+V makes a list from another program into items after the selected branch, one undo step, redone by Ctrl+Shift+Z and Ctrl+Y', async () => {
    await open([['A', [['A1']]], ['B']]);
    await offer('・買い物\r\n　・牛乳\r\n　　・低脂肪\r\n\r\n・連絡\r\n');
    await clickRow('A');
    await keys([KEY.Control, 'v']);
    const pasted = ['A', '-A1', '買い物*', '-牛乳', '--低脂肪', '連絡', 'B'];
    await waitForRows(pasted);
    assert.equal(await notice(), '');
    await keys([KEY.Control, 'z']);
    await waitForRows(['A*', '-A1', 'B']);
    await keys([KEY.Control, KEY.Shift, 'z']);
    await waitForRows(pasted);
    await keys([KEY.Control, 'z'], [KEY.Control, 'y']);
    await waitForRows(pasted);
    // Nothing left to redo: the keys change nothing.
    await keys([KEY.Control, 'y'], [KEY.Control, KEY.Shift, 'z'], KEY.ArrowDown);
    await waitForRows(['A', '-A1', '買い物', '-牛乳*', '--低脂肪', '連絡', 'B']);
  });

  it('a list pasted under a third-level item keeps the three levels, flattened', async () => {
    await open([['A', [['A1', [['A11']]]]]]);
    await offer('- X\n  - X1\n    - X2\n');
    await clickRow('A11');
    await keys([KEY.Control, 'v']);
    await waitForRows(['A', '-A1', '--A11', '--X*', '--X1', '--X2']);
  });

  it('a branch copied from KELO pastes back as the same outline, line breaks and all', async () => {
    await open([['会議', [['議題\n二行目', [['- 資料']]], ['']]], ['次']]);
    await clickRow('会議');
    await keys([KEY.Control, 'c']);
    await waitForClipboard('会議\n\t議題 二行目\n\t\t- 資料\n\t\n');
    await clickRow('次');
    await keys([KEY.Control, 'v']);
    await waitForRows(['会議', '-議題\n二行目', '--- 資料', '-', '次', '会議*', '-議題\n二行目', '--- 資料', '-']);
  });

  it('a clipboard with no item in it is refused with the reason', async () => {
    await open([['A']]);
    await offer('\n  \n');
    await clickRow('A');
    await keys([KEY.Control, 'v']);
    await webkit.session.waitFor((text) => document.getElementById('notice').textContent === text, 'the notice', NOTHING_TO_PASTE);
    assert.deepEqual(await rows(), ['A*']);
  });

  it('while editing, Ctrl+C and Ctrl+V are the text area\'s own', async () => {
    await open([['A'], ['B']]);
    await offer('- X\n- Y');
    await clickRow('A');
    await keys(KEY.F2, [KEY.Control, 'v']);
    await waitForRows(['A- X\n- Y*✎', 'B']);
    await keys([KEY.Control, 'a'], [KEY.Control, 'c']);
    await waitForClipboard('A- X\n- Y');
    await keys(KEY.Escape);
    await waitForRows(['A- X\n- Y*', 'B']);
  });
});

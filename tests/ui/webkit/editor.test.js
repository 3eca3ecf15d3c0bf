// The editor as a WebKitGTK user meets it: dragging rows at a person's pace
// with the real pointer, scrolling under a held row, text selection, focus
// rings, the first frame's theme, fonts, undo inside an edit, untouched text
// and the notice line of a long outline. Through WebKitWebDriver and MiniBrowser.
import { describe, it, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { outlineText, readRows } from '../harness.js';
import { KEY, useWebKitSession } from './webdriver.js';

const webkit = useWebKitSession();
const { skip } = webkit;

// A failed case must not leave the button held into the next one.
afterEach(async () => { await webkit.session?.release().catch(() => {}); });

async function open(spec, config = {}, { probe = false } = {}) {
  const host = webkit.server.stash(JSON.stringify({ outline: outlineText(spec), manualTimers: true, ...config }));
  await webkit.session.go(`${webkit.server.url}?host=${encodeURIComponent(host)}${probe ? '&probe' : ''}`);
  await webkit.session.waitFor(() => !document.getElementById('outline').inert && !document.getElementById('add').disabled, 'the page to start');
}

const rows = () => webkit.session.run(readRows);
const notice = () => webkit.session.run(() => document.getElementById('notice').textContent);
const many = (count) => Array.from({ length: count }, (_, i) => [`item ${i + 1}`]);

/** A row's rectangle in the viewport, and the left edge where level 1 begins. */
function place(text) {
  return webkit.session.run((t) => {
    const outline = document.getElementById('outline');
    const row = [...outline.querySelectorAll(':scope > .row')].find((r) => r.querySelector('.topic')?.textContent === t);
    const rect = row.getBoundingClientRect();
    const left = outline.getBoundingClientRect().left + parseFloat(getComputedStyle(outline).paddingLeft);
    return { top: rect.top, bottom: rect.bottom, left: rect.left, right: rect.right, mid: (rect.top + rect.bottom) / 2, rowsLeft: left };
  }, text);
}

// A person's pace: steps of at most 3 px, each followed by a short pause.
let at = { x: 0, y: 0 };
function path(x, y) {
  const actions = [];
  const steps = Math.max(1, Math.ceil(Math.hypot(x - at.x, y - at.y) / 3));
  for (let i = 1; i <= steps; i++) {
    actions.push({ type: 'pointerMove', origin: 'viewport', duration: 0,
      x: Math.round(at.x + ((x - at.x) * i) / steps), y: Math.round(at.y + ((y - at.y) * i) / steps) });
    actions.push({ type: 'pause', duration: 8 });
  }
  at = { x, y };
  return actions;
}
const jump = (x, y) => {
  at = { x, y };
  return webkit.session.pointer([{ type: 'pointerMove', origin: 'viewport', duration: 0, x: Math.round(x), y: Math.round(y) }]);
};
const moveTo = (x, y) => webkit.session.pointer(path(x, y));
const press = () => webkit.session.pointer([{ type: 'pointerDown', button: 0 }, { type: 'pause', duration: 30 }]);
const lift = () => webkit.session.pointer([{ type: 'pointerUp', button: 0 }]);

/** Presses on a row's bullet and drags it a little, as a person starts a drag. */
async function grab(text) {
  const row = await place(text);
  await jump(row.left + 10, row.mid);
  await press();
  await moveTo(row.left + 14, row.mid - 6);
}

/** The drop line, its label's box, the tag following the pointer, and what else a drag shows. */
function dragView() {
  return webkit.session.run(() => {
    const line = document.querySelector('.drop-overlay > .drop-line');
    const tag = document.querySelector('.drag-tag');
    const box = (el) => {
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const lineBox = box(line);
    let label = null;
    if (line) {
      const style = getComputedStyle(line, '::after');
      const height = parseFloat(style.height) || 16;
      const width = parseFloat(style.width) || 60;
      label = { left: lineBox.right - width, top: lineBox.top - 2 - height, right: lineBox.right, bottom: lineBox.top - 2 };
    }
    const shownRemoves = [...document.querySelectorAll('#outline .remove')].filter((b) => getComputedStyle(b).opacity !== '0').length;
    return {
      label: line?.dataset.label ?? null,
      line: lineBox,
      labelBox: label,
      tag: box(tag),
      tagText: tag?.textContent ?? null,
      selected: document.getSelection().toString(),
      shownRemoves,
      notice: document.getElementById('notice').textContent,
    };
  });
}

/** Polls a condition in the page for up to a minute (a loaded machine draws few frames). */
async function waitLong(fn, what) {
  for (let i = 0; i < 600; i++) {
    if (await webkit.session.run(fn)) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe('dragging rows on WebKitGTK', { skip }, () => {
  it('the line, its label and a small tag stay in view; nothing is text-selected; the drop moves the item', async () => {
    await open([['A', [['A1']]], ['B'], ['C']]);
    await grab('C');
    const a1 = await place('A1');
    await moveTo(a1.rowsLeft + 29, a1.bottom - 3);
    const view = await dragView();
    assert.equal(view.label, '2階層 · 子へ');
    assert.equal(view.notice, '2階層 · 子へ');
    assert.equal(view.tagText, 'C');
    assert.ok(view.tag.right - view.tag.left < 240, 'the tag is small');
    assert.ok(!overlaps(view.tag, view.line), `the tag ${JSON.stringify(view.tag)} covers the line ${JSON.stringify(view.line)}`);
    assert.ok(!overlaps(view.tag, view.labelBox), 'the tag covers the label');
    assert.equal(view.selected, '');
    assert.equal(view.shownRemoves, 0, 'no remove button shows while dragging');
    await lift();
    assert.deepEqual(await rows(), ['A', '-A1', '-C*', 'B']);
    assert.equal(await webkit.session.run(() => document.querySelector('.drag-tag')), null);
    // Only the row under the pointer shows its remove button: the moved row
    // does not keep the hover of the place it was grabbed at.
    const hovered = await webkit.session.run((x, y) => {
      const under = document.elementFromPoint(x, y)?.closest('.row')?.dataset.id ?? null;
      const shown = [...document.querySelectorAll('#outline > .row')]
        .filter((row) => getComputedStyle(row.querySelector('.remove')).opacity !== '0' && row.getAttribute('aria-selected') !== 'true')
        .map((row) => row.dataset.id);
      return { under, shown };
    }, at.x, at.y);
    assert.deepEqual(hovered.shown.filter((id) => id !== hovered.under), []);
  });

  it('Escape cancels a drag: the rows stay, the line and its label leave the notice line, nothing is selected', async () => {
    await open([['A', [['A1']]], ['B'], ['C']]);
    await grab('C');
    const a1 = await place('A1');
    await moveTo(a1.rowsLeft + 29, a1.bottom - 3);
    assert.equal((await dragView()).label, '2階層 · 子へ');
    await webkit.session.keys([KEY.Escape]);
    const view = await dragView();
    assert.deepEqual([view.label, view.tag, view.notice], [null, null, '']);
    await moveTo(a1.rowsLeft + 40, a1.bottom + 30);
    await lift();
    assert.deepEqual(await rows(), ['A', '-A1', 'B', 'C*']);
    assert.equal((await dragView()).selected, '');
  });

  it('releasing outside the outline drops nothing and clears the label', async () => {
    await open([['A'], ['B'], ['C']]);
    await grab('C');
    const a = await place('A');
    await moveTo(a.rowsLeft + 10, a.bottom - 3);
    assert.equal((await dragView()).label, '1階層 · 同階層へ');
    const footer = await webkit.session.run(() => document.querySelector('footer').getBoundingClientRect().top + 8);
    await moveTo(a.rowsLeft + 60, footer);
    assert.equal((await dragView()).label, null);
    await lift();
    assert.deepEqual(await rows(), ['A', 'B', 'C*']);
    assert.equal(await notice(), '');
  });

  it('holding a row at the bottom edge scrolls the outline, and the item drops far below where it started', async () => {
    await open(many(200));
    await grab('item 1');
    const edge = await webkit.session.run(() => document.getElementById('outline').getBoundingClientRect().bottom);
    const start = await place('item 1');
    await moveTo(start.rowsLeft + 10, edge - 30);
    // Held still near the edge, the outline keeps scrolling to its end.
    await moveTo(start.rowsLeft + 10, edge - 4);
    await waitLong(() => {
      const outline = document.getElementById('outline');
      return outline.scrollTop > 0 && outline.scrollTop + outline.clientHeight >= outline.scrollHeight - 1;
    }, 'the outline to scroll to its end');
    const last = await place('item 200');
    await moveTo(last.rowsLeft + 10, last.bottom - 3);
    assert.equal((await dragView()).label, '1階層 · 同階層へ');
    await lift();
    const after = await rows();
    assert.deepEqual(after.slice(-2), ['item 200', 'item 1*']);
  });

  it('the wheel scrolls the outline under a held row', async () => {
    await open(many(200));
    await grab('item 3');
    const middle = await place('item 5');
    await moveTo(middle.rowsLeft + 10, middle.mid);
    assert.equal(await webkit.session.run(() => document.getElementById('outline').scrollTop), 0);
    await webkit.session.wheel(middle.rowsLeft + 10, middle.mid, 600);
    await webkit.session.waitFor(() => document.getElementById('outline').scrollTop > 300, 'the outline to scroll by the wheel');
    // The line follows the rows now under the pointer.
    await moveTo(middle.rowsLeft + 10, middle.mid + 3);
    const label = (await dragView()).label;
    assert.equal(label, '1階層 · 同階層へ');
    await lift();
    const after = await rows();
    assert.ok(after.indexOf('item 3*') > 15, `dropped at ${after.indexOf('item 3*')}`);
  });
});

describe('selection, focus and the first frame on WebKitGTK', { skip }, () => {
  it('pressing in the header and dragging across the rows selects no text', async () => {
    await open([['first item'], ['second item'], ['third item']]);
    const header = await webkit.session.run(() => {
      const r = document.querySelector('header').getBoundingClientRect();
      return { x: r.left + 20, y: r.top + 15 };
    });
    const third = await place('third item');
    await jump(header.x, header.y);
    await press();
    await moveTo(third.right - 30, third.bottom - 4);
    await lift();
    assert.equal((await dragView()).selected, '');
  });

  it('a focus ring shows after ArrowDown and after Escape ends an edit', async () => {
    await open([['A'], ['B'], ['C']]);
    const a = await place('A');
    await jump(a.left + 60, a.mid);
    await webkit.session.pointer([{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
    const ring = () => webkit.session.run(() => {
      const el = document.activeElement;
      return `${el.dataset.id}:${getComputedStyle(el).outlineStyle}`;
    });
    assert.equal(await ring(), 'id-A:none', 'a click shows no ring');
    await webkit.session.keys([KEY.ArrowDown]);
    assert.equal(await ring(), 'id-B:solid');
    await webkit.session.keys([KEY.F2, 'x', KEY.Escape]);
    assert.equal(await ring(), 'id-B:solid');
  });

  it('a stored dark theme is in place before the body is painted', async () => {
    await open([['A']]);
    await webkit.session.run(() => localStorage.setItem('brimmel.theme', 'dark'));
    await open([['A']], {}, { probe: true });
    const first = await webkit.session.run(() => window.__firstPaint);
    await webkit.session.run(() => localStorage.removeItem('brimmel.theme'));
    assert.deepEqual(first, { theme: 'dark', background: 'rgb(32, 35, 33)' });
  });

  it('Latin text is set in the same face as Japanese', async () => {
    await open([['A']]);
    const widths = await webkit.session.run(() => {
      const measure = (family) => {
        const span = document.createElement('span');
        span.textContent = 'Quick brown fox 0123 jumps';
        span.style.position = 'absolute';
        if (family) span.style.fontFamily = family;
        document.body.append(span);
        const width = span.getBoundingClientRect().width;
        span.remove();
        return width;
      };
      return { page: measure(null), noto: measure('"Noto Sans CJK JP"'), dejavu: measure('"DejaVu Sans"') };
    });
    assert.notEqual(widths.noto, widths.dejavu, 'the two faces differ in width');
    assert.equal(widths.page, widths.noto);
  });
});

describe('editing on WebKitGTK', { skip }, () => {
  const editor = () => webkit.session.run(() => document.querySelector('#outline textarea')?.value ?? null);

  it('Ctrl+Z undoes typing word by word inside the edit; Ctrl+Shift+Z and Ctrl+Y redo', async () => {
    await open([['A'], ['B']]);
    const b = await place('B');
    await jump(b.left + 60, b.mid);
    await webkit.session.pointer([{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
    await webkit.session.keys([KEY.F2, ...' new words']);
    assert.equal(await editor(), 'B new words');
    await webkit.session.keys([[KEY.Control, 'z']]);
    assert.equal(await editor(), 'B new ');
    await webkit.session.keys([[KEY.Control, 'z']]);
    assert.equal(await editor(), 'B ');
    await webkit.session.keys([[KEY.Control, KEY.Shift, 'z']]);
    assert.equal(await editor(), 'B new ');
    await webkit.session.keys([[KEY.Control, 'z'], [KEY.Control, 'z']]);
    assert.equal(await editor(), 'B');
    await webkit.session.keys([[KEY.Control, 'y']]);
    assert.equal(await editor(), 'B ');
    await webkit.session.keys([KEY.Escape]);
    assert.deepEqual(await rows(), ['A', 'B *']);
  });

  it('opening and closing the editor on text with CR line breaks changes nothing', async () => {
    await open([['A'], ['one\r\ntwo\rthree']]);
    await webkit.session.run(() => {
      const row = document.querySelectorAll('#outline > .row')[1];
      row.querySelector('.topic').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    assert.equal(await editor(), 'one\ntwo\nthree');
    await webkit.session.keys([KEY.Escape]);
    // No undo step was made: Ctrl+Z has nothing to undo.
    await webkit.session.keys([[KEY.Control, 'z']]);
    await webkit.session.run(() => window.dispatchEvent(new Event('blur')));
    await webkit.session.waitFor(() => window.__fakeHost.saves.length > 0, 'the save');
    const saved = await webkit.session.run(() => JSON.parse(window.__fakeHost.saves.at(-1)));
    assert.equal(saved.nodes[1].text, 'one\r\ntwo\rthree');
    assert.equal(saved.revision, 5);
  });

  it('a lone surrogate in the editor is saved as U+FFFD, which the host accepts', async () => {
    await open([['A']]);
    await webkit.session.run(() => {
      document.querySelector('#outline > .row .topic').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
      const textarea = document.querySelector('#outline textarea');
      textarea.value = 'A\uD83D';
      textarea.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: '\uD83D' }));
      window.dispatchEvent(new Event('blur'));
    });
    await webkit.session.waitFor(() => window.__fakeHost.saves.length > 0, 'the save');
    const saved = await webkit.session.run(() => window.__fakeHost.saves.at(-1));
    assert.doesNotMatch(saved, /\\ud83d/i);
    assert.equal(JSON.parse(saved).nodes[0].text, 'A\uFFFD');
  });
});

describe('notices on a long outline on WebKitGTK', { skip }, () => {
  it('a save failure and its retry button are in view without scrolling, and stay there while the outline scrolls', async () => {
    await open(many(200), { fail: { save_outline: 'disk full' } });
    await webkit.session.run(() => window.dispatchEvent(new Event('blur')));
    await webkit.session.waitFor(() => !document.getElementById('retry').hidden, 'the save failure');
    const inView = () => webkit.session.run(() => ['notice', 'retry', 'theme'].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
    }));
    assert.deepEqual(await inView(), [true, true, true]);
    await webkit.session.run(() => { document.getElementById('outline').scrollTop = 2000; });
    assert.deepEqual(await inView(), [true, true, true]);
  });
});

describe('the outline to assistive technology on WebKitGTK', { skip }, () => {
  it('a long outline, scrolled so rows stand outside the page, is still a tree of items', async () => {
    await open(many(400));
    const roles = async () => ({
      outline: await webkit.session.computedRole('#outline'),
      row: await webkit.session.computedRole('#outline > .row'),
    });
    assert.deepEqual(await roles(), { outline: 'tree', row: 'treeitem' });
    await webkit.session.run(() => { document.getElementById('outline').scrollTop = 5000; });
    await webkit.session.waitFor(() => !document.querySelector('#outline > .row[aria-posinset="1"]'), 'the first rows to leave the page');
    assert.deepEqual(await roles(), { outline: 'tree', row: 'treeitem' });
  });
});

// The user's journey on the real binary: a real X server, a window manager,
// real key presses and mouse drags, and the files on disk as the witness.
import { after, before, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { journeyTest, shape, startDesktop, startKelo, waitForShape } from './desktop.js';
import { waitFor } from '../support-js/wait.js';
import { bandsOf, captureWindow, countColor, hex } from './screen.js';
import { moveNodeVertically } from '../../page/assets/outline/slots.js';

const LIGHT = { background: hex('#f7f6f2'), selected: hex('#e2e8de'), muted: hex('#66716c'), error: hex('#a13e32') };
const DARK = { background: hex('#202321'), selected: hex('#37433a') };
// The autosave writes 800 ms after the last change; the bound leaves room for a loaded machine.
const SAVE_WAIT = { timeoutMs: 4000 };
// A web view's first start on a busy machine takes a while; the page saves once it is ready.
const STARTUP_WAIT = { timeoutMs: 30000 };

function findId(document, text) {
  let found = null;
  const walk = (nodes) => nodes.forEach((node) => {
    if (node.text === text) found = node.id;
    walk(node.children);
  });
  walk(document.nodes);
  return found;
}

/** The selected row's band inside the window, found by its highlight colour. */
function selectedRow(desktop, kelo, palette = LIGHT) {
  const image = captureWindow(desktop, kelo.windowId);
  const bands = bandsOf(image, Math.floor(image.width / 2), palette.selected, 12);
  assert.equal(bands.length, 1, `expected one selected row, found ${JSON.stringify(bands)}`);
  return bands[0];
}

function toScreen(kelo, x, y) {
  const g = kelo.geometry();
  return [g.x + x, g.y + y];
}

// Every Japanese character the journeys type.
const JAPANESE_TYPED = '買い物牛乳低脂肪パン仕事保存テスト';

describe('KELO end to end', () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
    desktop.addToKeymap(JAPANESE_TYPED);
  });
  after(async () => { await desktop?.stop(); });

  const journey = journeyTest(() => desktop);

  journey('a first start, a three-level outline by keyboard, undo, a drag, the dark theme, and all of it back after a restart', async (home) => {
    let kelo = await startKelo(desktop, home);

    // A new user gets one empty item, and the file exists shortly after the start.
    await waitForShape(home, ['1:'], 'the first empty item', STARTUP_WAIT);

    // Click the (selected) first row, then only the keyboard.
    const first = selectedRow(desktop, kelo);
    desktop.click(...toScreen(kelo, 120, Math.round((first.top + first.bottom) / 2)));
    desktop.key('F2');
    desktop.type('買い物');
    desktop.key('Return', 'Tab');
    desktop.type('牛乳');
    desktop.key('Return', 'Tab');
    desktop.type('低脂肪');
    desktop.key('Return', 'shift+Tab');
    desktop.type('パン');
    desktop.key('Return', 'shift+Tab');
    desktop.type('仕事');
    desktop.key('Escape');
    const typed = ['1:買い物', '2:牛乳', '3:低脂肪', '2:パン', '1:仕事'];
    await waitForShape(home, typed, 'the typed outline');

    // Alt+Shift+Up moves パン one insertion slot up, exactly as the outline model says.
    desktop.key('Up');
    const beforeMove = home.readOutline();
    const expectedMove = shape(moveNodeVertically(beforeMove, findId(beforeMove, 'パン'), -1));
    assert.notDeepEqual(expectedMove, typed);
    desktop.key('alt+shift+Up');
    await waitForShape(home, expectedMove, 'パン moved one slot up');

    // Ctrl+Z takes the move back; the revision still only goes up.
    const revisionAfterMove = home.readOutline().revision;
    desktop.key('ctrl+z');
    await waitForShape(home, typed, 'the outline before the move');
    assert.ok(home.readOutline().revision > revisionAfterMove, 'undo raises the revision');

    // Drag 仕事 (top level) with the mouse onto the lower half of パン, far to the right: it becomes a child.
    desktop.key('Down');
    const work = selectedRow(desktop, kelo);
    desktop.key('Up');
    const bread = selectedRow(desktop, kelo);
    const [fromX, fromY] = toScreen(kelo, 80, Math.round((work.top + work.bottom) / 2));
    const [toX, toY] = toScreen(kelo, 260, bread.bottom - 4);
    desktop.mouseMove(fromX, fromY);
    desktop.mouseDown();
    for (let step = 1; step <= 12; step += 1) {
      desktop.mouseMove(Math.round(fromX + ((toX - fromX) * step) / 12), Math.round(fromY + ((toY - fromY) * step) / 12));
    }
    desktop.mouseMove(toX, toY);
    desktop.mouseUp();
    await waitFor('仕事 to leave the top level', () => {
      const rows = shape(home.readOutline());
      return rows.includes('3:仕事') || rows.includes('2:仕事');
    }, SAVE_WAIT);
    const dragged = shape(home.readOutline());

    // The dark theme: the footer's theme button.
    const g = kelo.geometry();
    desktop.click(...toScreen(kelo, g.width - 36, g.height - 27));
    await waitFor('the dark background', () => {
      const image = captureWindow(desktop, kelo.windowId);
      return countColor(image, { left: 4, top: image.height - 8, right: 60, bottom: image.height }, DARK.background, 4) > 100;
    });

    // Put the window somewhere of its own, then close it the way a user does.
    desktop.x('xdotool', ['windowmove', '--sync', kelo.windowId, '300', '150']);
    const placed = await waitFor('the window to move', () => {
      const now = kelo.geometry();
      return now.x >= 290 ? now : null;
    });
    kelo.requestClose();
    assert.deepEqual(await kelo.exited, { code: 0, signal: null });

    // Start again: the same outline, the dark theme and the same place.
    kelo = await startKelo(desktop, home);
    await waitFor('the restored placement', () => {
      const now = kelo.geometry();
      return now.x === placed.x && now.y === placed.y && now.width === placed.width && now.height === placed.height;
    }).catch((error) => {
      error.message += `\n  now ${JSON.stringify(kelo.geometry())}, before closing ${JSON.stringify(placed)}`;
      throw error;
    });
    await waitFor('the dark theme after the restart', () => {
      const image = captureWindow(desktop, kelo.windowId);
      return bandsOf(image, Math.floor(image.width / 2), DARK.selected, 12).length === 1;
    });
    assert.deepEqual(shape(home.readOutline()), dragged);
    kelo.requestClose();
    assert.deepEqual(await kelo.exited, { code: 0, signal: null });
  });

  journey('a damaged outline.json is reported, never overwritten, and the window still closes', async (home) => {
    fs.mkdirSync(home.roaming, { recursive: true });
    const damaged = '{"schemaVersion": 1, "nodes": [';
    fs.writeFileSync(home.outlinePath, damaged);
    const kelo = await startKelo(desktop, home);
    // The load error is the only muted text between the header and the footer.
    await waitFor('the load error in the notice line', () => {
      const image = captureWindow(desktop, kelo.windowId);
      return countColor(image, { left: 0, top: 50, right: image.width, bottom: image.height - 70 }, LIGHT.muted, 30) > 40;
    });
    const image = captureWindow(desktop, kelo.windowId);
    assert.equal(bandsOf(image, Math.floor(image.width / 2), LIGHT.selected, 12).length, 0, 'no outline is shown');
    // Closing writes whatever a save still had pending, so the file after the
    // exit shows every write the page would ever have made.
    kelo.requestClose();
    assert.deepEqual(await kelo.exited, { code: 0, signal: null });
    assert.equal(fs.readFileSync(home.outlinePath, 'utf8'), damaged);
  });

  journey('a failing save shows the error and the retry button; retry saves once the cause is gone, nothing lost', async (home) => {
    const kelo = await startKelo(desktop, home);
    await waitForShape(home, ['1:'], 'the first empty item', STARTUP_WAIT);

    // Root is not stopped by permissions: put a file where the roaming folder must be.
    const aside = `${home.roaming}.aside`;
    fs.renameSync(home.roaming, aside);
    fs.writeFileSync(home.roaming, 'not a folder');

    const first = selectedRow(desktop, kelo);
    desktop.click(...toScreen(kelo, 120, Math.round((first.top + first.bottom) / 2)));
    desktop.key('F2');
    desktop.type('保存テスト');
    desktop.key('Escape');

    // The notice and the retry button below it are both drawn in the error colour.
    const retryButton = await waitFor('the save error and the retry button', () => {
      const image = captureWindow(desktop, kelo.windowId);
      const lines = [];
      for (let y = 40; y < image.height - 60; y += 1) {
        if (countColor(image, { left: 0, top: y, right: image.width, bottom: y + 1 }, LIGHT.error, 30) === 0) continue;
        if (lines.length && y - lines.at(-1).bottom <= 3) lines.at(-1).bottom = y;
        else lines.push({ top: y, bottom: y });
      }
      return lines.length >= 2 ? lines.at(-1) : null;
    });

    fs.rmSync(home.roaming);
    fs.renameSync(aside, home.roaming);
    assert.deepEqual(shape(home.readOutline()), ['1:']);

    desktop.click(...toScreen(kelo, 40, Math.round((retryButton.top + retryButton.bottom) / 2)));
    await waitForShape(home, ['1:保存テスト'], 'the retried save');
    await waitFor('the error to clear', () => {
      const image = captureWindow(desktop, kelo.windowId);
      return countColor(image, { left: 0, top: 40, right: image.width, bottom: image.height - 60 }, LIGHT.error, 30) === 0;
    });
    kelo.requestClose();
    assert.deepEqual(await kelo.exited, { code: 0, signal: null });
    assert.equal(path.basename(home.outlinePath), 'outline.json');
  });
});

// Another program changes outline.json while KELO runs (a sync tool, an
// editor): on the real binary, with the files on disk as the witness.
import { after, before, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { journeyTest, projectRoot, shape, startDesktop, startKelo, waitForShape } from './desktop.js';
import { waitFor } from '../support-js/wait.js';
import { bandsOf, captureWindow, countColor, hex } from './screen.js';

const LIGHT = { selected: hex('#e2e8de'), muted: hex('#66716c') };
const STARTUP_WAIT = { timeoutMs: 30000 };
const CONFLICT = /^outline \(conflict \d{4}-\d\d-\d\d \d{6}( \d+)?\)\.json$/;

/** What a sync tool does: the whole file replaced at once. */
function writeElsewhere(home, document) {
  const text = JSON.stringify(document, null, 2);
  const temporary = path.join(home.roaming, '.outline.json.sync');
  fs.writeFileSync(temporary, text);
  fs.renameSync(temporary, home.outlinePath);
  return text;
}

function otherDocument(texts, revision) {
  return {
    schemaVersion: 1,
    documentId: '3e0d9a4c-5b7f-4f0e-9a55-2f1c6a0b7e11',
    revision,
    updatedAt: '2026-12-15T20:30:15.000Z',
    nodes: texts.map((text, i) => ({ id: `elsewhere-${i}`, text, children: [] })),
  };
}

// Rewrites a file in place as an editor does; returns as it is opened for the
// n-th time after that, pressing a key at that moment if asked.
const writeInPlace = path.join(projectRoot, 'tests/e2e/write_in_place.py');

const conflictCopies = (home) => fs.readdirSync(home.roaming).filter((name) => CONFLICT.test(name));

/** The notice line: muted text in the band just above the footer. */
function noticeShown(desktop, kelo) {
  const image = captureWindow(desktop, kelo.windowId);
  return countColor(image, { left: 0, top: image.height - 110, right: image.width, bottom: image.height - 50 }, LIGHT.muted, 30) > 40;
}

function selectedRow(desktop, kelo) {
  const image = captureWindow(desktop, kelo.windowId);
  const bands = bandsOf(image, Math.floor(image.width / 2), LIGHT.selected, 12);
  assert.equal(bands.length, 1, `expected one selected row, found ${JSON.stringify(bands)}`);
  return bands[0];
}

describe('KELO and another writer of outline.json', () => {
  let desktop;
  before(async () => { desktop = await startDesktop(); });
  after(async () => { await desktop?.stop(); });

  const journey = journeyTest(() => desktop);

  /** Opens the selected row's editor by keyboard, after a click that gives the outline the focus. */
  function editSelected(kelo) {
    const row = selectedRow(desktop, kelo);
    const g = kelo.geometry();
    desktop.click(g.x + 120, g.y + Math.round((row.top + row.bottom) / 2));
    desktop.key('F2', 'End');
  }

  journey('with nothing unsaved, the other version is loaded and said so; editing goes on from it', async (home) => {
    const kelo = await startKelo(desktop, home);
    await waitForShape(home, ['1:'], 'the first empty item', STARTUP_WAIT);
    assert.equal(noticeShown(desktop, kelo), false);

    writeElsewhere(home, otherDocument(['from elsewhere', 'second item'], 7));
    await waitFor('the notice that outline.json was loaded again', () => noticeShown(desktop, kelo));

    editSelected(kelo);
    desktop.type(' plus');
    desktop.key('Escape');
    await waitForShape(home, ['1:from elsewhere plus', '1:second item'], 'the edit on top of the other version');
    assert.equal(home.readOutline().documentId, otherDocument([], 0).documentId);
    assert.deepEqual(conflictCopies(home), []);
    kelo.requestClose();
    assert.deepEqual(await kelo.exited, { code: 0, signal: null });
  });

  journey('with an edit unsaved, both versions are kept: the page\'s as outline.json, the other beside it', async (home) => {
    const kelo = await startKelo(desktop, home);
    await waitForShape(home, ['1:'], 'the first empty item', STARTUP_WAIT);

    // An editor left open is work in progress: the other version must not replace it.
    editSelected(kelo);
    desktop.type('m');
    await waitForShape(home, ['1:m'], 'the first letter');
    const theirs = writeElsewhere(home, otherDocument(['written on the laptop'], 30));
    desktop.type('ine');
    desktop.key('Escape');

    await waitForShape(home, ['1:mine'], 'the page\'s version');
    const copies = conflictCopies(home);
    assert.equal(copies.length, 1, `expected one dated copy, found ${JSON.stringify(fs.readdirSync(home.roaming))}`);
    assert.equal(fs.readFileSync(path.join(home.roaming, copies[0]), 'utf8'), theirs);
    await waitFor('the notice naming the kept version', () => noticeShown(desktop, kelo));
    kelo.requestClose();
    assert.deepEqual(await kelo.exited, { code: 0, signal: null });
    assert.deepEqual(shape(home.readOutline()), ['1:mine']);
  });

  journey('keys pressed while KELO takes in another program\'s version: the typed item and that version both survive', async (home) => {
    fs.mkdirSync(home.roaming, { recursive: true });
    // Without indentation, so that KELO's first save shows.
    fs.writeFileSync(home.outlinePath, JSON.stringify(otherDocument(['mine', 'last of mine'], 3)));
    const kelo = await startKelo(desktop, home);
    await waitFor('KELO\'s first save', () => fs.readFileSync(home.outlinePath, 'utf8').includes('\n  '), STARTUP_WAIT);
    const row = selectedRow(desktop, kelo);
    const g = kelo.geometry();
    desktop.click(g.x + 120, g.y + Math.round((row.top + row.bottom) / 2));

    // Long enough that KELO is still reading it when the key is pressed.
    const theirs = JSON.stringify(otherDocument(Array.from({ length: 30000 }, (_, i) => `written on the laptop, line ${i}`), 40), null, 2);
    const content = path.join(home.root, 'theirs.json');
    fs.writeFileSync(content, theirs);
    // Return, pressed while KELO reads the file to tell whether it changed,
    // reaches the page after that answer: while the page loads the new version.
    // The rest is typed into the item it adds.
    execFileSync(writeInPlace, [home.outlinePath, content, '1', '--key', 'Return'], { env: desktop.env, stdio: ['ignore', 'ignore', 'pipe'] });
    desktop.type('typed');
    desktop.key('Escape');

    await waitFor('the typed item in outline.json', () => shape(home.readOutline()).includes('1:typed'));
    const inOutline = shape(home.readOutline()).includes('1:written on the laptop, line 29999');
    const copies = conflictCopies(home).map((name) => fs.readFileSync(path.join(home.roaming, name), 'utf8'));
    assert.ok(inOutline || copies.includes(theirs),
      `the other version is neither in outline.json nor in a copy beside it: ${JSON.stringify(fs.readdirSync(home.roaming))}`);
    kelo.requestClose();
    assert.deepEqual(await kelo.exited, { code: 0, signal: null });
  });
});

// The outline as a screen reader meets it on the real binary: the reader is
// there before KELO starts and reads the window while the page is still
// starting, as Orca does. The items must reach it once the page is up.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { journeyTest, projectRoot, startDesktop, startKelo } from './desktop.js';
import { waitFor } from '../support-js/wait.js';

const run = promisify(execFile);
const finder = path.join(projectRoot, 'tests/e2e/find_control.py');

let desktop;
before(async () => { desktop = await startDesktop(); });
after(async () => { await desktop?.stop(); });
const journey = journeyTest(() => desktop);

// What the finder last said when it found nothing: the tree it read.
let lastSeen = '';

/** Whether the program shows a control of `role` named `name…`, waiting up to `seconds`. */
async function shows(role, name, { enabled = false, seconds = 0 } = {}) {
  const args = ['kelo', role, name, '--wait', String(seconds), ...(enabled ? ['--enabled'] : [])];
  try {
    await run(finder, args, { env: desktop.env });
    return true;
  } catch (error) {
    if (error.code !== 1) throw error;
    lastSeen = error.stderr;
    return false;
  }
}

/** Fails with what the screen reader saw when `found` is false. */
function seen(found, what) {
  assert.ok(found, `${what}; the accessibility bus showed:\n${lastSeen}`);
}

// The sanitizer stage turns GTK's accessibility bridge off (its bus
// connection lives as long as the process, which LeakSanitizer reports).
const skip = process.env.NO_AT_BRIDGE ? 'GTK\'s accessibility bridge is off (NO_AT_BRIDGE)' : false;

journey('items written before the start reach a screen reader that read the window while it started', async (home) => {
  fs.mkdirSync(home.roaming, { recursive: true });
  fs.writeFileSync(home.outlinePath, JSON.stringify({
    schemaVersion: 1,
    documentId: '7f6b7c1e-2d3a-4b5c-8d9e-0a1b2c3d4e5f',
    revision: 1,
    updatedAt: '2026-12-16T09:00:00.000Z',
    nodes: [
      { id: 'a', text: '朝の散歩', children: [{ id: 'b', text: '川沿いの道', children: [] }] },
      { id: 'c', text: '夕食の買い物', children: [] },
    ],
  }));
  await startKelo(desktop, home);
  // Reading the window over and over from the moment it is mapped, while the
  // page starts, until the first item is there; a sanitized build on a loaded
  // machine may take most of a minute to start.
  await waitFor('the first item', () => shows('tree item', '朝の散歩'), { timeoutMs: 60000, intervalMs: 0 })
    .catch(() => seen(false, 'the outline never showed its first item to assistive technology'));
  for (const text of ['川沿いの道', '夕食の買い物']) {
    seen(await shows('tree item', text, { seconds: 15 }), `the outline shows no item "${text}" to assistive technology`);
  }
}, { skip });

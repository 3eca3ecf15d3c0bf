// The soak's edit cycles on the page alone, in MiniBrowser (WebKitGTK through
// WebKitWebDriver, with the browser tests' fake host), to find what the web
// process keeps: it prints the Pss of MiniBrowser's web process, the count of
// elements in the document and of rows in the outline every N cycles. The
// fake host keeps every saved text; they are let go every ten cycles, so the
// page's own memory is what is left. Parts of the cycle can be run alone, and
// ROOT=<a copy of the repository> runs that copy's page (an earlier one, or
// one with a part taken out).
//
//   node benchmarks/soak/page-cycles.mjs [items=5000] [cycles=300] [every=50]
//   CYCLE=tab node benchmarks/soak/page-cycles.mjs 5000 800 200
//
// CYCLE is a comma list of: text (open the leaf below, type a word or erase
// it, Escape), tab (Shift+Tab, Tab), delete (Delete the leaf below, Ctrl+Z),
// move (three rows down and up again), open (open and close the editor),
// typeonly (type and erase a word in one open editor); by default
// text,tab,delete,move, the cycle of benchmarks/soak/run.py.
import { spawn } from 'node:child_process';
import { openSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { DRIVER, newSession } from '../../tests/ui/webkit/webdriver.js';
import { WebKitPage } from '../../tests/ui/engines/webkit-page.js';
import { holdDesktop } from '../../tests/support-js/desktop-hold.js';
import { makeOutline } from '../outline-fixture.js';
import { serializeDocument } from '../../page/assets/outline/document.js';

const root = process.env.ROOT ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { startServer } = await import(path.join(root, 'tests/ui/harness.js'));
const [count = 5000, cycles = 300, every = 50] = process.argv.slice(2).map(Number);
const parts = (process.env.CYCLE ?? 'text,tab,delete,move').split(',');

function processes() {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      found.push({ pid: Number(entry), ppid: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]),
        comm: readFileSync(`/proc/${entry}/comm`, 'utf8').trim() });
    } catch { /* gone meanwhile */ }
  }
  return found;
}

// The web processes below our driver, as "pid:Pss MiB".
function webPss(driverPid) {
  const all = processes();
  const below = new Set([driverPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) if (!below.has(p.pid) && below.has(p.ppid)) { below.add(p.pid); grew = true; }
  }
  return all.filter((p) => below.has(p.pid) && p.comm.startsWith('WebKitWebProc')).map((p) => {
    const pss = /Pss:\s+(\d+)/.exec(readFileSync(`/proc/${p.pid}/smaps_rollup`, 'utf8'))[1];
    return `${p.pid}:${(pss / 1024).toFixed(0)}`;
  }).join(' ');
}

const server = await startServer();
const desktop = await holdDesktop();
// JSC_logGC=1 with DRIVER_LOG=<file> shows JavaScriptCore's heap after each collection.
const log = process.env.DRIVER_LOG ? openSync(process.env.DRIVER_LOG, 'w') : 'ignore';
const port = 20000 + Math.floor(Math.random() * 20000);
const driver = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
  stdio: ['ignore', log, log], env: { ...process.env, ...desktop.vars, GDK_BACKEND: 'x11', WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
});
let session = null;
try {
  const base = `http://127.0.0.1:${port}`;
  for (;;) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try { if ((await fetch(`${base}/status`)).ok) break; } catch { /* not listening yet */ }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  session = await newSession({ base }, { popups: true });
  const page = new WebKitPage(session);
  await page.openOwnWindow(server.blank, { width: 420, height: 640 });
  await session.go(`${server.url}?host=${server.stash(JSON.stringify({ outline: serializeDocument(makeOutline(count)) }))}`);
  await page.waitForFunction(() => !document.getElementById('outline').inert && !document.getElementById('add').disabled, undefined, { timeout: 120000 });
  const state = () => page.evaluate(() => {
    window.__fakeHost.saves.length = 0;
    return `elements ${document.getElementsByTagName('*').length} rows ${document.querySelectorAll('#outline > .row').length}`;
  });
  const press = (key) => page.keyboard.press(key);
  // The second item at depth 2, as in run.py.
  await page.locator('#outline > .row').first().click();
  for (let i = 0; i < 5; i++) await press('ArrowDown');
  const word = async (i) => {
    if (i % 2 === 0) await page.keyboard.type(' soak');
    else for (let k = 0; k < 5; k++) await press('Backspace');
  };
  const cycle = async (i) => {
    if (parts.includes('text')) { await press('ArrowDown'); await press('F2'); await word(i); await press('Escape'); await press('ArrowUp'); }
    if (parts.includes('open')) { await press('ArrowDown'); await press('F2'); await press('Escape'); await press('ArrowUp'); }
    if (parts.includes('typeonly')) {
      if (i === 0) { await press('ArrowDown'); await press('F2'); }
      await word(i);
    }
    if (parts.includes('tab')) { await press('Shift+Tab'); await press('Tab'); }
    if (parts.includes('delete')) { await press('ArrowDown'); await press('Delete'); await press('Control+z'); await press('ArrowUp'); }
    if (parts.includes('move')) {
      for (let k = 0; k < 3; k++) await press('ArrowDown');
      for (let k = 0; k < 3; k++) await press('ArrowUp');
    }
  };
  console.log(`${count} items, cycle ${parts.join(',')}; web process pid:Pss MiB`);
  console.log('start', webPss(driver.pid), await state());
  const start = Date.now();
  for (let i = 0; i < cycles; i++) {
    await cycle(i);
    if ((i + 1) % 10 === 0) await state();
    if ((i + 1) % every === 0) console.log(i + 1, `${((Date.now() - start) / 1000).toFixed(0)} s`, webPss(driver.pid), await state());
  }
} finally {
  await session?.close().catch(() => {});
  driver.kill();
  await desktop.stop();
  await server.close();
}

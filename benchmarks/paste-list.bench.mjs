// Benchmark (not a test): Ctrl+V of a 5,000-line list on WebKitGTK, the engine KELO
// ships (WebKitWebDriver + MiniBrowser on a virtual desktop, the browser tests' fake
// host), with the list on the desktop's clipboard, offered by xclip as another program
// would. Timed as the user sees it: from the key-down to the end of the frame that
// shows the result (the first task after the next animation frame following the paste
// event, so the clipboard's read, the page's work, style, layout and paint are inside).
// The floor, in the same run: the same key and text in a page that only reads the
// pasted text and shows its length in one line, the least any page does with it.
// Beside it, the same key and text in a page holding one text area, which the engine
// pastes into itself.
//   node benchmarks/paste-list.bench.mjs [lines=5000] [repeat=9]
import { execFile, spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { promisify } from 'node:util';
import { outlineText, startServer } from '../tests/ui/harness.js';
import { KEY, newSession, startDriver } from '../tests/ui/webkit/webdriver.js';

const LINES = Number(process.argv[2] ?? 5000);
const REPEAT = Number(process.argv[3] ?? 9);
const OUTLINE_SIZES = [100, 5000];

/** `count` lines of a three-level list as a mail or a notes program gives it: "・" and full-width spaces. */
function listText(count) {
  const lines = [];
  for (let i = 0; i < count; i++) {
    const level = i % 4 === 0 ? 0 : i % 4 === 3 ? 2 : 1;
    lines.push(`${'　'.repeat(level)}・項目 ${i + 1} の本文テキスト`);
  }
  return `${lines.join('\r\n')}\r\n`;
}

/** An outline of `n` items: top-level items with two children, the first with a grandchild. */
function outline(n) {
  const spec = [];
  let count = 0;
  while (count < n) {
    const children = [];
    const top = [`項目 ${++count}`, children];
    spec.push(top);
    if (count < n) children.push([`項目 ${++count}`, []]);
    if (count < n) children[0][1].push([`項目 ${++count}`]);
    if (count < n) children.push([`項目 ${++count}`]);
  }
  return outlineText(spec);
}

// Installed by the benchmark only: the key-down is stamped in the first listener, and
// the paste, once every listener below has had it, is sampled in the first task after
// the next animation frame.
function installProbe() {
  window.__bench = [];
  let start = null;
  window.addEventListener('keydown', (event) => {
    if (event.key === 'v' && event.ctrlKey) start = performance.now();
  }, true);
  window.addEventListener('paste', () => {
    const handled = performance.now();
    const began = start;
    requestAnimationFrame(() => setTimeout(() => window.__bench.push({ handled: handled - began, shown: performance.now() - began })));
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await startServer();
const driver = await startDriver();
const env = { ...process.env, ...driver.vars };
const session = await newSession(driver);

async function offer(text) {
  const child = spawn('xclip', ['-selection', 'clipboard', '-i', '-t', 'UTF8_STRING'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  child.stdin.end(text);
  await new Promise((resolve) => child.once('exit', resolve));
  const { stdout } = await promisify(execFile)('xclip', ['-selection', 'clipboard', '-o'], { env, maxBuffer: 64 << 20 });
  if (stdout !== text) throw new Error('the clipboard does not hold the list');
}

/** Presses Ctrl+V `REPEAT` times, `reset` after each; the medians and fastest of what the probe saw. */
async function pastes(check, reset) {
  const handled = [];
  const shown = [];
  for (let i = 0; i < REPEAT; i++) {
    const before = await session.run(() => window.__bench.length);
    await session.keys([[KEY.Control, 'v']]);
    await session.waitFor((k) => window.__bench.length > k, 'the paste to show', before);
    const sample = await session.run(() => window.__bench.at(-1));
    await check();
    handled.push(sample.handled);
    shown.push(sample.shown);
    await reset();
  }
  return { handled: median(handled), shown: median(shown), fastest: Math.min(...shown) };
}

const results = [];
try {
  const text = listText(LINES);
  await offer(text);

  await session.go(server.blank);
  await session.run(() => {
    document.body.innerHTML = '<div tabindex="0">ready</div>';
    const line = document.querySelector('div');
    line.addEventListener('paste', (event) => {
      event.preventDefault();
      line.textContent = `${event.clipboardData.getData('text/plain').length} characters`;
    });
    line.focus();
  });
  await session.run(installProbe);
  results.push({ page: 'floor: read the text, show one line', ...await pastes(
    async () => {
      const shown = await session.run(() => document.querySelector('div').textContent);
      if (shown !== `${text.length} characters`) throw new Error(`the page shows ${shown}`);
    },
    () => session.run(() => { document.querySelector('div').textContent = 'ready'; }),
  ) });

  await session.go(server.blank);
  await session.run(() => {
    document.body.innerHTML = '<textarea rows="1"></textarea>';
    document.querySelector('textarea').focus();
  });
  await session.run(installProbe);
  results.push({ page: 'one text area', ...await pastes(
    async () => {
      const length = await session.run(() => document.querySelector('textarea').value.length);
      if (length < text.length - LINES) throw new Error(`the text area holds ${length} characters`);
    },
    () => session.run(() => { document.querySelector('textarea').value = ''; }),
  ) });

  for (const size of OUTLINE_SIZES) {
    const host = server.stash(JSON.stringify({ outline: outline(size), manualTimers: true }));
    await session.go(`${server.url}?host=${encodeURIComponent(host)}`);
    await session.waitFor(() => !document.getElementById('outline').inert && !document.getElementById('add').disabled, 'the page to start');
    await session.run(installProbe);
    await session.run(() => document.querySelector('#outline > .row').focus());
    const rowsInPage = () => session.run(() => document.querySelectorAll('#outline > .row').length);
    results.push({ page: `KELO, ${size} items`, ...await pastes(
      async () => {
        const selected = await session.run(() => document.querySelector('#outline > .row[aria-selected="true"] .topic')?.textContent);
        if (selected !== '項目 1 の本文テキスト') throw new Error(`selected after the paste: ${selected}`);
      },
      async () => {
        await session.keys([[KEY.Control, 'z']]);
        await session.waitFor(() => document.querySelector('#outline > .row[aria-selected="true"] .topic')?.textContent === '項目 1', 'the undo');
      },
    ), rows: await rowsInPage() });
  }
} finally {
  await session.close().catch(() => {});
  await driver.stop();
  await server.close();
}

console.log(`WebKitGTK (MiniBrowser), Ctrl+V of ${LINES} lines (${REPEAT} pastes each), load average ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
console.log('handled: key-down to the end of the paste event; shown: to the end of the frame that shows it (ms)');
console.table(results.map((r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, typeof v === 'number' && k !== 'rows' ? Number(v.toFixed(1)) : v]))));

// Times each change of the outline model (text, add, delete, indent, move, undo) on
// outlines of 1,000, 5,000 and 20,000 items, beside two floors measured in the same run:
// a call that does nothing and one shallow copy of the top-level list. A change costs
// what it changes, so it should stay near the floors at every size rather than grow with
// the outline; the first change after an undo, which indexes the tree anew, is the
// exception and is shown on its own.
// Run: node benchmarks/page-model.bench.js

import { loadavg } from 'node:os';
import { performance } from 'node:perf_hooks';
import { acceptDocument, flattenNodes } from '../page/assets/outline/document.js';
import { addNode, deleteNode, indentNode, moveNode, outdentNode, setNodeText } from '../page/assets/outline/edits.js';
import { emptyHistory, pushSnapshot, undoSnapshot } from '../page/assets/outline/history.js';
import { makeOutline } from './outline-fixture.js';

const SIZES = [1000, 5000, 20000];
const WARM_UP = 50;
const RUNS = 500;

// Through the load boundary too, as the page holds a document it loaded.
function loadedOutline(count) {
  return acceptDocument(makeOutline(count));
}

/**
 * Microseconds per operation: median, fastest and 95th percentile. `step(timed)` does one
 * round and calls `timed(run)` for the part to measure; the rest of the round (undoing
 * the change, so the outline keeps its size) is not counted. Each round starts from the
 * newest document, as the editor does.
 */
function measure(step) {
  const times = [];
  const timed = (run) => {
    const start = performance.now();
    const result = run();
    times.push((performance.now() - start) * 1000);
    return result;
  };
  for (let i = 0; i < WARM_UP + RUNS; i++) step(timed, i);
  const sorted = times.slice(WARM_UP).sort((a, b) => a - b);
  return { median: sorted[Math.floor(RUNS / 2)], min: sorted[0], p95: sorted[Math.floor(RUNS * 0.95)] };
}

// Written, never read: the engine cannot drop work whose result is kept.
// eslint-disable-next-line no-unused-vars
let sink = null;
const noOp = (value) => value;

const rows = [];
for (const size of SIZES) {
  let document = loadedOutline(size);
  const flat = flattenNodes(document.nodes);
  const middle = flat[Math.floor(flat.length / 2)];
  const lastTop = document.nodes[document.nodes.length - 1];
  // An empty top-level item after the middle branch, which Tab puts under that branch.
  const middleTop = document.nodes[Math.floor(document.nodes.length / 2)];
  const extra = addNode(document, middleTop.id);
  const extraId = extra.id;
  document = extra.document;

  const cases = {
    'floor: no-op call': (timed, i) => timed(() => (sink = noOp(i))),
    [`floor: copy of the top-level list (${document.nodes.length})`]: (timed) => timed(() => (sink = [...document.nodes])),
    'setText (middle item)': (timed, i) => {
      document = timed(() => setNodeText(document, middle.id, `typed ${i}`));
    },
    'add (after the middle item)': (timed) => {
      const added = timed(() => addNode(document, middle.id));
      document = deleteNode(added.document, added.id);
    },
    'delete (a leaf in the middle)': (timed) => {
      const added = addNode(document, middle.id);
      document = timed(() => deleteNode(added.document, added.id));
    },
    'indent (a top-level item under its neighbour)': (timed) => {
      const indented = timed(() => indentNode(document, extraId));
      document = outdentNode(indented, extraId);
    },
    'move (last top-level branch to the top)': (timed) => {
      const moved = timed(() => moveNode(document, lastTop.id, null, 0));
      document = moveNode(moved, lastTop.id, null, moved.nodes.length);
    },
    'undo (one typed change)': (timed, i) => {
      const history = pushSnapshot(emptyHistory(), document, middle.id);
      const typed = setNodeText(document, middle.id, `undone ${i}`);
      document = timed(() => undoSnapshot(history, typed)).document;
    },
    // The first change of a tree taken up again indexes its items anew.
    'setText right after an undo': (timed, i) => {
      const history = pushSnapshot(emptyHistory(), document, middle.id);
      const undone = undoSnapshot(history, setNodeText(document, middle.id, `undone ${i}`)).document;
      document = timed(() => setNodeText(undone, middle.id, `typed ${i}`));
    },
  };
  for (const [name, step] of Object.entries(cases)) {
    const { median, min, p95 } = measure(step);
    rows.push({ items: size, operation: name, 'median µs': median.toFixed(1), 'min µs': min.toFixed(1), 'p95 µs': p95.toFixed(1) });
  }
}

const load = loadavg().map((x) => x.toFixed(1)).join(' ');
console.log(`node ${process.version}, ${RUNS} runs each after ${WARM_UP} warm-up runs, load average ${load}`);
console.table(rows);

// Times the outline operations that run on every keystroke, structural move, save and
// pointer move, on outlines of 1,000, 5,000 and 10,000 items.
// Run: node benchmarks/page-outline.bench.js
// Targets at 5,000 items: a keystroke edit ≤ 4 ms, a pointer move's drop target ≤ 4 ms.

import { loadavg } from 'node:os';
import { performance } from 'node:perf_hooks';
import { copyValue, flattenNodes, serializeDocument, validateDocument } from '../page/assets/outline/document.js';
import { moveNode, setNodeText } from '../page/assets/outline/edits.js';
import { depthFromPointer, dropResolver, enumerateSlots } from '../page/assets/outline/slots.js';
import { makeOutline } from './outline-fixture.js';

const SIZES = [1000, 5000, 10000];
const RUNS = 200;

// Wall time per run (fastest, median, 95th percentile) and the process's mean CPU time per
// run. On a busy machine the median and p95 mostly measure the other processes; the
// fastest run and the CPU time show the work itself.
function measure(run) {
  for (let i = 0; i < 20; i++) run(i);
  const times = [];
  const cpuStart = process.cpuUsage();
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    run(i);
    times.push(performance.now() - start);
  }
  const cpu = process.cpuUsage(cpuStart);
  times.sort((a, b) => a - b);
  return {
    min: times[0],
    median: times[Math.floor(RUNS / 2)],
    p95: times[Math.floor(RUNS * 0.95)],
    cpu: (cpu.user + cpu.system) / 1000 / RUNS,
  };
}

const rows = [];
for (const size of SIZES) {
  const document = makeOutline(size);
  const flat = flattenNodes(document.nodes);
  const middle = flat[Math.floor(flat.length / 2)];
  const lastTop = document.nodes[document.nodes.length - 1];
  const geometry = flat.map((node, i) => ({ id: node.id, top: i * 30, bottom: i * 30 + 30 }));
  const leaf = flat.find((node, i) => i > flat.length / 2 && node.children.length === 0);
  const resolve = dropResolver(document, leaf.id, geometry);

  const cases = {
    // A keystroke: the edit (validate, copy, validate) plus the autosave's copy.
    'keystroke (setNodeText + autosave copy)': (i) => copyValue(setNodeText(document, middle.id, `typed ${i}`)),
    'structural move (moveNode)': () => moveNode(document, lastTop.id, null, 0),
    'save (validate + serialise)': () => {
      validateDocument(document);
      serializeDocument(document);
    },
    // A drag's start: the slots and row edges it searches on every move.
    'drag start (dropResolver)': () => dropResolver(document, leaf.id, geometry),
    // One drag-over: the depth from x and the target for y.
    'pointer move (resolve)': (i) => {
      const depth = depthFromPointer(20 + (i % 40), 19, 2);
      resolve(depth, (i * 37) % (flat.length * 30));
    },
    'enumerateSlots alone': () => enumerateSlots(document, leaf.id),
  };
  for (const [name, run] of Object.entries(cases)) {
    const { min, median, p95, cpu } = measure(run);
    rows.push({
      items: size,
      operation: name,
      'min ms': min.toFixed(2),
      'median ms': median.toFixed(2),
      'p95 ms': p95.toFixed(2),
      'cpu ms': cpu.toFixed(2),
    });
  }
}

const load = loadavg().map((x) => x.toFixed(1)).join(' ');
console.log(`node ${process.version}, ${RUNS} runs each after 20 warm-up runs, load average ${load}`);
console.table(rows);

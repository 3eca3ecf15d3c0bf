import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { emptyHistory, pushSnapshot, redoSnapshot, restoreSnapshot, undoSnapshot } from '../../../page/assets/outline/history.js';
import { acceptDocument, validateDocument } from '../../../page/assets/outline/document.js';
import { FIXED_TIME, deepFreeze, outline, shape } from './helpers.js';

const HEADER = '対応していない、または壊れたアウトラインです。元のファイルは保持されています。';

describe('restoreSnapshot', () => {
  test('gives the snapshot content the next revision and the present time', () => {
    const current = deepFreeze(outline('A, B, C', { revision: 7 }));
    const snapshot = deepFreeze(outline('A [B]', { revision: 3 }));
    const restored = restoreSnapshot(current, snapshot);
    assert.equal(shape(restored), 'A [B]');
    assert.equal(restored.revision, 8);
    assert.equal(restored.documentId, 'doc-1');
    assert.notEqual(restored.updatedAt, FIXED_TIME);
    assert.deepEqual(Object.keys(restored), ['schemaVersion', 'documentId', 'revision', 'updatedAt', 'nodes']);
    assert.ok(Object.isFrozen(restored));
    validateDocument(restored);
  });

  test('shares the tree of a snapshot the model made, and copies any other once', () => {
    const current = outline('Z', { revision: 7 });
    const made = acceptDocument(outline('A [B]'));
    assert.equal(restoreSnapshot(current, made).nodes, made.nodes);
    const foreign = outline('A [B]');
    const restored = restoreSnapshot(current, foreign);
    assert.notEqual(restored.nodes, foreign.nodes);
    assert.deepEqual(restored.nodes, foreign.nodes);
    assert.ok(Object.isFrozen(restored.nodes[0].children[0]));
  });

  test('is refused at the largest revision instead of yielding a document no one can save', () => {
    const current = outline('A', { revision: 2 ** 53 - 1 });
    assert.throws(() => restoreSnapshot(current, outline('B')), { message: HEADER });
  });
});

describe('the undo history', () => {
  test('an empty history has nothing to undo', () => {
    const history = emptyHistory();
    assert.equal(history.limit, 100);
    assert.deepEqual(history.snapshots, []);
    assert.equal(undoSnapshot(history, outline('A')), null);
  });

  test('after 101 pushes, 100 undos return the 101st to the 2nd, and the revision only grows', () => {
    let history = emptyHistory();
    for (let n = 1; n <= 101; n++) history = pushSnapshot(history, outline(`N${n}`, { revision: n }), `N${n}`);
    assert.equal(history.snapshots.length, 100);
    let current = outline('NOW', { revision: 500 });
    for (let n = 101; n >= 2; n--) {
      const step = undoSnapshot(history, current);
      assert.equal(shape(step.document), `N${n}`);
      assert.equal(step.selectedId, `N${n}`);
      assert.equal(step.document.revision, current.revision + 1);
      ({ document: current, history } = step);
    }
    assert.equal(current.revision, 600);
    assert.equal(undoSnapshot(history, current), null);
  });

  test('a smaller limit drops the oldest snapshots', () => {
    let history = emptyHistory(2);
    for (const name of ['A', 'B', 'C']) history = pushSnapshot(history, outline(name));
    assert.deepEqual(history.snapshots.map((s) => shape(s.document)), ['B', 'C']);
  });

  test('a history is a value: pushing and undoing leave the earlier history as it was', () => {
    const one = pushSnapshot(emptyHistory(), outline('A'), 'A');
    const two = pushSnapshot(one, outline('B'), 'B');
    const undone = undoSnapshot(two, outline('Z', { revision: 9 }));
    assert.deepEqual(one.snapshots.map((s) => shape(s.document)), ['A']);
    assert.deepEqual(two.snapshots.map((s) => shape(s.document)), ['A', 'B']);
    assert.deepEqual(undone.history.snapshots.map((s) => shape(s.document)), ['A']);
    assert.ok(Object.isFrozen(two.snapshots));
  });

  test('snapshots are isolated from later edits of a pushed document the model did not make', () => {
    const document = outline('A [A1]');
    const history = pushSnapshot(emptyHistory(), document, 'A1');
    document.nodes[0].children[0].text = 'changed';
    document.nodes.push({ id: 'X', text: '', children: [] });
    const first = undoSnapshot(history, outline('Z', { revision: 1 }));
    assert.equal(shape(first.document), 'A [A1]');
    assert.equal(first.document.nodes[0].children[0].text, 'A1');
    assert.equal(first.selectedId, 'A1');
    assert.throws(() => { first.document.nodes[0].text = 'edited after'; }, TypeError, 'an undo result cannot be changed');
  });

  test('a document the model made is kept as it is, not copied', () => {
    const made = acceptDocument(outline('A [A1]'));
    const history = pushSnapshot(emptyHistory(), made, 'A');
    assert.equal(history.snapshots[0].document, made);
  });

  test('selectedId is null when none is given', () => {
    const history = pushSnapshot(emptyHistory(), outline('A'));
    assert.equal(undoSnapshot(history, outline('B')).selectedId, null);
  });

  test('a refused undo keeps its snapshot for later', () => {
    const history = pushSnapshot(emptyHistory(), outline('A'), 'A');
    assert.throws(() => undoSnapshot(history, outline('B', { revision: 2 ** 53 - 1 })), { message: HEADER });
    assert.equal(history.snapshots.length, 1);
    assert.equal(shape(undoSnapshot(history, outline('B', { revision: 4 })).document), 'A');
  });
});

describe('redo', () => {
  // Three changes: A → B → C → D, each snapshot taken with its own name selected.
  function changed() {
    let history = emptyHistory();
    for (const name of ['A', 'B', 'C']) history = pushSnapshot(history, outline(name), name);
    return { history, current: outline('D', { revision: 10 }) };
  }

  test('redo takes back undos one by one with the selection each had, and the revision only grows', () => {
    let { history, current } = changed();
    for (const [expected, selection] of [['C', 'C'], ['B', 'B']]) {
      const step = undoSnapshot(history, current, `on ${shape(current)}`);
      assert.deepEqual([shape(step.document), step.selectedId], [expected, selection]);
      ({ document: current, history } = step);
    }
    for (const expected of ['C', 'D']) {
      const step = redoSnapshot(history, current, 'ignored');
      assert.deepEqual([shape(step.document), step.selectedId], [expected, `on ${expected}`]);
      assert.equal(step.document.revision, current.revision + 1);
      ({ document: current, history } = step);
    }
    assert.equal(current.revision, 14);
    assert.equal(redoSnapshot(history, current), null);
    // What was redone can be undone again.
    assert.equal(shape(undoSnapshot(history, current).document), 'C');
  });

  test('a new change drops the steps to redo', () => {
    const { history, current } = changed();
    const undone = undoSnapshot(history, current, 'D');
    assert.equal(undone.history.redos.length, 1);
    const next = pushSnapshot(undone.history, undone.document, 'C');
    assert.deepEqual(next.redos, []);
    assert.equal(redoSnapshot(next, outline('E')), null);
  });

  test('the bound holds for redo steps too', () => {
    let history = emptyHistory(3);
    for (const name of ['A', 'B', 'C', 'D', 'E']) history = pushSnapshot(history, outline(name), name);
    let current = outline('F');
    for (let k = 0; k < 3; k++) ({ document: current, history } = undoSnapshot(history, current));
    assert.equal(undoSnapshot(history, current), null);
    assert.equal(history.redos.length, 3);
    const redone = [];
    for (let step; (step = redoSnapshot(history, current)) !== null;) {
      ({ document: current, history } = step);
      redone.push(shape(current));
    }
    assert.deepEqual(redone, ['D', 'E', 'F']);
    assert.deepEqual(history.snapshots.map((s) => shape(s.document)), ['C', 'D', 'E']);
  });

  test('a refused redo keeps its step for later', () => {
    const { history, current } = changed();
    const undone = undoSnapshot(history, current, 'D');
    assert.throws(() => redoSnapshot(undone.history, outline('C', { revision: 2 ** 53 - 1 })), { message: HEADER });
    assert.equal(shape(redoSnapshot(undone.history, undone.document).document), 'D');
  });
});

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { UndoHistory, restoreSnapshot } from '../../../page/assets/outline/history.js';
import { setNodeText, addNode } from '../../../page/assets/outline/edits.js';
import { validateDocument } from '../../../page/assets/outline/document.js';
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
    assert.notEqual(restored.nodes, snapshot.nodes, 'a fresh copy, not the stored one');
    validateDocument(restored);
  });

  test('is refused at the largest revision instead of yielding a document no one can save', () => {
    const current = outline('A', { revision: 2 ** 53 - 1 });
    assert.throws(() => restoreSnapshot(current, outline('B')), { message: HEADER });
  });
});

describe('UndoHistory', () => {
  test('undo on a new history gives none', () => {
    const history = new UndoHistory();
    assert.equal(history.limit, 100);
    assert.deepEqual(history.snapshots, []);
    assert.equal(history.undo(outline('A')), null);
  });

  test('after 101 pushes, 100 undos return the 101st to the 2nd, and the revision only grows', () => {
    const history = new UndoHistory();
    for (let n = 1; n <= 101; n++) history.push(outline(`N${n}`, { revision: n }), `N${n}`);
    assert.equal(history.snapshots.length, 100);
    let current = outline('NOW', { revision: 500 });
    for (let n = 101; n >= 2; n--) {
      const step = history.undo(current);
      assert.equal(shape(step.document), `N${n}`);
      assert.equal(step.selectedId, `N${n}`);
      assert.equal(step.document.revision, current.revision + 1);
      current = step.document;
    }
    assert.equal(current.revision, 600);
    assert.equal(history.undo(current), null);
  });

  test('a smaller limit drops the oldest snapshots', () => {
    const history = new UndoHistory(2);
    for (const name of ['A', 'B', 'C']) history.push(outline(name));
    assert.deepEqual(history.snapshots.map((s) => shape(s.document)), ['B', 'C']);
  });

  test('snapshots are isolated from later edits of the pushed document and of undo results', () => {
    const history = new UndoHistory();
    const document = outline('A [A1]');
    history.push(document, 'A1');
    document.nodes[0].children[0].text = 'changed';
    document.nodes.push({ id: 'X', text: '', children: [] });
    const first = history.undo(outline('Z', { revision: 1 }));
    assert.equal(shape(first.document), 'A [A1]');
    assert.equal(first.document.nodes[0].children[0].text, 'A1');
    assert.equal(first.selectedId, 'A1');
  });

  test('selectedId is null when none is given', () => {
    const history = new UndoHistory();
    history.push(outline('A'));
    assert.equal(history.undo(outline('B')).selectedId, null);
  });

  test('a refused undo keeps its snapshot for later', () => {
    const history = new UndoHistory();
    history.push(outline('A'), 'A');
    assert.throws(() => history.undo(outline('B', { revision: 2 ** 53 - 1 })), { message: HEADER });
    assert.equal(history.snapshots.length, 1);
    assert.equal(shape(history.undo(outline('B', { revision: 4 })).document), 'A');
  });

  test('a typed word undoes in one step to the text before the edit began', () => {
    // How the view uses the history: remember the document when editing starts, push it
    // once when the edit ends.
    const history = new UndoHistory();
    const before = outline('A, B');
    let document = before;
    for (const text of ['B h', 'B he', 'B hel', 'B hello']) document = setNodeText(document, 'B', text);
    history.push(before, 'B');
    const added = addNode(document, 'B');
    history.push(document, 'B');
    document = added.document;

    let step = history.undo(document);
    assert.equal(step.document.nodes[1].text, 'B hello');
    assert.equal(step.document.nodes.length, 2);
    step = history.undo(step.document);
    assert.equal(step.document.nodes[1].text, 'B');
    assert.equal(step.selectedId, 'B');
    assert.equal(step.document.revision, added.document.revision + 2);
  });
});

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  addBranches,
  addNode,
  deleteNode,
  indentNode,
  moveNode,
  outdentNode,
  setNodeText,
} from '../../../page/assets/outline/edits.js';
import { findNode, validateDocument } from '../../../page/assets/outline/document.js';
import { locateNode } from '../../../page/assets/outline/parent-index.js';
import { FIXED_TIME, frozenOutline, outline, recordsFrozen, shape } from './helpers.js';

const HEADER = '対応していない、または壊れたアウトラインです。元のファイルは保持されています。';
const ITEM = 'アウトラインの項目が不正です。元のファイルは保持されています。';
const NOT_FOUND = '項目が見つかりません。';
const HAS_CHILDREN = '子のある項目は削除できません。先に子を移動してください。';
const INTO_SELF = '自分自身や子の中には移動できません。';
const TOO_DEEP = '最大3階層です。この枝のまとまりを見直してください。';
const BAD_DESTINATION = '移動先が不正です。';

// Runs `operation` on a frozen document and checks what every accepted change promises:
// a new valid document one revision up, with the input untouched.
function accepted(notation, operation) {
  const { document, pristine } = frozenOutline(notation, { revision: 41 });
  const result = operation(document);
  assert.notEqual(result, document);
  assert.equal(result.revision, 42);
  assert.equal(result.documentId, 'doc-1');
  assert.equal(result.schemaVersion, 1);
  assert.notEqual(result.updatedAt, FIXED_TIME);
  assert.ok(Math.abs(Date.parse(result.updatedAt) - Date.now()) < 60_000, 'updatedAt is the time of the change');
  validateDocument(result);
  assert.deepEqual(document, pristine);
  return shape(result);
}

// Runs `operation` on a frozen document and returns the message it failed with.
function refused(notation, operation) {
  const { document, pristine } = frozenOutline(notation);
  let message = null;
  assert.throws(() => operation(document), (error) => ((message = error.message), true));
  assert.deepEqual(document, pristine);
  return message;
}

describe('every change', () => {
  test('a change that alters nothing still counts as a revision, and shares the whole tree', () => {
    assert.equal(accepted('A', (d) => setNodeText(d, 'A', 'A')), 'A');
    assert.equal(accepted('A, B', (d) => moveNode(d, 'A', null, 1)), 'A, B');
    const start = setNodeText(outline('A [A1], B'), 'B', 'x');
    assert.equal(setNodeText(start, 'B', 'x').nodes, start.nodes);
    assert.equal(moveNode(start, 'A1', 'A', 0).nodes, start.nodes);
  });

  test('the records of the result are frozen, and the next change copies only the path to what it changed', () => {
    const start = setNodeText(outline('A [A1 [A11, A12]], B [B1]'), 'B1', 'b');
    const after = setNodeText(start, 'A12', 'x');
    assert.ok(recordsFrozen(after));
    const [A, B] = after.nodes;
    assert.equal(B, start.nodes[1], 'a branch the change left alone is the same value');
    assert.equal(A.children[0].children[0], start.nodes[0].children[0].children[0]);
    assert.notEqual(A, start.nodes[0]);
    assert.notEqual(A.children[0], start.nodes[0].children[0]);
    assert.equal(A.children[0].children[1].text, 'x');
    assert.equal(start.nodes[0].children[0].children[1].text, 'A12');
  });

  test('an invalid input is refused with the validation message before the change looks at it', () => {
    const headerBroken = outline('A [A1], B');
    headerBroken.schemaVersion = 2;
    const duplicate = outline('A [A1], A1');
    const operations = [
      (d) => setNodeText(d, 'Z', 'x'),
      (d) => addNode(d, 'Z'),
      (d) => deleteNode(d, 'A'),
      (d) => moveNode(d, 'A', 'A', 0),
      (d) => indentNode(d, 'Z'),
      (d) => outdentNode(d, 'Z'),
    ];
    for (const operation of operations) {
      assert.throws(() => operation(headerBroken), { message: HEADER });
      assert.throws(() => operation(duplicate), { message: ITEM });
    }
  });

  test('a text the model cannot store is refused after the revision bound', () => {
    // An argument that only looks like text: its repair yields a number, or a lone surrogate.
    const cases = [5, 'x\uD800'].map((value) => ({ toWellFormed: () => value }));
    for (const text of cases) {
      assert.equal(refused('A', (d) => setNodeText(d, 'A', text)), ITEM);
      assert.equal(refused('A', (d) => setNodeText({ ...d, revision: 2 ** 53 - 1 }, 'A', text)), HEADER);
    }
  });

  test('an added item whose id the outline holds already is refused after the revision bound', () => {
    const original = globalThis.crypto.randomUUID;
    globalThis.crypto.randomUUID = () => 'A1';
    try {
      assert.equal(refused('A [A1], B', (d) => addNode(d, 'B')), ITEM);
      assert.equal(refused('A [A1], B', (d) => addNode({ ...d, revision: 2 ** 53 - 1 }, 'B')), HEADER);
    } finally {
      globalThis.crypto.randomUUID = original;
    }
  });

  test('a document at revision 2^53 − 1 refuses every change with the header message', () => {
    const top = 2 ** 53 - 1;
    const operations = [
      (d) => setNodeText(d, 'A', 'x'),
      (d) => setNodeText(d, 'A', 'A'),
      (d) => addNode(d, 'A'),
      (d) => addNode(d, null),
      (d) => deleteNode(d, 'B'),
      (d) => moveNode(d, 'B', null, 0),
      (d) => moveNode(d, 'B', null, 2),
      (d) => indentNode(d, 'B'),
      (d) => outdentNode(d, 'A1'),
    ];
    for (const operation of operations) {
      const { document, pristine } = frozenOutline('A [A1], B', { revision: top });
      assert.throws(() => operation(document), { message: HEADER });
      assert.deepEqual(document, pristine);
    }
    // The change's own refusal comes first.
    assert.equal(refused('A [A1], B', (d) => deleteNode({ ...d, revision: top }, 'A')), HAS_CHILDREN);
    assert.equal(refused('A [A1], B', (d) => setNodeText({ ...d, revision: top }, 'Z', 'x')), NOT_FOUND);
    assert.equal(refused('A [A1], B', (d) => moveNode({ ...d, revision: top }, 'A', null, 9)), BAD_DESTINATION);
    // One below the bound still takes a change, reaching the bound exactly.
    assert.equal(setNodeText(outline('A', { revision: top - 1 }), 'A', 'x').revision, top);
  });
});

describe('setNodeText', () => {
  test('stores the text exactly, line breaks and spaces included', () => {
    const text = '  一行目\n二行目 ';
    const { document } = frozenOutline('A, B');
    const result = setNodeText(document, 'B', text);
    assert.equal(result.nodes[1].text, text);
    assert.equal(accepted('A, B', (d) => setNodeText(d, 'B', text)), 'A, B');
  });

  test('an unknown id is refused', () => {
    assert.equal(refused('A', (d) => setNodeText(d, 'Z', 'x')), NOT_FOUND);
  });
});

describe('addNode', () => {
  test('places the new empty item as the next sibling, after the whole branch', () => {
    const cases = [
      ['', undefined, 'NEW'],
      ['A, B', null, 'A, B, NEW'],
      ['A, B', '', 'A, B, NEW'],
      ['A [A1], B', 'A', 'A [A1], NEW, B'],
      ['A [A1 [A11, A12]]', 'A11', 'A [A1 [A11, NEW, A12]]'],
      ['A [A1 [A11]]', 'A11', 'A [A1 [A11, NEW]]'],
    ];
    for (const [start, afterId, expected] of cases) {
      let id;
      const result = accepted(start, (d) => {
        const added = addNode(d, afterId);
        assert.deepEqual(Object.keys(added), ['document', 'id']);
        id = added.id;
        const { node } = findNode(added.document.nodes, id);
        assert.deepEqual({ text: node.text, children: node.children }, { text: '', children: [] });
        return added.document;
      });
      assert.equal(result, expected.replace('NEW', id), `${start} after ${afterId}`);
    }
  });

  test('an unknown afterId is refused', () => {
    assert.equal(refused('A', (d) => addNode(d, 'Z')), NOT_FOUND);
  });
});

describe('addBranches', () => {
  // Branches from the helpers' notation: "X [X1]" is X with its child X1.
  const branches = (notation) => {
    const strip = ({ text, children }) => ({ text, children: children.map(strip) });
    return outline(notation).nodes.map(strip);
  };
  // The tree by text, since the added items have fresh ids.
  const texts = (document) => {
    const list = (nodes) => nodes.map((n) => (n.children.length ? `${n.text} [${list(n.children)}]` : n.text)).join(', ');
    return list(document.nodes);
  };

  test('places the branches after the whole branch of afterId, in one change, with fresh ids', () => {
    const cases = [
      ['A [A1], B', 'A', 'X [X1 [X11]], Y', 'A [A1], X [X1 [X11]], Y, B'],
      ['A [A1 [A11], A2]', 'A1', 'X [X1], Y', 'A [A1 [A11], X [X1], Y, A2]'],
      ['A [A1 [A11]]', 'A11', 'X, Y', 'A [A1 [A11, X, Y]]'],
      ['A, B', null, 'X [X1]', 'A, B, X [X1]'],
      ['', null, 'X', 'X'],
    ];
    for (const [start, afterId, added, expected] of cases) {
      let result;
      accepted(start, (d) => {
        result = addBranches(d, afterId, branches(added));
        return result.document;
      });
      assert.equal(texts(result.document), expected, `${added} after ${afterId} in ${start}`);
      // The ids are new, and the next change finds every added item where it is.
      const tops = result.ids.map((id) => locateNode(result.document, id));
      assert.deepEqual(tops.map(({ node }) => node.text), branches(added).map((b) => b.text));
      for (const { node, parentId } of tops) {
        assert.ok(!/^[A-Z]/.test(node.id));
        assert.equal(parentId, afterId === null ? null : locateNode(result.document, afterId).parentId);
        for (const child of node.children) assert.equal(locateNode(result.document, child.id).parentId, node.id);
      }
    }
  });

  test('a lone surrogate becomes U+FFFD, as in typing', () => {
    const { document } = addBranches(outline('A'), 'A', [{ text: 'x\ud800', children: [] }]);
    assert.equal(document.nodes[1].text, 'x\ufffd');
  });

  test('a branch too deep for its place, nothing to add or an unknown afterId is refused', () => {
    assert.equal(refused('A [A1 [A11]]', (d) => addBranches(d, 'A11', branches('X [X1]'))), TOO_DEEP);
    assert.equal(refused('A', (d) => addBranches(d, 'A', branches('X [X1 [X11 [X111]]]'))), TOO_DEEP);
    assert.equal(refused('A', (d) => addBranches(d, 'A', [])), ITEM);
    assert.equal(refused('A', (d) => addBranches(d, 'A', [{ text: 1, children: [] }])), ITEM);
    assert.equal(refused('A', (d) => addBranches(d, 'Z', branches('X'))), NOT_FOUND);
  });
});

describe('deleteNode', () => {
  const cases = [
    ['A, B', 'A', 'B'],
    ['A [A1, A2]', 'A2', 'A [A1]'],
    ['A', 'A', ''],
  ];
  for (const [start, id, expected] of cases) {
    test(`deleting ${id} from ${start || 'nothing'}`, () => assert.equal(accepted(start, (d) => deleteNode(d, id)), expected));
  }

  test('an item with children or an unknown id is refused', () => {
    assert.equal(refused('A [A1]', (d) => deleteNode(d, 'A')), HAS_CHILDREN);
    assert.equal(refused('A', (d) => deleteNode(d, 'Z')), NOT_FOUND);
  });
});

describe('moveNode', () => {
  const moves = [
    // The index names the place before which the item stands, counted before the move.
    ['A, B, C', 'A', null, 0, 'A, B, C'],
    ['A, B, C', 'A', null, 1, 'A, B, C'],
    ['A, B, C', 'A', null, 2, 'B, A, C'],
    ['A, B, C', 'A', null, 3, 'B, C, A'],
    ['A, B, C', 'C', null, 0, 'C, A, B'],
    ['A, B, C', 'C', '', 1, 'A, C, B'],
    ['A, B [B1, B2]', 'A', 'B', 2, 'B [B1, B2, A]'],
    ['A, B [B1, B2]', 'A', 'B', 1, 'B [B1, A, B2]'],
    ['A [A1 [A11]], B', 'A1', 'B', 0, 'A, B [A1 [A11]]'],
    ['A [A1, A2], B', 'A2', null, 1, 'A [A1], A2, B'],
  ];
  for (const [start, id, parentId, index, expected] of moves) {
    test(`${start}: ${id} to ${parentId ?? 'top'} at ${index}`, () => {
      assert.equal(accepted(start, (d) => moveNode(d, id, parentId, index)), expected);
    });
  }

  const refusals = [
    ['A [A1]', 'Z', null, 0, NOT_FOUND],
    ['A [A1]', 'A', 'Z', 0, NOT_FOUND],
    ['A [A1]', 'A', 'A', 0, INTO_SELF],
    ['A [A1 [A11]]', 'A', 'A11', 0, INTO_SELF],
    ['A [A1], B [B1]', 'A', 'B1', 0, TOO_DEEP],
    ['A [A1 [A11]], B', 'A', 'B', 0, TOO_DEEP],
    ['A, B, C', 'A', null, -1, BAD_DESTINATION],
    ['A, B, C', 'A', null, 1.5, BAD_DESTINATION],
    ['A, B, C', 'A', null, 4, BAD_DESTINATION],
    ['A, B, C', 'A', null, '1', BAD_DESTINATION],
    ['A, B [B1]', 'A', 'B', 2, BAD_DESTINATION],
  ];
  for (const [start, id, parentId, index, message] of refusals) {
    test(`${start}: ${id} to ${parentId ?? 'top'} at ${index} is refused`, () => {
      assert.equal(refused(start, (d) => moveNode(d, id, parentId, index)), message);
    });
  }
});

describe('indentNode and outdentNode', () => {
  const changes = [
    [indentNode, 'A, B', 'B', 'A [B]'],
    [indentNode, 'P [X, Y]', 'Y', 'P [X [Y]]'],
    [indentNode, 'A [A1], B [B1]', 'B', 'A [A1, B [B1]]'],
    [indentNode, 'A, B [B1], C', 'C', 'A, B [B1, C]'],
    [outdentNode, 'P [X, Y, Z]', 'Y', 'P [X, Z], Y'],
    [outdentNode, 'A [A1 [A11, A12]], B', 'A11', 'A [A1 [A12], A11], B'],
    [outdentNode, 'A [A1 [A11]], B', 'A1', 'A, A1 [A11], B'],
  ];
  for (const [operation, start, id, expected] of changes) {
    test(`${operation.name} ${id} in ${start}`, () => assert.equal(accepted(start, (d) => operation(d, id)), expected));
  }

  const nothingToDo = [
    [indentNode, 'A, B', 'A'],
    [indentNode, 'A [A1, A2]', 'A1'],
    [indentNode, 'A [A1, A2 [A21]]', 'A2'],
    [indentNode, 'A [A1 [A11, A12]]', 'A12'],
    [indentNode, 'A, B [B1 [B11]]', 'B'],
    [outdentNode, 'A [A1], B', 'B'],
  ];
  for (const [operation, start, id] of nothingToDo) {
    test(`${operation.name} ${id} in ${start} returns the very document`, () => {
      const { document } = frozenOutline(start);
      assert.equal(operation(document, id), document);
    });
  }

  test('both validate first and refuse unknown ids', () => {
    for (const operation of [indentNode, outdentNode]) {
      assert.equal(refused('A, B', (d) => operation(d, 'Z')), NOT_FOUND);
      const broken = outline('A, A');
      assert.throws(() => operation(broken, 'A'), { message: 'アウトラインの項目が不正です。元のファイルは保持されています。' });
    }
  });
});

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  acceptDocument,
  checkDocument,
  createDocument,
  equalNodes,
  immutableDocument,
  createNode,
  findNode,
  flattenNodes,
  copyValue,
  lastVisibleRow,
  serializeDocument,
  subtreeHeight,
  validateDocument,
} from '../../../page/assets/outline/document.js';
import { outline, recordsFrozen } from './helpers.js';

const HEADER = '対応していない、または壊れたアウトラインです。元のファイルは保持されています。';
const DEPTH = 'アウトラインは最大3階層です。';
const ITEM = 'アウトラインの項目が不正です。元のファイルは保持されています。';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function rejects(value) {
  try {
    validateDocument(value);
  } catch (error) {
    return error.message;
  }
  return null;
}

// A valid document with one part replaced; `edit` changes the fresh copy.
function variant(edit) {
  const document = outline('A [A1 [A11]], B');
  edit(document);
  return document;
}

describe('createDocument and createNode', () => {
  test('a new document is valid, at revision 0, with one empty item', () => {
    const document = createDocument();
    assert.equal(rejects(document), null);
    assert.deepEqual(Object.keys(document), ['schemaVersion', 'documentId', 'revision', 'updatedAt', 'nodes']);
    assert.equal(document.schemaVersion, 1);
    assert.equal(document.revision, 0);
    assert.match(document.documentId, UUID);
    assert.match(document.updatedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(document.nodes.length, 1);
    const [node] = document.nodes;
    assert.deepEqual(Object.keys(node), ['id', 'text', 'children']);
    assert.equal(node.text, '');
    assert.deepEqual(node.children, []);
    assert.match(node.id, UUID);
    assert.notEqual(node.id, document.documentId);
  });

  test('ids are never shared', () => {
    const ids = new Set();
    for (let i = 0; i < 200; i++) {
      ids.add(createNode().id);
      ids.add(createDocument().documentId);
    }
    assert.equal(ids.size, 400);
    assert.equal(createNode('メモ').text, 'メモ');
  });
});

describe('validateDocument', () => {
  const cases = [
    ['a valid three-level document', variant(() => {}), null],
    ['an empty nodes list', variant((d) => (d.nodes = [])), null],
    ['an empty children list at depth 3', variant((d) => (d.nodes[0].children[0].children[0].children = [])), null],
    ['members not named by the format', variant((d) => ((d.extra = 1), (d.nodes[1].note = 'x'))), null],
    ['schemaVersion read from "1.0"', variant((d) => (d.schemaVersion = JSON.parse('1.0'))), null],
    ['revision 2^53 − 1', variant((d) => (d.revision = 2 ** 53 - 1)), null],
    ['an empty text', variant((d) => (d.nodes[1].text = '')), null],
    ['a value that is not a record', null, HEADER],
    ['a list instead of a record', [], HEADER],
    ['schemaVersion 2', variant((d) => (d.schemaVersion = 2)), HEADER],
    ['schemaVersion as text', variant((d) => (d.schemaVersion = '1')), HEADER],
    ['a missing documentId', variant((d) => delete d.documentId), HEADER],
    ['an empty documentId', variant((d) => (d.documentId = '')), HEADER],
    ['revision −1', variant((d) => (d.revision = -1)), HEADER],
    ['revision 1.5', variant((d) => (d.revision = 1.5)), HEADER],
    ['revision as text', variant((d) => (d.revision = '1')), HEADER],
    ['revision 2^53', variant((d) => (d.revision = 2 ** 53)), HEADER],
    ['an empty updatedAt', variant((d) => (d.updatedAt = '')), HEADER],
    ['an updatedAt that is not a date', variant((d) => (d.updatedAt = 'yesterday')), HEADER],
    ['an updatedAt of 30 February', variant((d) => (d.updatedAt = '2026-02-30T00:00:00Z')), HEADER],
    ['a number as updatedAt', variant((d) => (d.updatedAt = 1700000000000)), HEADER],
    ['a missing nodes member', variant((d) => delete d.nodes), DEPTH],
    ['nodes as a record', variant((d) => (d.nodes = {})), DEPTH],
    ['a child of a depth-3 item', variant((d) => d.nodes[0].children[0].children[0].children.push({ id: 'Z', text: '', children: [] })), DEPTH],
    ['a node without children', variant((d) => delete d.nodes[1].children), DEPTH],
    ['children as a record', variant((d) => (d.nodes[1].children = {})), DEPTH],
    ['an element that is not a record', variant((d) => (d.nodes[1] = 'B')), ITEM],
    ['an element that is a list', variant((d) => (d.nodes[1] = [])), ITEM],
    ['a duplicate id deeper in the tree', variant((d) => (d.nodes[0].children[0].children[0].id = 'B')), ITEM],
    ['an empty id', variant((d) => (d.nodes[1].id = '')), ITEM],
    ['a numeric id', variant((d) => (d.nodes[1].id = 7)), ITEM],
    ['a missing text', variant((d) => delete d.nodes[1].text), ITEM],
    ['a numeric text', variant((d) => (d.nodes[1].text = 3)), ITEM],
    // Precedence: the header before the tree, then the first fault in display order.
    ['a bad header and a duplicate id', variant((d) => ((d.revision = -1), (d.nodes[1].id = 'A'))), HEADER],
    ['a depth fault before an item fault', variant((d) => ((d.nodes[0].children[0].children[0].children = [{ id: 'Z', text: '', children: [] }]), (d.nodes[1].id = ''))), DEPTH],
    ['an item fault before a depth fault', variant((d) => ((d.nodes[0].children[0].id = ''), delete d.nodes[1].children)), ITEM],
    ['a node without children before a bad sibling', variant((d) => (delete d.nodes[0].children, (d.nodes[1].id = 'A'))), DEPTH],
  ];
  for (const [name, value, expected] of cases) {
    test(name, () => assert.equal(rejects(value), expected));
  }

  test('updatedAt accepts the usual date forms and refuses the rest', () => {
    const accepted = [
      '2026-12-15T12:06:17.123Z',
      '2026-12-15T12:06:17Z',
      '2026-12-15T12:06:17+09:00',
      '2026-12-15T12:06:17.5-0330',
      '2026-12-15T12:06',
      '2026-12-15',
      '2024-02-29T00:00:00Z',
      'Tue, 15 Dec 2026 12:06:17 GMT',
      '15 Dec 2026 12:06 +0900',
    ];
    const refused = ['', ' ', 'x', '1', '2026', '2026-13-01', '2025-02-29', '2026-12-15T24:00:00Z', '2026-12-15T12:60Z', '2026-12-15T12:00:00+25:00', 'Tue, 15 Foo 2026 12:06:17 GMT', '2026-12-15T12:06:17.123Z junk'];
    for (const updatedAt of accepted) assert.equal(rejects(variant((d) => (d.updatedAt = updatedAt))), null, updatedAt);
    for (const updatedAt of refused) assert.equal(rejects(variant((d) => (d.updatedAt = updatedAt))), HEADER, updatedAt);
  });

  test('the error carries the message alone', () => {
    assert.throws(() => validateDocument({}), (error) => error instanceof Error && error.message === HEADER);
  });
});

describe('tree queries', () => {
  const document = outline('A [A1 [A11], A2], B');

  test('findNode reports where a node stands', () => {
    const cases = [
      ['A', { index: 0, parentId: null, depth: 1 }],
      ['A2', { index: 1, parentId: 'A', depth: 2 }],
      ['A11', { index: 0, parentId: 'A1', depth: 3 }],
      ['B', { index: 1, parentId: null, depth: 1 }],
    ];
    for (const [id, expected] of cases) {
      const location = findNode(document.nodes, id);
      assert.deepEqual({ index: location.index, parentId: location.parentId, depth: location.depth }, expected, id);
      assert.equal(location.node.id, id);
      assert.equal(location.siblings[location.index], location.node, 'siblings is the holding list itself');
    }
    assert.equal(findNode(document.nodes, 'nobody'), null);
  });

  test('findNode returns the first match in display order', () => {
    const twice = outline('A [X], X');
    assert.equal(findNode(twice.nodes, 'X').parentId, 'A');
  });

  test('subtreeHeight counts the levels of a branch', () => {
    const heights = { A: 3, A1: 2, A11: 1, A2: 1, B: 1 };
    for (const [id, height] of Object.entries(heights)) {
      assert.equal(subtreeHeight(findNode(document.nodes, id).node), height, id);
    }
  });

  test('flattenNodes lists each node before its branch, then the next sibling', () => {
    assert.deepEqual(flattenNodes(outline('A [A1 [A11]], B').nodes).map((n) => n.id), ['A', 'A1', 'A11', 'B']);
    assert.deepEqual(flattenNodes([]), []);
  });

  test('lastVisibleRow is the bottom row of a branch', () => {
    const cases = { A: 'A2', A1: 'A11', B: 'B' };
    for (const [id, last] of Object.entries(cases)) {
      assert.equal(lastVisibleRow(findNode(document.nodes, id).node).id, last, id);
    }
  });
});

describe('copyValue', () => {
  test('copies every level, keeps members it does not know, and shares nothing', () => {
    const original = JSON.parse('{"a":[1,{"b":"x","__proto__":{"polluted":true}}],"n":null,"t":true}');
    const copy = copyValue(original);
    assert.deepEqual(copy, original);
    assert.notEqual(copy.a, original.a);
    assert.notEqual(copy.a[1], original.a[1]);
    assert.equal(Object.getPrototypeOf(copy.a[1]), Object.prototype, 'a member named __proto__ stays a member');
    assert.deepEqual(Object.keys(copy.a[1]), ['b', '__proto__']);
    assert.equal(copy.a[1].polluted, undefined);
  });
});

describe('documents as values', () => {
  test('a document from outside is validated once and taken in as a copy with frozen records; the caller keeps its own', () => {
    const original = outline('A [A1], B');
    original.extra = { kept: [1] };
    const accepted = acceptDocument(original);
    assert.notEqual(accepted, original);
    assert.deepEqual(accepted, original);
    assert.ok(recordsFrozen(accepted));
    assert.ok(!Object.isFrozen(original) && !Object.isFrozen(original.nodes[0]));
    assert.equal(acceptDocument(accepted), accepted);
    assert.throws(() => acceptDocument(outline('A, A')), { message: ITEM });
  });

  test('an immutable copy is not a validated one', () => {
    const broken = immutableDocument(outline('A, A'));
    assert.ok(recordsFrozen(broken));
    assert.equal(immutableDocument(broken), broken);
    assert.throws(() => acceptDocument(broken), { message: ITEM });
    assert.throws(() => checkDocument(broken), { message: ITEM });
    const fine = immutableDocument(outline('A'));
    assert.equal(acceptDocument(fine), fine, 'valid and frozen already: taken as it is');
  });

  test('equalNodes says what comparing the JSON text says', () => {
    const base = outline('A [A1 [A11]], B').nodes;
    const change = (edit) => {
      const copy = copyValue(base);
      edit(copy);
      return copy;
    };
    const cases = [
      ['the same list', base, true],
      ['a copy', copyValue(base), true],
      ['another text deep down', change((n) => (n[0].children[0].children[0].text = 'x')), false],
      ['one node fewer', change((n) => n.pop()), false],
      ['an empty list of children more', change((n) => n[1].children.push({ id: 'C', text: 'C', children: [] })), false],
      ['members in another order', change((n) => (n[1] = { text: 'B', id: 'B', children: [] })), false],
      ['a member more', change((n) => (n[1].note = 'x')), false],
      ['a record for a list', change((n) => (n[1].children = {})), false],
      ['null for a text', change((n) => (n[1].text = null)), false],
    ];
    for (const [name, other, expected] of cases) {
      assert.equal(JSON.stringify(other) === JSON.stringify(base), expected, name);
      assert.equal(equalNodes(base, other), expected, name);
      assert.equal(equalNodes(other, base), expected, name);
    }
  });
});

describe('file form', () => {
  test('two-space JSON, members in fixed order, no final line break', () => {
    const document = outline('A [A1], B');
    document.nodes[0].text = '買い物\n牛乳 "2本"';
    document.nodes[1].text = 'tab\there\u0001\u2028';
    const expected = [
      '{',
      '  "schemaVersion": 1,',
      '  "documentId": "doc-1",',
      '  "revision": 0,',
      '  "updatedAt": "2026-01-02T03:04:05.678Z",',
      '  "nodes": [',
      '    {',
      '      "id": "A",',
      '      "text": "買い物\\n牛乳 \\"2本\\"",',
      '      "children": [',
      '        {',
      '          "id": "A1",',
      '          "text": "A1",',
      '          "children": []',
      '        }',
      '      ]',
      '    },',
      '    {',
      '      "id": "B",',
      '      "text": "tab\\there\\u0001\u2028",',
      '      "children": []',
      '    }',
      '  ]',
      '}',
    ].join('\n');
    assert.equal(serializeDocument(document), expected);
  });

  test('members are written in table order whatever order the value holds them in', () => {
    const scrambled = {
      nodes: [{ children: [], text: 't', id: 'n', extra: true }],
      updatedAt: '2026-01-02T03:04:05.678Z',
      revision: 4,
      documentId: 'd',
      schemaVersion: 1,
      unknown: 'dropped',
    };
    const text = serializeDocument(scrambled);
    assert.deepEqual(Object.keys(JSON.parse(text)), ['schemaVersion', 'documentId', 'revision', 'updatedAt', 'nodes']);
    assert.deepEqual(Object.keys(JSON.parse(text).nodes[0]), ['id', 'text', 'children']);
    assert.ok(!text.includes('extra') && !text.includes('unknown'));
  });

  test('an empty outline writes its list as []', () => {
    assert.match(serializeDocument(outline('')), /\n {2}"nodes": \[\]\n\}$/);
  });
});

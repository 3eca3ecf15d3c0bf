// The rows' display order, brought up to date change by change, must always be
// what building it afresh from the document gives: random sequences of the
// model's changes, typing, and jumps back to earlier revisions (undo, another
// program's version).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { acceptDocument } from '../../../page/assets/outline/document.js';
import { addNode, deleteNode, indentNode, moveNode, outdentNode, setNodeText } from '../../../page/assets/outline/edits.js';
import { DisplayOrder } from '../../../page/assets/editing/display-order.js';
import { generator, outline } from '../outline/helpers.js';

function ids(nodes, into = []) {
  for (const node of nodes) {
    into.push(node.id);
    ids(node.children, into);
  }
  return into;
}

function fresh(nodes) {
  const order = new DisplayOrder();
  order.update(nodes);
  return order;
}

function sameAsFresh(order, doc, where) {
  const expected = fresh(doc.nodes);
  assert.deepEqual(order.rows, expected.rows, where);
  assert.deepEqual(new Map([...order.indexById].sort()), new Map([...expected.indexById].sort()), where);
}

test('an updated display order is the one built afresh, after every kind of change', () => {
  for (let seed = 1; seed <= 200; seed++) {
    const random = generator(seed);
    let doc = acceptDocument(outline(random.pick(['', 'A', 'A, B, C', 'A [A1 [A11, A12], A2], B, C [C1], D', 'A [A1], B [B1 [B11]], C, D, E'])));
    const order = new DisplayOrder();
    order.update(doc.nodes);
    const seen = [doc];
    for (let step = 0; step < 30; step++) {
      const all = ids(doc.nodes);
      const id = all.length > 0 ? random.pick(all) : null;
      const where = `seed ${seed}, step ${step}`;
      try {
        const kind = random.pick(['add', 'add', 'delete', 'indent', 'outdent', 'move', 'type', 'revisit']);
        if (kind === 'revisit') doc = random.pick(seen);
        else if (kind === 'add') doc = addNode(doc, random.chance(0.3) ? null : id).document;
        else if (id === null) continue;
        else if (kind === 'type') doc = setNodeText(doc, id, `typed ${step}`);
        else if (kind === 'delete') doc = deleteNode(doc, id);
        else if (kind === 'indent') doc = indentNode(doc, id);
        else if (kind === 'outdent') doc = outdentNode(doc, id);
        else {
          const parents = [null, ...all];
          const parentId = random.pick(parents);
          const siblings = parentId === null ? doc.nodes : findById(doc.nodes, parentId).children;
          doc = moveNode(doc, id, parentId, random.below(siblings.length + 1));
        }
      } catch (error) {
        if (error.name !== 'OutlineError') throw error;
        continue;
      }
      seen.push(doc);
      order.update(doc.nodes);
      sameAsFresh(order, doc, where);
    }
  }
});

function findById(nodes, id) {
  for (const node of nodes) {
    if (node.id === id) return node;
    const found = findById(node.children, id);
    if (found) return found;
  }
  return null;
}

// Random sequences of changes on random outlines, each step checked against the way the
// model used to work: validate the whole document, change a deep copy, validate it again.
// The model must give the same documents and the same refusals, never touch its input,
// and share every branch a change left alone.
// A failure names its seed; KELO_MODEL_SEED=<seed> runs that sequence alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  MAX_DEPTH,
  MAX_REVISION,
  INVALID_HEADER,
  OutlineError,
  acceptDocument,
  equalNodes,
  validateDocument,
} from '../../../page/assets/outline/document.js';
import {
  BRANCH_TOO_DEEP,
  HAS_CHILDREN,
  INVALID_DESTINATION,
  MOVE_INTO_OWN_BRANCH,
  NODE_NOT_FOUND,
  addNode,
  deleteNode,
  indentNode,
  moveNode,
  outdentNode,
  setNodeText,
} from '../../../page/assets/outline/edits.js';
import { emptyHistory, pushSnapshot, undoSnapshot } from '../../../page/assets/outline/history.js';
import { locateNode, parentIndex, rowAfter, rowBefore } from '../../../page/assets/outline/parent-index.js';
import { FIXED_TIME, generator, recordsFrozen } from './helpers.js';

const SEQUENCES = 300;
const STEPS = 40;

// ---- The earlier algorithm, kept here as the reference ----

function refFind(list, id, parentId = null, depth = 1) {
  for (let index = 0; index < list.length; index++) {
    const node = list[index];
    if (node.id === id) return { node, siblings: list, index, parentId, depth };
    // A broken document may lack a list of children.
    const found = Array.isArray(node.children) && refFind(node.children, id, node.id, depth + 1);
    if (found) return found;
  }
  return null;
}

function refHeight(node) {
  return 1 + Math.max(0, ...node.children.map(refHeight));
}

function refRequire(document, id) {
  const location = refFind(document.nodes, id);
  if (!location) throw new OutlineError(NODE_NOT_FOUND);
  return location;
}

const topLevel = (parentId) => parentId === null || parentId === undefined || parentId === '';

function refMutate(document, change) {
  validateDocument(document);
  const copy = structuredClone(document);
  change(copy);
  copy.revision += 1;
  copy.updatedAt = new Date().toISOString();
  validateDocument(copy);
  return copy;
}

const reference = {
  setText: (document, id, text) =>
    refMutate(document, (copy) => {
      refRequire(copy, id).node.text = text.toWellFormed();
    }),
  add: (document, afterId, newId) =>
    refMutate(document, (copy) => {
      const node = { id: newId, text: '', children: [] };
      if (topLevel(afterId)) copy.nodes.push(node);
      else {
        const { siblings, index } = refRequire(copy, afterId);
        siblings.splice(index + 1, 0, node);
      }
    }),
  delete: (document, id) =>
    refMutate(document, (copy) => {
      const { node, siblings, index } = refRequire(copy, id);
      if (node.children.length > 0) throw new OutlineError(HAS_CHILDREN);
      siblings.splice(index, 1);
    }),
  move: (document, id, parentId, index) =>
    refMutate(document, (copy) => {
      const item = refRequire(copy, id);
      const parent = topLevel(parentId) ? null : refRequire(copy, parentId);
      if (parent && (parent.node.id === item.node.id || refFind(item.node.children, parentId))) {
        throw new OutlineError(MOVE_INTO_OWN_BRANCH);
      }
      if ((parent ? parent.depth : 0) + refHeight(item.node) > MAX_DEPTH) throw new OutlineError(BRANCH_TOO_DEEP);
      const target = parent ? parent.node.children : copy.nodes;
      if (!Number.isInteger(index) || index < 0 || index > target.length) throw new OutlineError(INVALID_DESTINATION);
      const position = target === item.siblings && item.index < index ? index - 1 : index;
      item.siblings.splice(item.index, 1);
      target.splice(position, 0, item.node);
    }),
  indent: (document, id) => {
    validateDocument(document);
    const { node, siblings, index, depth } = refRequire(document, id);
    if (index === 0 || depth + refHeight(node) > MAX_DEPTH) return document;
    const previous = siblings[index - 1];
    return reference.move(document, id, previous.id, previous.children.length);
  },
  outdent: (document, id) => {
    validateDocument(document);
    const { parentId } = refRequire(document, id);
    if (parentId === null) return document;
    const parent = refRequire(document, parentId);
    return reference.move(document, id, parent.parentId, parent.index + 1);
  },
  restore: (current, snapshot) => {
    if (!(current.revision < MAX_REVISION)) throw new OutlineError(INVALID_HEADER);
    const document = structuredClone(snapshot);
    document.revision = current.revision + 1;
    document.updatedAt = new Date().toISOString();
    return document;
  },
};

// ---- Random outlines and changes ----

function allNodes(list, into = []) {
  for (const node of list) {
    into.push(node);
    if (Array.isArray(node.children)) allNodes(node.children, into);
  }
  return into;
}

const TEXTS = ['', 'a', 'b c', '買い物', 'line\r\nbreak', 'lone \uD800 high', '\uDC00 low', 'x\uD83D\uDE00y'];

function randomDocument(random, names) {
  const list = (depth) => {
    const nodes = [];
    const count = depth === 1 ? random.below(5) : random.chance(0.5) ? random.below(4) : 0;
    for (let i = 0; i < count; i++) {
      const id = `n${names.count++}`;
      nodes.push({ id, text: random.chance(0.3) ? id : random.pick(TEXTS).toWellFormed(), children: depth < MAX_DEPTH ? list(depth + 1) : [] });
    }
    return nodes;
  };
  const revision = random.chance(0.1) ? MAX_REVISION - random.below(3) : random.below(50);
  const document = { schemaVersion: 1, documentId: 'doc', revision, updatedAt: FIXED_TIME, nodes: list(1) };
  if (random.chance(0.1)) document.note = { kept: [1, 'x'] };
  return document;
}

// A fault a stored file could hold, so that every change refuses the document whole.
function corrupt(random, document) {
  const nodes = allNodes(document.nodes);
  const faults = [
    () => (document.revision = -1),
    () => (document.updatedAt = 'yesterday'),
    () => nodes.length > 1 && (nodes[nodes.length - 1].id = nodes[0].id),
    () => nodes.length > 0 && (nodes[0].text = 'bad \uD800'),
    () => nodes.length > 0 && delete nodes[nodes.length - 1].children,
  ];
  random.pick(faults)();
}

// Mostly an item of `document`; now and then one it no longer holds (deleted, or left in
// an earlier document) or never held.
function randomId(random, document) {
  const ids = allNodes(document.nodes).map((n) => n.id);
  if (ids.length > 0 && !random.chance(0.12)) return random.pick(ids);
  return random.chance(0.3) ? 'missing' : random.pick(everSeen);
}

const everSeen = ['missing'];

function randomParent(random, document) {
  const roll = random.next();
  if (roll < 0.15) return null;
  if (roll < 0.2) return random.pick(['', undefined]);
  return randomId(random, document);
}

function randomIndex(random, document, parentId) {
  if (random.chance(0.05)) return random.pick([-1, 1.5, '1', null]);
  const parent = topLevel(parentId) ? null : refFind(document.nodes, parentId);
  const length = (parent ? parent.node.children : document.nodes)?.length ?? 0;
  return random.below(length + 2);
}

// One random change, as [description, run on the model, run on the reference].
function randomChange(random, document) {
  const kind = random.pick(['setText', 'setText', 'add', 'delete', 'move', 'move', 'indent', 'outdent', 'undo', 'undo', 'revisit']);
  if (kind === 'revisit') return ['revisit', null, null];
  if (kind === 'setText') {
    const id = randomId(random, document);
    const same = refFind(document.nodes, id)?.node.text;
    const text = random.chance(0.2) && same !== undefined ? same : random.chance(0.03) ? 5 : random.pick(TEXTS);
    return [`setText ${id} ${JSON.stringify(text)}`, (d) => setNodeText(d, id, text), (d) => reference.setText(d, id, text)];
  }
  if (kind === 'add') {
    const afterId = random.chance(0.25) ? random.pick([null, undefined, '']) : randomId(random, document);
    let added = null;
    return [
      `add after ${afterId}`,
      (d) => {
        const result = addNode(d, afterId);
        added = result.id;
        return result.document;
      },
      (d) => reference.add(d, afterId, added ?? 'never-used'),
    ];
  }
  if (kind === 'move') {
    const id = randomId(random, document);
    const parentId = randomParent(random, document);
    const index = randomIndex(random, document, parentId);
    return [`move ${id} to ${parentId} at ${index}`, (d) => moveNode(d, id, parentId, index), (d) => reference.move(d, id, parentId, index)];
  }
  const id = randomId(random, document);
  const operations = { delete: [deleteNode, reference.delete], indent: [indentNode, reference.indent], outdent: [outdentNode, reference.outdent] };
  if (kind === 'undo') return ['undo', null, null];
  const [model, ref] = operations[kind];
  return [`${kind} ${id}`, (d) => model(d, id), (d) => ref(d, id)];
}

// ---- Checks ----

function outcome(run) {
  try {
    return { value: run() };
  } catch (error) {
    return { error };
  }
}

function sameRefusal(model, ref) {
  assert.ok(model.error, `the model accepted what the reference refused with ${ref.error?.message}`);
  assert.equal(model.error.constructor, ref.error.constructor);
  assert.equal(model.error.message, ref.error.message);
}

// The time of a change is the clock's; everything else must match exactly.
function withoutTime(document) {
  return { ...document, updatedAt: null };
}

function sameResult(result, expected, before) {
  if (expected === before) {
    assert.equal(result, before, 'nothing to do gives the very document passed');
    return;
  }
  assert.deepEqual(withoutTime(result), withoutTime(expected));
  assert.ok(!Number.isNaN(Date.parse(result.updatedAt)));
  validateDocument(result);
  assert.ok(recordsFrozen(result), 'the records of the result are frozen');
}

// Every node of `after` equal in value to the node with its id in `before` is that very node.
function sharesUnchanged(after, before) {
  const earlier = new Map(allNodes(before.nodes).map((node) => [node.id, node]));
  for (const node of allNodes(after.nodes)) {
    const old = earlier.get(node.id);
    if (old !== undefined && old !== node) assert.notDeepEqual(node, old, `${node.id} is unchanged but copied`);
  }
  if (after.nodes !== before.nodes) assert.notDeepEqual(after.nodes, before.nodes, 'an unchanged tree is copied');
}

// The parent index handed on from tree to tree says what a fresh walk of the tree says,
// and so do the finders built on it.
function indexHolds(document) {
  const index = parentIndex(document.nodes);
  const walk = (list, parentId) => {
    for (const node of list) {
      assert.equal(index.get(node.id), parentId, `the index places ${node.id}`);
      walk(node.children, node.id);
    }
  };
  walk(document.nodes, null);
  const present = new Set(allNodes(document.nodes).map((node) => node.id));
  for (const id of everSeen) if (!present.has(id)) assert.ok(!index.has(id), `the index still holds ${id}`);
  // What the editor finds through the index: each item's place and its neighbours on screen.
  const rows = allNodes(document.nodes);
  rows.forEach((node, i) => {
    assert.deepEqual(locateNode(document, node.id), refFind(document.nodes, node.id), `the place of ${node.id}`);
    assert.equal(rowBefore(document, node.id), rows[i - 1] ?? null, `the row above ${node.id}`);
    assert.equal(rowAfter(document, node.id), rows[i + 1] ?? null, `the row below ${node.id}`);
  });
  for (const id of everSeen) {
    if (!present.has(id)) assert.equal(locateNode(document, id), null, `${id} is gone`);
  }
}

function sameComparison(a, b) {
  assert.equal(equalNodes(a.nodes, b.nodes), JSON.stringify(a.nodes) === JSON.stringify(b.nodes));
}

function runSequence(seed) {
  const random = generator(seed);
  everSeen.length = 1;
  const names = { count: 0 };
  const start = randomDocument(random, names);
  // Most sequences start from a document the model took in; the rest pass one from
  // outside, sometimes broken, to every change.
  const fromOutside = random.chance(0.25);
  if (fromOutside && random.chance(0.4)) corrupt(random, start);
  let current = fromOutside ? start : acceptDocument(start);
  let history = emptyHistory(random.chance(0.5) ? 100 : 3);
  let refSnapshots = [];
  const seen = [current];

  for (let step = 0; step < STEPS; step++) {
    let description = 'choosing a change';
    try {
      const [chosen, runModel, runReference] = randomChange(random, current);
      description = chosen;
      if (description === 'revisit') {
        // Changes may start again from any earlier document, not only the newest; as
        // in the editor, the undo history starts again with it.
        current = random.pick(seen);
        history = emptyHistory(history.limit);
        refSnapshots = [];
        continue;
      }
      const pristine = structuredClone(current);
      let model;
      let ref;
      if (description === 'undo') {
        const previous = refSnapshots.at(-1);
        model = outcome(() => undoSnapshot(history, current));
        ref = outcome(() => (previous === undefined ? null : reference.restore(structuredClone(current), previous)));
        if (ref.error) sameRefusal(model, ref);
        else if (ref.value === null) assert.equal(model.value, null);
        else {
          assert.equal(model.value.selectedId, null);
          sameResult(model.value.document, ref.value, undefined);
          assert.equal(model.value.document.nodes, history.snapshots.at(-1).document.nodes, 'undo shares the snapshot');
        }
      } else {
        model = outcome(() => runModel(current));
        ref = outcome(() => runReference(structuredClone(current)));
        if (ref.error) sameRefusal(model, ref);
        else {
          assert.ok(!model.error, `the model refused with ${model.error?.message}`);
          // The reference gives back the copy it was passed when there is nothing to do.
          sameResult(model.value, ref.value.revision === pristine.revision ? current : ref.value, current);
        }
      }
      assert.deepEqual(current, pristine, 'the document passed is never changed');
      if (model.error || model.value === null) continue;

      const after = description === 'undo' ? model.value.document : model.value;
      // An undo gives the snapshot's own tree, checked above.
      if (!fromOutside && description !== 'undo') sharesUnchanged(after, current);
      indexHolds(after);
      sameComparison(after, current);
      sameComparison(after, pristine);
      sameComparison(after, random.pick(seen));
      if (description === 'undo') {
        history = model.value.history;
        refSnapshots = refSnapshots.slice(0, -1);
      } else if (after !== current && random.chance(0.7)) {
        // Not every change is a step of its own: the editor's typing is one step, so
        // an undo may take several changes back at once.
        history = pushSnapshot(history, current, null);
        refSnapshots = [...refSnapshots, pristine].slice(-history.limit);
      }
      current = after;
      seen.push(current);
      for (const node of allNodes(current.nodes)) if (!everSeen.includes(node.id)) everSeen.push(node.id);
    } catch (error) {
      throw new Error(`seed ${seed}, step ${step} (${description}): ${error.message}`, { cause: error });
    }
  }
}

test('random changes give what the whole-document model gave, share what they left alone, and touch no input', () => {
  const only = process.env.KELO_MODEL_SEED;
  const seeds = only === undefined ? Array.from({ length: SEQUENCES }, (_, i) => i + 1) : [Number(only)];
  for (const seed of seeds) runSequence(seed);
});

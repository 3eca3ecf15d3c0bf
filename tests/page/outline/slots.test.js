import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  depthFromPointer,
  enumerateSlots,
  findAdjacentSlot,
  moveNodeVertically,
  moveToSlot,
  dropResolver,
  nearestEdge,
  resolveDropTarget,
  sameSlot,
} from '../../../page/assets/outline/slots.js';
import { findNode } from '../../../page/assets/outline/document.js';
import { deepFreeze, frozenOutline, outline, shape } from './helpers.js';

const NOT_FOUND = '項目が見つかりません。';
const INVALID_SLOT = '挿入位置が不正です。';
const ROW_NOT_FOUND = '項目の表示位置が見つかりません。';
const INVALID_DEPTH = '階層指定が不正です。';

// "before A" / "after A1" edges as text, for compact tables.
const edgeText = (edges) => edges.map((e) => `${e.placement} ${e.id}`);

// Rows of equal height laid out in display order, without gaps.
function rowsFor(document, height = 30) {
  const rows = [];
  const walk = (nodes) => {
    for (const node of nodes) {
      rows.push({ id: node.id, top: rows.length * height, bottom: (rows.length + 1) * height });
      walk(node.children);
    }
  };
  walk(document.nodes);
  return rows;
}

describe('enumerateSlots', () => {
  test('A [A1], B, C with B moved gives the seven slots in display order', () => {
    const { document, pristine } = frozenOutline('A [A1], B, C');
    const { slots, current, maxDepth } = enumerateSlots(document, 'B');
    assert.deepEqual(
      slots.map((s) => [s.parentId, s.index, s.depth, edgeText(s.edges)]),
      [
        [null, 0, 1, ['before A']],
        ['A', 0, 2, ['before A1']],
        ['A1', 0, 3, ['after A1']],
        ['A', 1, 2, ['after A1', 'after A1']],
        [null, 1, 1, ['before C', 'after A1']],
        ['C', 0, 2, ['after C']],
        [null, 2, 1, ['after C', 'after C']],
      ],
    );
    assert.equal(current, slots[4]);
    assert.equal(maxDepth, 3);
    assert.deepEqual(document, pristine);
  });

  test('maxDepth follows the height of the moved branch and limits the slots', () => {
    const document = outline('A [A1 [A11]], B [B1], C');
    const cases = [
      ['A', 1],
      ['A1', 2],
      ['B', 2],
      ['C', 3],
    ];
    for (const [id, maxDepth] of cases) {
      const map = enumerateSlots(document, id);
      assert.equal(map.maxDepth, maxDepth, id);
      assert.ok(map.slots.every((s) => s.depth <= maxDepth), id);
    }
  });

  test('no slot lies inside the moved branch', () => {
    const document = outline('A [A1 [A11]], B [B1]');
    const { slots } = enumerateSlots(document, 'B');
    assert.ok(slots.every((s) => s.parentId !== 'B' && s.parentId !== 'B1'));
    const own = enumerateSlots(document, 'A1').slots;
    assert.ok(own.every((s) => s.parentId !== 'A1' && s.parentId !== 'A11'));
  });

  test('the only item has one slot, after its own last row, which is current', () => {
    const { slots, current } = enumerateSlots(outline('A [A1]'), 'A');
    assert.deepEqual(slots.map((s) => [s.parentId, s.index, s.depth, edgeText(s.edges)]), [[null, 0, 1, ['after A1']]]);
    assert.equal(current, slots[0]);
  });

  test('an unknown id or an invalid document is refused', () => {
    assert.throws(() => enumerateSlots(outline('A'), 'Z'), { message: NOT_FOUND });
    assert.throws(() => enumerateSlots(outline('A, A'), 'A'), { message: 'アウトラインの項目が不正です。元のファイルは保持されています。' });
  });
});

describe('sameSlot', () => {
  test('compares parent and index, not depth', () => {
    assert.equal(sameSlot({ parentId: 'A', index: 1, depth: 2 }, { parentId: 'A', index: 1, depth: 3 }), true);
    assert.equal(sameSlot({ parentId: null, index: 1 }, { parentId: null, index: 2 }), false);
    assert.equal(sameSlot({ parentId: null, index: 0 }, { parentId: 'A', index: 0 }), false);
  });
});

describe('moveToSlot', () => {
  test('every enumerated slot puts the item exactly there', () => {
    for (const [notation, id] of [['A [A1], B, C', 'B'], ['A [A1 [A11]], B [B1], C', 'B'], ['P [X, Y, Z], Q', 'X'], ['P [X, Y, Z], Q', 'Z']]) {
      const { document, pristine } = frozenOutline(notation);
      const { slots, current } = enumerateSlots(document, id);
      for (const slot of slots) {
        const result = moveToSlot(document, id, slot);
        const where = findNode(result.nodes, id);
        assert.deepEqual([where.parentId, where.index, where.depth], [slot.parentId, slot.index, slot.depth], `${notation}: ${id} to ${JSON.stringify(slot)}`);
        if (slot === current) assert.equal(result, document);
        else assert.equal(result.revision, 1);
      }
      assert.deepEqual(document, pristine);
    }
  });

  test('slots not offered are refused', () => {
    const document = outline('A [A1 [A11]], B');
    const refusals = [
      ['a slot inside the own branch', 'A', { parentId: 'A1', index: 0, depth: 3 }],
      ['an offered slot with another depth', 'B', { parentId: 'A', index: 0, depth: 3 }],
      ['an index beyond the list', 'B', { parentId: null, index: 2, depth: 1 }],
      ['a slot too deep for the branch', 'A1', { parentId: 'A11', index: 0, depth: 4 }],
    ];
    for (const [name, id, slot] of refusals) {
      assert.throws(() => moveToSlot(document, id, slot), { message: INVALID_SLOT }, name);
    }
  });
});

describe('keyboard moves', () => {
  const sequences = [
    ['A [A1], B', 'B', -1, ['A [A1 [B]]', 'A [B, A1]', 'B, A [A1]']],
    ['B, A [A1]', 'B', +1, ['A [B, A1]', 'A [A1 [B]]', 'A [A1, B]', 'A [A1], B']],
    ['A [A1 [A11, A12]], B', 'A12', -1, ['A [A1 [A12, A11]], B', 'A [A12, A1 [A11]], B', 'A12, A [A1 [A11]], B']],
    ['X, A [A1], B [B1], C', 'A', +1, ['X, B [A [A1], B1], C', 'X, B [B1, A [A1]], C', 'X, B [B1], A [A1], C', 'X, B [B1], C [A [A1]]', 'X, B [B1], C, A [A1]']],
  ];
  for (const [start, id, direction, steps] of sequences) {
    test(`${direction < 0 ? 'up' : 'down'} on ${id} from ${start}`, () => {
      let document = deepFreeze(outline(start));
      for (const expected of steps) {
        document = deepFreeze(moveNodeVertically(document, id, direction));
        assert.equal(shape(document), expected);
      }
      assert.equal(findAdjacentSlot(document, id, direction), null);
      assert.equal(moveNodeVertically(document, id, direction), document, 'then no change');
    });
  }

  test('the first item cannot go up, the last cannot go down, the only one cannot move', () => {
    const document = deepFreeze(outline('A, B [B1]'));
    assert.equal(moveNodeVertically(document, 'A', -1), document);
    assert.equal(moveNodeVertically(document, 'B', +1), document);
    const only = deepFreeze(outline('A'));
    assert.equal(findAdjacentSlot(only, 'A', -1), null);
    assert.equal(findAdjacentSlot(only, 'A', +1), null);
  });

  test('an item with grandchildren only moves among top-level places', () => {
    let document = outline('X, A [A1 [A11]], Y');
    document = moveNodeVertically(document, 'A', +1);
    assert.equal(shape(document), 'X, Y, A [A1 [A11]]');
    document = moveNodeVertically(moveNodeVertically(document, 'A', -1), 'A', -1);
    assert.equal(shape(document), 'A [A1 [A11]], X, Y');
  });
});

describe('depthFromPointer', () => {
  // Anchors at w = 19: depth 1 at 10 px, 2 at 29 px, 3 at 48 px; hold band ±13.5 px.
  const cases = [
    [0, null, 1],
    [19.4, null, 1],
    [19.5, null, 2],
    [38.4, null, 2],
    [38.5, null, 3],
    [500, null, 3],
    [-40, null, 1],
    [23.5, 1, 1],
    [24, 1, 2],
    [15.5, 2, 2],
    [15.4, 2, 1],
    [42.5, 2, 2],
    [42.6, 2, 3],
    [34.5, 3, 3],
    [34.4, 3, 2],
    [200, 3, 3],
    [60, 1, 3],
  ];
  for (const [x, previous, depth] of cases) {
    test(`x = ${x} after ${previous ?? 'none'} gives ${depth}`, () => assert.equal(depthFromPointer(x, 19, previous), depth));
  }

  test('an unmeasured indent width still gives a depth in range', () => {
    assert.equal(depthFromPointer(30, NaN), 1);
    assert.equal(depthFromPointer(NaN, 19), 1);
  });
});

describe('nearestEdge', () => {
  test('nearest wins; at equal distance the lower edge; then the earlier candidate', () => {
    const a = { y: 30 };
    const b = { y: 38 };
    const c = { y: 38 };
    assert.equal(nearestEdge([a, b], 31), a);
    assert.equal(nearestEdge([a, b], 34), b);
    assert.equal(nearestEdge([b, a], 34), b);
    assert.equal(nearestEdge([b, c], 40), b);
    assert.equal(nearestEdge([a], 1000), a);
  });
});

describe('resolveDropTarget', () => {
  const document = deepFreeze(outline('A [A1], B, C'));
  const rows = [
    { id: 'A', top: 0, bottom: 30 },
    { id: 'A1', top: 30, bottom: 60 },
    { id: 'B', top: 60, bottom: 90 },
    { id: 'C', top: 90, bottom: 120 },
  ];

  test('B dragged to y = 62: one line, three places told apart by depth', () => {
    const cases = [
      [3, { parentId: 'A1', index: 0, depth: 3 }, false],
      [2, { parentId: 'A', index: 1, depth: 2 }, false],
      [1, { parentId: null, index: 1, depth: 1 }, true],
      [7, { parentId: 'A1', index: 0, depth: 3 }, false],
    ];
    for (const [requested, slot, noOp] of cases) {
      const target = resolveDropTarget(document, 'B', requested, 62, rows);
      assert.deepEqual(Object.keys(target), ['edgeId', 'placement', 'y', 'drop', 'depth', 'error', 'noOp']);
      assert.deepEqual(
        { edgeId: target.edgeId, placement: target.placement, y: target.y, depth: target.depth, error: target.error, noOp: target.noOp },
        { edgeId: 'A1', placement: 'after', y: 60, depth: slot.depth, error: null, noOp },
        `depth ${requested}`,
      );
      assert.deepEqual({ parentId: target.drop.parentId, index: target.drop.index, depth: target.drop.depth }, slot);
    }
  });

  test('the requested depth is capped by the branch: grandchildren keep an item at the top level', () => {
    const deep = outline('A [A1 [A11]], B');
    const target = resolveDropTarget(deep, 'A', 3, 118, rowsFor(deep));
    assert.equal(target.depth, 1);
    assert.equal(target.error, null);
    assert.deepEqual([target.drop.parentId, target.drop.index], [null, 1]);
  });

  test('at equal distance across a gap the lower edge wins', () => {
    const gapped = outline('A, B, C');
    const gapRows = [
      { id: 'A', top: 0, bottom: 30 },
      { id: 'B', top: 38, bottom: 68 },
      { id: 'C', top: 68, bottom: 98 },
    ];
    const target = resolveDropTarget(gapped, 'C', 1, 34, gapRows);
    assert.deepEqual([target.edgeId, target.placement, target.y], ['B', 'before', 38]);
    assert.deepEqual([target.drop.parentId, target.drop.index], [null, 1]);
  });

  test('the only item always gives its own place', () => {
    const only = outline('A');
    for (const [depth, y] of [[1, -50], [2, 15], [3, 400]]) {
      const target = resolveDropTarget(only, 'A', depth, y, rowsFor(only));
      assert.equal(target.noOp, true);
      assert.equal(target.error, null);
    }
  });

  test('failures come back as error targets at the nearest row edge', () => {
    const cases = [
      ['depth 0', () => resolveDropTarget(document, 'B', 0, 62, rows), INVALID_DEPTH, 0, ['A1', 'after', 60]],
      ['depth 2.5', () => resolveDropTarget(document, 'B', 2.5, 62, rows), INVALID_DEPTH, 2.5, ['A1', 'after', 60]],
      ['an unknown item', () => resolveDropTarget(document, 'Z', 1, 100, rows), NOT_FOUND, 1, ['B', 'after', 90]],
      ['a missing row', () => resolveDropTarget(document, 'B', 1, 62, rows.slice(1)), ROW_NOT_FOUND, 1, ['A1', 'after', 60]],
      ['no rows at all', () => resolveDropTarget(document, 'B', 1, 62, []), ROW_NOT_FOUND, 1, ['B', 'before', 62]],
      ['an invalid document', () => resolveDropTarget({ nodes: [] }, 'B', 1, 44, rows), '対応していない、または壊れたアウトラインです。元のファイルは保持されています。', 1, ['A', 'after', 30]],
      ['rows that are not a list', () => resolveDropTarget(document, 'B', 1, 5, null), ROW_NOT_FOUND, 1, ['B', 'before', 5]],
    ];
    for (const [name, resolve, error, depth, [edgeId, placement, y]] of cases) {
      let target;
      assert.doesNotThrow(() => (target = resolve()), name);
      assert.deepEqual(target, { edgeId, placement, y, drop: null, depth, error, noOp: false }, name);
    }
  });

  test('the resolver of one drag finds, by search, what a walk of every candidate edge finds', () => {
    // Rows of uneven heights with gaps, so that edges tie and several lie at one height.
    const document = outline('A [A1 [A11, A12], A2], B, C [C1 [C11]], D');
    const rows = [];
    let top = 0;
    const walk = (nodes) => {
      for (const node of nodes) {
        const height = [30, 52, 30, 44][rows.length % 4];
        rows.push({ id: node.id, top, bottom: top + height });
        top += height + (rows.length % 3 === 0 ? 8 : 0);
        walk(node.children);
      }
    };
    walk(document.nodes);
    const byWalk = (id, depth, y) => {
      const { slots, maxDepth } = enumerateSlots(document, id);
      const place = new Map(rows.map((row) => [row.id, row]));
      for (let d = Math.min(depth, maxDepth); d >= 1; d--) {
        const candidates = slots.filter((slot) => slot.depth === d).flatMap((slot) => slot.edges.map((edge) => ({
          edge, slot, y: edge.placement === 'before' ? place.get(edge.id).top : place.get(edge.id).bottom })));
        if (candidates.length > 0) return nearestEdge(candidates, y);
      }
      return null;
    };
    for (const id of ['A', 'A11', 'A2', 'B', 'C1', 'D']) {
      const resolve = dropResolver(document, id, rows);
      for (const depth of [1, 2, 3]) {
        for (let y = -20; y <= top + 20; y += 1) {
          const expected = byWalk(id, depth, y);
          const target = resolve(depth, y);
          assert.deepEqual([target.edgeId, target.placement, target.y, target.drop], [expected.edge.id, expected.edge.placement, expected.y, expected.slot],
            `${id} at depth ${depth}, y ${y}`);
        }
      }
    }
  });

  test('a missing row only matters for the depth that is tried', () => {
    // A1's row is referred to only by slots below the top level.
    const nested = outline('A [A1, A2], B');
    const withoutA1 = rowsFor(nested).filter((row) => row.id !== 'A1');
    assert.equal(resolveDropTarget(nested, 'B', 1, 45, withoutA1).error, null);
    assert.equal(resolveDropTarget(nested, 'B', 2, 45, withoutA1).error, ROW_NOT_FOUND);
  });
});

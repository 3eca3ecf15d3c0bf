import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dropLabel } from '../../../page/assets/editing/drop-label.js';

test('drop label compares the target level with the current one', () => {
  const cases = [
    [{ depth: 1, error: null }, 2, '1階層 · 昇格'],
    [{ depth: 2, error: null }, 1, '2階層 · 子へ'],
    [{ depth: 3, error: null }, 2, '3階層 · 子へ'],
    [{ depth: 2, error: null }, 2, '2階層 · 同階層へ'],
    [{ depth: 1, error: null }, 1, '1階層 · 同階層へ'],
    [{ depth: 0, error: '階層指定が不正です。' }, 1, '階層指定が不正です。'],
  ];
  for (const [target, current, expected] of cases) {
    assert.equal(dropLabel(target, current), expected);
  }
});

// Clipboard texts to outline branches and back: lists as people paste them, and what
// KELO's own copy writes.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { NOTHING_TO_PASTE, listAsMarkdown, listAsText, listBranches } from '../../../page/assets/outline/list-text.js';

// Branches in the helpers' notation, by text: "A [A1, A2], B"; texts here hold no
// brackets or commas. A line break in a text shows as "⏎", an empty text as "∅".
function notation(branches) {
  return branches.map(({ text, children }) => {
    const shown = text === '' ? '∅' : text.replaceAll('\n', '⏎');
    return children.length ? `${shown} [${notation(children)}]` : shown;
  }).join(', ');
}

// [name, clipboard text, levels allowed below the first line's, branches]
const PASTES = [
  ['one line is one item', 'ひとこと', 2, 'ひとこと'],
  ['one line with its line break', 'ひとこと\n', 2, 'ひとこと'],
  ['lines without indentation are siblings', 'A\nB\nC', 2, 'A, B, C'],
  ['tabs', 'A\n\tA1\n\t\tA11\n\tA2\nB', 2, 'A [A1 [A11], A2], B'],
  ['two spaces a level', 'A\n  A1\n    A11\n  A2', 2, 'A [A1 [A11], A2]'],
  ['four spaces a level', 'A\n    A1\n        A11\nB', 2, 'A [A1 [A11]], B'],
  ['any deeper indentation is one level deeper', 'A\n      A1\n       A11\n      A2', 2, 'A [A1 [A11], A2]'],
  ['a line back between two levels belongs to the shallower one', 'A\n    A1\n        A11\n  A2\n    A21', 2,
    'A [A1 [A11], A2 [A21]]'],
  ['Markdown bullets -, * and +', '- A\n  * A1\n    + A11\n- B', 2, 'A [A1 [A11]], B'],
  ['numbered items', '1. A\n2. B\n   1. B1\n10. C', 2, 'A, B [B1], C'],
  ['numbers with a parenthesis', '1) A\n2) B', 2, 'A, B'],
  ['・ and • with and without a space', '・会議\n　・議題\n　　・資料\n• 宿題\n•連絡', 2, '会議 [議題 [資料]], 宿題, 連絡'],
  ['full-width spaces indent, and follow a marker', '項目\n　子\n　　孫\n-　全角の後', 2, '項目 [子 [孫]], 全角の後'],
  ['no-break spaces from a mail indent too', 'A\n\u00a0\u00a0A1', 2, 'A [A1]'],
  ['CRLF and CR line ends', 'A\r\n\tA1\r\nB\rC', 2, 'A [A1], B, C'],
  ['blank and space-only lines are skipped', '\n\nA\n\n   \n\tA1\n\t\n\nB\n\n', 2, 'A [A1], B'],
  ['spaces at either end of a line are not kept', '  A  \n    A1\t', 2, 'A [A1]'],
  ['a marker alone is an empty item', '- A\n  -\n- B', 2, 'A [∅], B'],
  ['only the first marker goes', '- - A\n- 1. B\n- ・C', 2, '- A, 1. B, ・C'],
  ['a dash, star or number without a space is text', '-5 度\n*強調*\n1.5 倍\n2026.', 2, '-5 度, *強調*, 1.5 倍, 2026.'],
  ['levels are relative to the first line', '\t\tA\n\t\t\tA1\n\t\tB', 2, 'A [A1], B'],
  ['lines shallower than the first are at its level', '    A\n      A1\nB\n  B1', 2, 'A [A1], B [B1]'],
  ['deeper than three levels: clamped to the deepest allowed', 'A\n\tB\n\t\tC\n\t\t\tD\n\t\t\t\tE\n\tF', 2,
    'A [B [C, D, E], F]'],
  ['under a second-level item: one level below the first line', 'A\n\tB\n\t\tC\nD', 1, 'A [B, C], D'],
  ['under a third-level item: everything at one level', 'A\n\tB\n\t\tC\nD', 0, 'A, B, C, D'],
  ['a backslash at the end of a plain line is text', 'C:\\\n\tD:\\', 2, 'C:\\ [D:\\]'],
  ['a Markdown hard line break keeps the item on the next line', '- 一行目\\\n  二行目\n- B', 2, '一行目⏎二行目, B'],
  ['a hard line break before a blank line is a backslash', '- A\\\n\n- B', 2, 'A\\, B'],
  ['escaped backslashes at the end of a Markdown item', '- A\\\\\n- B\\\\\\', 2, 'A\\, B\\\\'],
];

describe('a pasted text as branches', () => {
  for (const [name, text, deepest, expected] of PASTES) {
    it(name, () => assert.equal(notation(listBranches(text, deepest)), expected));
  }

  it('a text with no item is refused with the reason', () => {
    for (const text of ['', '\n\n', ' \t\u3000\r\n']) {
      assert.throws(() => listBranches(text, 2), { name: 'OutlineError', message: NOTHING_TO_PASTE }, JSON.stringify(text));
    }
  });
});

const node = (text, children = []) => ({ id: `id-${text}`, text, children });
const BRANCH = node('会議', [node('議題', [node('資料'), node('')]), node('宿題')]);

describe('KELO\'s copy', () => {
  it('as plain text: a tab per level, a line per item, line breaks as spaces', () => {
    assert.equal(listAsText([BRANCH]), '会議\n\t議題\n\t\t資料\n\t\t\n\t宿題\n');
    assert.equal(listAsText([node('一行目\n二行目\r\n三行目')]), '一行目 二行目 三行目\n');
  });

  it('as Markdown: "- " and two spaces per level, line breaks as hard line breaks', () => {
    assert.equal(listAsMarkdown([BRANCH]), '- 会議\n  - 議題\n    - 資料\n    -\n  - 宿題\n');
    assert.equal(listAsMarkdown([node('A', [node('一行目\n二行目')])]), '- A\n  - 一行目\\\n    二行目\n');
    assert.equal(listAsMarkdown([node('C:\\')]), '- C:\\\\\n');
  });

  it('plain text pastes back as the same outline when no text has a line break', () => {
    assert.equal(notation(listBranches(listAsText([BRANCH]), 2)), '会議 [議題 [資料], 宿題]');
  });

  // Texts that look like list syntax, line breaks, backslashes, empty items.
  const ROUND_TRIPS = [
    ['a three-level branch with an empty item', BRANCH],
    ['markers and numbers inside texts', node('- 箇条', [node('1. 番号'), node('・点', [node('* 星'), node('+')])])],
    ['line breaks inside texts, blank lines among them', node('一行目\n二行目', [node('a\n\nb\n- c'), node('\n始まりが改行')])],
    ['backslashes at the ends of lines', node('C:\\', [node('x\\\\\ny\\'), node('\\')])],
    ['Japanese, emoji and full-width spaces inside', node('日本語　の 項目 🙂', [node('半角 と　全角')])],
  ];
  for (const [name, branch] of ROUND_TRIPS) {
    it(`Markdown pastes back as the same outline: ${name}`, () => {
      const strip = ({ text, children }) => ({ text, children: children.map(strip) });
      assert.deepEqual(listBranches(listAsMarkdown([branch]), 2), [strip(branch)]);
    });
  }

  it('spaces at the ends of a text\'s lines and line breaks at its end are what a paste does not keep', () => {
    const branch = node(' A \n B  \n\n');
    assert.equal(listAsMarkdown([branch]), '- A\\\n  B\n');
    assert.deepEqual(listBranches(listAsMarkdown([branch]), 2), [{ text: 'A\nB', children: [] }]);
  });
});

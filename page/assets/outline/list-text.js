// Outline branches as list text, and list text as outline branches: what a copy puts on
// the clipboard and what a paste makes of it. No DOM.
//
// Two forms are written:
// - plain text: one line per item, one tab per level; a line break inside an item's
//   text becomes a space, so every item stays on its line;
// - a Markdown list: "- " with two spaces per level. A line break inside an item's text
//   is Markdown's hard line break (a backslash at the end of the line), and the text
//   goes on in the next line, indented to the item's text. A text line that ends in
//   backslashes has them doubled, as Markdown escapes them, so a KELO outline read back
//   from its Markdown is the same outline.
//
// Reading takes any list people paste: every line that is not blank is an item; its
// level comes from its indentation (tabs, spaces, full-width spaces) compared with the
// lines above it, relative to the first line; a leading "-", "*", "+", "・", "•" or
// "1." marker is removed. Only a line with a marker can go on in the next line.
// Spaces at the start and end of each line of text, and line breaks at the end of a
// text, are not kept.

import { OutlineError } from './document.js';

export const NOTHING_TO_PASTE = '貼り付けるテキストがありません。';

// Indentation: tabs, spaces, no-break spaces (mail programs indent with them) and
// full-width spaces.
const INDENT = /^[\t \u00a0\u3000]*/;
// A marker and the spaces after it. "-", "*" and "+" need a space or the end of the
// line after them, and "1." a space ("-5 度", "1.5 倍" and "2026." are text); "・" and
// "•" stand alone in Japanese lists.
const MARKER = /^(?:[-*+](?=\s|$)|\d{1,9}[.)](?=\s)|[・•])\s*/;

/** The column that `indent` reaches: a tab goes to the next multiple of 4, a full-width space counts 2. */
function columnOf(indent) {
  let column = 0;
  for (const ch of indent) {
    if (ch === '\t') column += 4 - (column % 4);
    else column += ch === '\u3000' ? 2 : 1;
  }
  return column;
}

function trailingBackslashes(text) {
  let count = 0;
  while (count < text.length && text[text.length - 1 - count] === '\\') count++;
  return count;
}

/** One line of an item's text as Markdown: its closing backslashes doubled, then one more when the text goes on. */
function markdownLine(line, goesOn) {
  const run = trailingBackslashes(line);
  return line + '\\'.repeat(run) + (goesOn ? '\\' : '');
}

function eachRow(node, level, visit) {
  visit(node, level);
  for (const child of node.children) eachRow(child, level + 1, visit);
}

/** `nodes` (items of an outline, with their branches) as plain text: a tab per level, a line per item. */
export function listAsText(nodes) {
  const lines = [];
  for (const node of nodes) {
    eachRow(node, 0, (item, level) => lines.push('\t'.repeat(level) + item.text.replace(/\r\n|\r|\n/g, ' ')));
  }
  return lines.length === 0 ? '' : `${lines.join('\n')}\n`;
}

/** `nodes` as a Markdown list: "- " with two spaces per level; line breaks as hard line breaks. */
export function listAsMarkdown(nodes) {
  const lines = [];
  for (const node of nodes) {
    eachRow(node, 0, (item, level) => {
      const indent = '  '.repeat(level);
      // Each line as it is read back; blank lines at the end are left out, since a
      // blank line ends a Markdown item.
      const parts = item.text.split(/\r\n|\r|\n/).map((part) => part.trim());
      while (parts.length > 1 && parts.at(-1) === '') parts.pop();
      const first = markdownLine(parts[0], parts.length > 1);
      lines.push(first === '' ? `${indent}-` : `${indent}- ${first}`);
      for (let i = 1; i < parts.length; i++) lines.push(`${indent}  ${markdownLine(parts[i], i < parts.length - 1)}`);
    });
  }
  return lines.length === 0 ? '' : `${lines.join('\n')}\n`;
}

/**
 * The items of a pasted text, in order, each as `{ level, text }`: level 0 for the
 * first line's, one more for each step of indentation deeper than the line it
 * follows. A line indented less than the first is at level 0.
 */
export function readListLines(text) {
  const items = [];
  // The indentation columns of the levels open at the current line, from level 0 on.
  const columns = [];
  const lines = String(text ?? '').split(/\r\n|\r|\n/);
  for (let i = 0; i < lines.length; i++) {
    // trimEnd and trim take in no-break and full-width spaces.
    const line = lines[i].trimEnd();
    const indent = INDENT.exec(line)[0];
    if (indent.length === line.length) continue;
    const column = columnOf(indent);
    let rest = line.slice(indent.length);
    const marker = MARKER.exec(rest);
    if (marker) rest = rest.slice(marker[0].length);
    // A marked item goes on in the next line, when that is not blank, while its line
    // ends in an odd number of backslashes (an even run is that many escaped ones).
    let itemText = '';
    for (;;) {
      const run = marker ? trailingBackslashes(rest) : 0;
      const next = run % 2 === 1 && i + 1 < lines.length ? lines[i + 1].trim() : '';
      const goesOn = next !== '';
      itemText += run === 0 ? rest : rest.slice(0, rest.length - run) + '\\'.repeat(goesOn ? (run - 1) / 2 : Math.ceil(run / 2));
      if (!goesOn) break;
      itemText += '\n';
      i += 1;
      rest = next;
    }
    if (columns.length === 0 || column <= columns[0]) {
      columns.length = 0;
      columns.push(column);
    } else {
      while (column < columns.at(-1)) columns.pop();
      if (column > columns.at(-1)) columns.push(column);
    }
    items.push({ level: columns.length - 1, text: itemText });
  }
  return items;
}

/**
 * The items of a pasted text as branches (`{ text, children }`), no branch going more
 * than `deepest` levels below the first line's: deeper lines become the last children
 * at that level. Text with no item (empty, or only blank lines) is refused.
 */
export function listBranches(text, deepest) {
  const lines = readListLines(text);
  if (lines.length === 0) throw new OutlineError(NOTHING_TO_PASTE);
  const top = [];
  // The children lists open at each level.
  const open = [top];
  for (const { level, text: itemText } of lines) {
    const at = Math.min(level, deepest, open.length - 1);
    const node = { text: itemText, children: [] };
    open[at].push(node);
    open.length = at + 1;
    open.push(node.children);
  }
  return top;
}

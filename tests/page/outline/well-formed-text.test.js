// The host reads outline.json strictly and refuses a lone surrogate, so the
// page must neither accept nor produce one.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { validateDocument, serializeDocument, INVALID_ITEM, INVALID_HEADER } from '../../../page/assets/outline/document.js';
import { setNodeText } from '../../../page/assets/outline/edits.js';
import { outline } from './helpers.js';

const LONE = [['a leading surrogate', 'a\uD83Db'], ['a trailing surrogate', '\uDE00x'], ['a reversed pair', '\uDE00\uD83D']];

describe('well-formed text', () => {
  for (const [name, bad] of LONE) {
    it(`validation refuses ${name} in a text, an id and the document id`, () => {
      const inText = outline('A, B');
      inText.nodes[1].text = bad;
      assert.throws(() => validateDocument(inText), { message: INVALID_ITEM });
      const inId = outline('A, B');
      inId.nodes[0].id = bad;
      assert.throws(() => validateDocument(inId), { message: INVALID_ITEM });
      assert.throws(() => validateDocument(outline('A', { documentId: bad })), { message: INVALID_HEADER });
    });

    it(`typing ${name} stores U+FFFD in its place, so the file stays loadable`, () => {
      const after = setNodeText(outline('A'), 'A', bad);
      assert.equal(after.nodes[0].text, bad.toWellFormed());
      assert.ok(after.nodes[0].text.includes('\uFFFD'));
      assert.doesNotMatch(serializeDocument(after), /\\ud[89a-f][0-9a-f]{2}/i);
    });
  }

  it('surrogate pairs and other texts are kept as typed', () => {
    const texts = ['😀 emoji', '日本語', 'a\r\nb', '\uFFFD', ''];
    for (const text of texts) {
      const after = setNodeText(outline('A'), 'A', text);
      assert.equal(after.nodes[0].text, text);
      assert.equal(JSON.parse(serializeDocument(after)).nodes[0].text, text);
    }
  });
});

// The size limit of outline.json: what the page can still edit can still be saved, and the
// user hears of the limit well before reaching it.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  MAX_FILE_BYTES,
  NEAR_LIMIT_SHARE,
  fileSizeNotice,
  serializeDocument,
  utf8Length,
} from '../../../page/assets/outline/document.js';
import { OutlineStore } from '../../../page/assets/outline/store.js';
import { MemoryFile } from './memory-file.js';
import { FIXED_TIME } from './helpers.js';

const bytesOf = (text) => Buffer.byteLength(text, 'utf8');
const indentedText = (document) => JSON.stringify(document, null, 2);

/**
 * A flat outline of items holding `unit` repeated, whose indented file text is exactly
 * `bytes` long: the last item's text is padded (or cut) with ASCII to the byte.
 */
function outlineWithIndentedSize(bytes, unit = 'x'.repeat(100)) {
  const document = { schemaVersion: 1, documentId: 'doc-1', revision: 7, updatedAt: FIXED_TIME, nodes: [] };
  const item = (i, text) => ({ id: `item-${String(i).padStart(8, '0')}`, text, children: [] });
  const perItem = bytesOf(indentedText({ nodes: [item(0, unit), item(0, unit)] })) - bytesOf(indentedText({ nodes: [item(0, unit)] }));
  const count = Math.max(1, Math.floor((bytes - bytesOf(indentedText(document))) / perItem) - 1);
  for (let i = 0; i < count - 1; i++) document.nodes.push(item(i, unit));
  document.nodes.push(item(count - 1, ''));
  const missing = bytes - bytesOf(indentedText(document));
  assert.ok(missing >= 0, `the fixture cannot reach ${bytes} bytes`);
  document.nodes[count - 1] = item(count - 1, 'p'.repeat(missing));
  assert.equal(bytesOf(indentedText(document)), bytes);
  return document;
}

describe('the file text near the size limit', () => {
  // Every case holds the same data as the document; the form is what the limit decides.
  const cases = [
    { what: 'indented, exactly at the limit', bytes: MAX_FILE_BYTES, indented: true },
    { what: 'one byte over the limit indented: written without indentation', bytes: MAX_FILE_BYTES + 1, indented: false },
    {
      // Fewer UTF-16 units than the limit, more bytes: the count is of bytes.
      what: 'Japanese text over the limit in bytes but not in characters',
      bytes: MAX_FILE_BYTES + 1,
      unit: '今日の買い物と明日の予定'.repeat(8),
      indented: false,
    },
    {
      what: 'over the limit even without indentation (the host refuses it)',
      bytes: Math.ceil(MAX_FILE_BYTES * 1.3),
      indented: false,
      over: true,
    },
  ];
  for (const c of cases) {
    test(c.what, () => {
      const document = outlineWithIndentedSize(c.bytes, c.unit);
      const text = serializeDocument(document);
      if (c.indented) {
        assert.equal(text, indentedText(document));
      } else {
        assert.equal(text, JSON.stringify(document));
      }
      assert.deepEqual(JSON.parse(text), document);
      assert.equal(bytesOf(text) > MAX_FILE_BYTES, Boolean(c.over));
    });
  }

  test('an outline saved without indentation loads back as the same document', async () => {
    const document = outlineWithIndentedSize(MAX_FILE_BYTES + 100);
    const file = new MemoryFile(null);
    await new OutlineStore(file).save(document);
    assert.ok(bytesOf(file.writes[0]) <= MAX_FILE_BYTES);
    assert.deepEqual(await new OutlineStore(file).load(), document);
  });
});

test('UTF-8 lengths are counted as the host counts bytes', () => {
  const texts = ['', 'plain ascii', 'é ß ©', '日本語のテキスト', '😀 and 𠀋', '\u007f\u0080\u07ff\u0800\uffff', 'mixed é 語 😀 x'];
  for (const text of texts) assert.equal(utf8Length(text), bytesOf(text), JSON.stringify(text));
});

describe('the notice that the outline nears the limit', () => {
  const near = Math.ceil(NEAR_LIMIT_SHARE * MAX_FILE_BYTES);
  const cases = [
    { what: 'a small outline', bytes: 1000, percent: null },
    { what: 'one byte under the warning share', bytes: near - 1, percent: null },
    { what: 'at the warning share', bytes: near, percent: 90 },
    { what: 'at the limit', bytes: MAX_FILE_BYTES, percent: 100 },
  ];
  for (const c of cases) {
    test(c.what, () => {
      const notice = fileSizeNotice('a'.repeat(c.bytes));
      if (c.percent === null) {
        assert.equal(notice, '');
      } else {
        assert.match(notice, new RegExp(`16 MiB.*\\(${c.percent}%\\)`));
      }
    });
  }

  test('bytes count, not characters: Japanese text warns at a third of the characters', () => {
    const text = '語'.repeat(Math.ceil(NEAR_LIMIT_SHARE * MAX_FILE_BYTES / 3));
    assert.match(fileSizeNotice(text), /\(90%\)/);
  });
});

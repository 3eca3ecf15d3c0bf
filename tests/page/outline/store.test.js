import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { OutlineStore } from '../../../page/assets/outline/store.js';
import { serializeDocument } from '../../../page/assets/outline/document.js';
import { MemoryFile } from './memory-file.js';
import { outline, recordsFrozen } from './helpers.js';

const HEADER = '対応していない、または壊れたアウトラインです。元のファイルは保持されています。';
const DEPTH = 'アウトラインは最大3階層です。';

describe('OutlineStore.load', () => {
  test('no stored text gives a new document with one empty item, and writes nothing', async () => {
    const file = new MemoryFile(null);
    const document = await new OutlineStore(file).load();
    assert.equal(document.revision, 0);
    assert.equal(document.nodes.length, 1);
    assert.equal(document.nodes[0].text, '');
    assert.deepEqual(file.writes, []);
  });

  test('stored text comes back as the document it holds', async () => {
    const stored = outline('A [A1 [A11]], B', { revision: 12 });
    stored.nodes[1].text = '日本語\n二行目';
    const document = await new OutlineStore(new MemoryFile(serializeDocument(stored))).load();
    assert.deepEqual(document, stored);
    // Taken in as a value no one can change, so edits may share its branches.
    assert.ok(recordsFrozen(document));
    assert.ok(Object.isFrozen(await new OutlineStore(new MemoryFile(null)).load()));
  });

  test('refusals pass the reader, the validation or the host on, and write nothing', async () => {
    const tooDeep = outline('A [A1 [A11]]');
    tooDeep.nodes[0].children[0].children[0].children = [{ id: 'Z', text: '', children: [] }];
    const badHeader = outline('A');
    badHeader.revision = -1;
    const cases = [
      ['text that is not JSON', new MemoryFile('{"schemaVersion": 1,'), (e) => e instanceof SyntaxError],
      ['an empty text', new MemoryFile(''), (e) => e instanceof SyntaxError],
      ['a depth-4 item', new MemoryFile(JSON.stringify(tooDeep)), (e) => e.message === DEPTH],
      ['a bad header', new MemoryFile(JSON.stringify(badHeader)), (e) => e.message === HEADER],
      ['a failing command', new MemoryFile(null, { readError: new Error('Permission denied (os error 13)') }), (e) => e.message === 'Permission denied (os error 13)'],
      // Only null means "no file": a confused answer must not become a new, empty outline
      // that the first save would write over the user's.
      ['an answer that is neither text nor null', new MemoryFile(undefined), (e) => e instanceof SyntaxError],
    ];
    for (const [name, file, check] of cases) {
      await assert.rejects(new OutlineStore(file).load(), check, name);
      assert.deepEqual(file.writes, [], name);
    }
  });
});

describe('OutlineStore.save', () => {
  test('writes the file form: two-space JSON, schemaVersion first, nodes last, no final line break', async () => {
    const file = new MemoryFile(null);
    const document = outline('A [A1], B', { revision: 3 });
    await new OutlineStore(file).save(document);
    assert.equal(file.writes.length, 1);
    const [text] = file.writes;
    assert.equal(text, serializeDocument(document));
    assert.match(text, /^\{\n {2}"schemaVersion": 1,\n/);
    assert.match(text, /\n {2}"nodes": \[\n[\s\S]*\n {2}\]\n\}$/);
    assert.deepEqual(await new OutlineStore(file).load(), document);
  });

  test('an invalid document is refused before anything is written', async () => {
    const file = new MemoryFile(null);
    const broken = outline('A, A');
    await assert.rejects(new OutlineStore(file).save(broken), { message: 'アウトラインの項目が不正です。元のファイルは保持されています。' });
    assert.deepEqual(file.writes, []);
  });

  test('a failing command fails with the host error text', async () => {
    const file = new MemoryFile(null, { writeError: new Error('No space left on device (os error 28)') });
    await assert.rejects(new OutlineStore(file).save(outline('A')), { message: 'No space left on device (os error 28)' });
  });
});

// The outline the page benchmarks work on: `count` items, four children per
// top-level item and three per child, so every level is used as in a
// well-kept outline; read back through the file form, as the page holds a
// document it loaded.
import { serializeDocument } from '../page/assets/outline/document.js';

export function makeOutline(count) {
  const nodes = [];
  let made = 0;
  const node = () => ({ id: globalThis.crypto.randomUUID(), text: `項目 ${made++} — some typical words`, children: [] });
  while (made < count) {
    const top = node();
    nodes.push(top);
    for (let i = 0; i < 4 && made < count; i++) {
      const middle = node();
      top.children.push(middle);
      for (let j = 0; j < 3 && made < count; j++) middle.children.push(node());
    }
  }
  const document = { schemaVersion: 1, documentId: globalThis.crypto.randomUUID(), revision: 0, updatedAt: new Date().toISOString(), nodes };
  return JSON.parse(serializeDocument(document));
}

// Small outline fixtures written as text: "A [A1 [A11]], B" is A with child A1 (which has
// child A11), then B. Node ids and texts are the names, so results read back the same way.

export const FIXED_TIME = '2026-01-02T03:04:05.678Z';

export function outline(notation, { revision = 0, documentId = 'doc-1' } = {}) {
  return {
    schemaVersion: 1,
    documentId,
    revision,
    updatedAt: FIXED_TIME,
    nodes: parseList(notation),
  };
}

function parseList(notation) {
  const tokens = notation.match(/\[|\]|,|[^\s,[\]]+/g) ?? [];
  let at = 0;
  const list = () => {
    const nodes = [];
    while (at < tokens.length && tokens[at] !== ']') {
      const name = tokens[at++];
      const node = { id: name, text: name, children: [] };
      if (tokens[at] === '[') {
        at++;
        node.children = list();
        if (tokens[at++] !== ']') throw new Error(`unclosed bracket in ${notation}`);
      }
      nodes.push(node);
      if (tokens[at] === ',') at++;
    }
    return nodes;
  };
  const nodes = list();
  if (at !== tokens.length) throw new Error(`cannot read ${notation}`);
  return nodes;
}

/** The notation of a document's tree, by node id. */
export function shape(document) {
  const list = (nodes) =>
    nodes.map((n) => (n.children.length ? `${n.id} [${list(n.children)}]` : n.id)).join(', ');
  return list(document.nodes);
}

/**
 * Whether every record in `value` (the document, each item, any member's object) is
 * frozen; a model document's lists are left unfrozen and are never changed.
 */
export function recordsFrozen(value) {
  if (Array.isArray(value)) return value.every(recordsFrozen);
  return typeof value !== 'object' || value === null || (Object.isFrozen(value) && Object.values(value).every(recordsFrozen));
}

export function deepFreeze(value) {
  if (typeof value === 'object' && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const key of Object.keys(value)) deepFreeze(value[key]);
  }
  return value;
}

/** A frozen document plus a separate copy to prove afterwards that it was not changed. */
export function frozenOutline(notation, options) {
  return { document: deepFreeze(outline(notation, options)), pristine: outline(notation, options) };
}

/** An outline of `count` items spread over three levels, for size-dependent checks. */
export function largeOutline(count) {
  const nodes = [];
  let made = 0;
  const node = () => ({ id: `n${made}`, text: `item ${made++}`, children: [] });
  while (made < count) {
    const top = node();
    nodes.push(top);
    for (let i = 0; i < 4 && made < count; i++) {
      const middle = node();
      top.children.push(middle);
      for (let j = 0; j < 3 && made < count; j++) middle.children.push(node());
    }
  }
  return { schemaVersion: 1, documentId: 'big', revision: 0, updatedAt: FIXED_TIME, nodes };
}

/** A seeded random source, so that a failing random sequence can be run again by its seed. */
export function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  return { next, below, pick: (list) => list[below(list.length)], chance: (p) => next() < p };
}

// The outline document: its records, validation, tree queries and file form.
// Every function here is pure; documents are values and are never changed in place.
// A document the model made or accepted cannot change, so a new document shares every
// branch a change left alone with the one it came from. Its records (the document and
// each item) are frozen; its lists are not, and nothing ever changes one once it is
// made: JavaScriptCore, the engine of WebKitGTK, keeps a frozen array in a slow form in
// which freezing, copying and even asking whether it is frozen take time in its length
// (freezing a list of 20,000 items took 55 ms, against 1 ms to copy it unfrozen).

export const SCHEMA_VERSION = 1;
export const MAX_DEPTH = 3;
/** The largest revision a double holds exactly; a document there takes no further change. */
export const MAX_REVISION = Number.MAX_SAFE_INTEGER;

export const INVALID_HEADER = '対応していない、または壊れたアウトラインです。元のファイルは保持されています。';
export const TOO_DEEP = 'アウトラインは最大3階層です。';
export const INVALID_ITEM = 'アウトラインの項目が不正です。元のファイルは保持されています。';

/**
 * An error whose message is meant for the user as it stands. Outline operations raise
 * only these for refused input, so callers can show `message` without a prefix.
 */
export class OutlineError extends Error {
  constructor(message) {
    super(message);
    this.name = 'OutlineError';
  }
}

/** The current time as stored in `updatedAt`: UTC, milliseconds, final Z. */
export function timestamp() {
  return new Date().toISOString();
}

export function createNode(text = '') {
  return { id: globalThis.crypto.randomUUID(), text, children: [] };
}

export function createDocument() {
  return {
    schemaVersion: SCHEMA_VERSION,
    documentId: globalThis.crypto.randomUUID(),
    revision: 0,
    updatedAt: timestamp(),
    nodes: [createNode('')],
  };
}

function isRecord(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Accepts any value read from JSON; returns nothing for a valid document and raises an
 * OutlineError otherwise. The header is checked before the tree, and the tree is walked in
 * display order, so the first fault a reader would meet is the one reported.
 */
export function validateDocument(value) {
  if (
    !isRecord(value) ||
    value.schemaVersion !== SCHEMA_VERSION ||
    typeof value.documentId !== 'string' ||
    value.documentId === '' ||
    !value.documentId.isWellFormed() ||
    !Number.isSafeInteger(value.revision) ||
    value.revision < 0 ||
    typeof value.updatedAt !== 'string' ||
    Number.isNaN(parseTimestamp(value.updatedAt))
  ) {
    throw new OutlineError(INVALID_HEADER);
  }
  validateList(value.nodes, 1, new IdMap());
}

/**
 * A map keyed by item id, split over small tables. Building 20,000 entries of random ids
 * takes 14 ms this way against 21 ms for one Map in WebKitGTK (the engine KELO ships on
 * Linux), and 1.7 ms against 6 ms in Node 20; Chromium 156 is the exception, 1.3 ms
 * against 0.8 ms. At 1,000 entries the two are even. A document from outside is
 * validated whole, the edits index a tree they meet for the first time, and every
 * pointer move of a drag indexes all rows.
 */
export class IdMap {
  #tables = Array.from({ length: 16 }, () => new Map());

  #table(id) {
    const shard = typeof id === 'string' && id.length > 0 ? id.charCodeAt(id.length - 1) & 15 : 0;
    return this.#tables[shard];
  }

  get(id) {
    return this.#table(id).get(id);
  }

  has(id) {
    return this.#table(id).has(id);
  }

  set(id, value) {
    this.#table(id).set(id, value);
  }

  delete(id) {
    this.#table(id).delete(id);
  }

  /** Stores `value` under `id` unless the id is there already; false in that case. */
  add(id, value) {
    const table = this.#table(id);
    const size = table.size;
    if (!table.has(id)) table.set(id, value);
    return table.size !== size;
  }
}

function validateList(list, level, seen) {
  if (!Array.isArray(list) || (list.length > 0 && level > MAX_DEPTH)) {
    throw new OutlineError(TOO_DEEP);
  }
  for (const node of list) {
    // Texts must be well-formed UTF-16: a lone surrogate has no UTF-8 form,
    // and the host refuses a file that holds one.
    if (
      !isRecord(node) ||
      typeof node.id !== 'string' ||
      node.id === '' ||
      !node.id.isWellFormed() ||
      typeof node.text !== 'string' ||
      !node.text.isWellFormed() ||
      !seen.add(node.id, true)
    ) {
      throw new OutlineError(INVALID_ITEM);
    }
    validateList(node.children, level + 1, seen);
  }
}

const DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];

const ISO_FORM =
  /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|[+-]\d{2}:?\d{2})?)?$/;
// The e-mail and HTTP form, e.g. "Tue, 15 Dec 2026 12:06:17 GMT" or "15 Dec 2026 12:06 +0900".
const MAIL_FORM =
  /^(?:(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), *)?(\d{1,2}) ([A-Za-z]{3}) (\d{4}) (\d{2}):(\d{2})(?::(\d{2}))? (GMT|UTC|UT|Z|[+-]\d{4})$/;

/**
 * Milliseconds since the epoch for the date forms `updatedAt` may take, or NaN.
 * A parser of our own rather than Date.parse, whose lenient fallbacks differ between
 * engines: the page must accept the same texts in every web view.
 * ISO-8601 (bare date, or date and time with or without seconds and fractions, with Z, a
 * numeric offset or none, which means local time) and the e-mail/HTTP date form.
 */
export function parseTimestamp(text) {
  let match = ISO_FORM.exec(text);
  if (match) {
    const [, y, mo, d, h = '0', mi = '0', s = '0', fraction = '', zone] = match;
    const ms = Number(fraction.padEnd(3, '0').slice(0, 3));
    const local = match[4] !== undefined && zone === undefined;
    return compose(+y, +mo, +d, +h, +mi, +s, ms, local ? null : offsetMinutes(zone ?? 'Z'));
  }
  match = MAIL_FORM.exec(text);
  if (match) {
    const [, d, monthName, y, h, mi, s = '0', zone] = match;
    const month = MONTHS.indexOf(monthName.toLowerCase()) + 1;
    if (month === 0) return NaN;
    return compose(+y, month, +d, +h, +mi, +s, 0, offsetMinutes(zone));
  }
  return NaN;
}

function offsetMinutes(zone) {
  if (zone === 'Z' || zone === 'GMT' || zone === 'UTC' || zone === 'UT') return 0;
  const digits = zone.slice(1).replace(':', '');
  const hours = Number(digits.slice(0, 2));
  const minutes = Number(digits.slice(2));
  if (hours > 23 || minutes > 59) return NaN;
  return (zone[0] === '-' ? -1 : 1) * (hours * 60 + minutes);
}

// `offset` is minutes east of UTC, or null for local time.
function compose(year, month, day, hour, minute, second, ms, offset) {
  if (Number.isNaN(offset)) return NaN;
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return NaN;
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  if (day < 1 || day > (month === 2 && leap ? 29 : DAYS_IN_MONTH[month - 1])) return NaN;
  if (offset === null) {
    const local = new Date(2000, 0, 1, hour, minute, second, ms);
    local.setFullYear(year, month - 1, day);
    return local.getTime();
  }
  const utc = new Date(Date.UTC(2000, 0, 1, hour, minute, second, ms));
  utc.setUTCFullYear(year, month - 1, day);
  return utc.getTime() - offset * 60_000;
}

/**
 * The node with `id` and where it stands, searching `nodes` (a document's top-level list)
 * in display order. The location refers into the list it was taken from.
 * @returns {{node, siblings, index, parentId, depth} | null}
 */
export function findNode(nodes, id) {
  return findIn(nodes, id, null, 1);
}

function findIn(siblings, id, parentId, depth) {
  for (let index = 0; index < siblings.length; index++) {
    const node = siblings[index];
    if (node.id === id) return { node, siblings, index, parentId, depth };
    if (node.children.length > 0) {
      const found = findIn(node.children, id, node.id, depth + 1);
      if (found) return found;
    }
  }
  return null;
}

/** The number of levels a node's branch occupies: 1 for a leaf. */
export function subtreeHeight(node) {
  let height = 0;
  for (const child of node.children) height = Math.max(height, subtreeHeight(child));
  return height + 1;
}

/** Every node of `nodes` and their branches, in display order. */
export function flattenNodes(nodes, into = []) {
  for (const node of nodes) {
    into.push(node);
    flattenNodes(node.children, into);
  }
  return into;
}

/** The bottom row a node's branch shows: the node itself, or the last of its descendants. */
export function lastVisibleRow(node) {
  while (node.children.length > 0) node = node.children[node.children.length - 1];
  return node;
}

/**
 * A deep copy of a value read from JSON. Documents hold only plain records, lists and
 * scalars, and a walk over those is several times faster than structuredClone, which
 * matters for a large document taken in from outside.
 */
export function copyValue(value) {
  if (typeof value !== 'object' || value === null) return value;
  if (Array.isArray(value)) {
    const copy = new Array(value.length);
    for (let i = 0; i < value.length; i++) copy[i] = copyValue(value[i]);
    return copy;
  }
  const copy = {};
  for (const key in value) {
    if (!Object.hasOwn(value, key)) continue;
    if (key === '__proto__') {
      // JSON.parse makes this an ordinary member; plain assignment would set the prototype.
      Object.defineProperty(copy, key, { value: copyValue(value[key]), writable: true, enumerable: true, configurable: true });
    } else {
      copy[key] = copyValue(value[key]);
    }
  }
  return copy;
}

// Documents the model made or took in, which no one can change.
const immutable = new WeakSet();
// Of those, the ones known to be valid, which no check needs to walk again.
const valid = new WeakSet();

// Freezes every record in `value`, a fresh copy no one else holds; lists stay as they are
// (see the top of this file).
function freezeRecords(value) {
  if (Array.isArray(value)) {
    for (const item of value) freezeRecords(item);
  } else if (typeof value === 'object' && value !== null) {
    Object.freeze(value);
    for (const key of Object.keys(value)) freezeRecords(value[key]);
  }
  return value;
}

/** Whether `document` is one the model made or took in, which cannot change. */
export function isModelDocument(document) {
  return immutable.has(document);
}

/**
 * `document` as a value no one can change: itself when it is one already, otherwise a
 * copy with its records frozen (the caller's value stays as it was, and may still be
 * changed by its owner).
 * Nothing is checked.
 */
export function immutableDocument(document) {
  if (immutable.has(document)) return document;
  const copy = freezeRecords(copyValue(document));
  if (typeof copy === 'object' && copy !== null) immutable.add(copy);
  return copy;
}

/**
 * `document` as a valid value no one can change: itself when the model made or accepted
 * it, otherwise validated whole (raising its OutlineError) and taken in as a copy.
 * Every operation takes its document through here, so one from outside is checked once
 * and the model's own never again.
 */
export function acceptDocument(document) {
  if (valid.has(document)) return document;
  validateDocument(document);
  const accepted = immutableDocument(document);
  valid.add(accepted);
  return accepted;
}

/**
 * Raises the validation error of `document`, if any, for a query that only reads it:
 * one the model made or accepted is valid already, and any other is validated without
 * being copied.
 */
export function checkDocument(document) {
  if (!valid.has(document)) validateDocument(document);
}

/**
 * A new document of the model: `document` with `nodes` as its tree, `revision` and the
 * present time. `nodes` must be a tree no one changes and keep every rule when `document` does, since the result
 * counts as valid whenever `document` did and `revision` is one a document may carry:
 * the caller has checked what its change could break.
 */
export function reviseDocument(document, nodes, revision) {
  const next = Object.freeze({ ...document, revision, updatedAt: timestamp(), nodes });
  immutable.add(next);
  if (valid.has(document) && Number.isSafeInteger(revision) && revision >= 0) valid.add(next);
  return next;
}

/**
 * Whether two node lists of JSON data hold the same tree with the same members in the same
 * order, as comparing their JSON text would say. Branches the two share are not walked, so two
 * revisions of one document compare in the time of what changed between them.
 */
export function equalNodes(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!equalNodes(a[i], b[i])) return false;
    return true;
  }
  const keys = Object.keys(a);
  const otherKeys = Object.keys(b);
  if (keys.length !== otherKeys.length) return false;
  for (let i = 0; i < keys.length; i++) {
    if (keys[i] !== otherKeys[i] || !equalNodes(a[keys[i]], b[keys[i]])) return false;
  }
  return true;
}

/**
 * The largest outline.json the host opens or writes, in bytes (its kOutlineMaxBytes; the lifecycle stage checks that they agree). A
 * file that size holds about 90,000 items; the host refuses a larger text.
 */
export const MAX_FILE_BYTES = 16 * 1024 * 1024;

/** From this share of MAX_FILE_BYTES on, the user is told that saving will soon be refused. */
export const NEAR_LIMIT_SHARE = 0.9;

/**
 * The notice for a file text of at least NEAR_LIMIT_SHARE of the limit, naming how full it
 * is; '' for a smaller one.
 */
export function fileSizeNotice(text) {
  const near = NEAR_LIMIT_SHARE * MAX_FILE_BYTES;
  if (text.length * 3 < near) return '';
  const bytes = utf8Length(text);
  if (bytes < near) return '';
  const percent = Math.floor((bytes * 100) / MAX_FILE_BYTES);
  return `アウトラインが保存できる上限 (${MAX_FILE_BYTES / (1024 * 1024)} MiB) に近づいています (${percent}%)。上限を超えると保存できなくなるため、不要な項目を削除してください。`;
}

/** The length of `text` in UTF-8, as the host counts it, without encoding it. */
export function utf8Length(text) {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    // Each half of a surrogate pair counts 2: the pair is 4 bytes.
    if (unit >= 0x80) bytes += unit < 0x800 || (unit >= 0xd800 && unit <= 0xdfff) ? 1 : 2;
  }
  return bytes;
}

/**
 * The text of outline.json for a document: two-space indentation, the members of the
 * document and of each node in their fixed order, no line break at the end. Only the
 * members of the format are written; the host refuses any other. When the indentation
 * alone would take the text over MAX_FILE_BYTES it is left out (the host reads any
 * whitespace), so an outline that could be opened can still be saved: indented, a file
 * of short items is about a quarter larger.
 */
export function serializeDocument(document) {
  const file = {
    schemaVersion: document.schemaVersion,
    documentId: document.documentId,
    revision: document.revision,
    updatedAt: document.updatedAt,
    nodes: orderNodes(document.nodes),
  };
  const indented = JSON.stringify(file, null, 2);
  // No UTF-16 unit takes more than 3 bytes: most texts need no count.
  if (indented.length * 3 <= MAX_FILE_BYTES || utf8Length(indented) <= MAX_FILE_BYTES) return indented;
  return JSON.stringify(file);
}

function orderNodes(nodes) {
  return nodes.map((node) => ({ id: node.id, text: node.text, children: orderNodes(node.children) }));
}

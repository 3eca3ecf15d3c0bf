import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  NOT_RELOADED, OTHER_VERSION_KEPT, OtherWriterWatch, RELOADED, otherVersionNotice,
} from '../../../page/assets/frame/other-writer.js';

/** A page and host as the watch sees them; `versions` are the answers of the host, one per look. */
function fakePage({ versions = [], busy = [], load = async () => ({ nodes: ['theirs'] }) } = {}) {
  const page = {
    log: [],
    doc: { nodes: ['mine'] },
    changed: async () => {
      page.log.push('changed');
      const next = versions.shift();
      if (next instanceof Error) throw next;
      return next ?? null;
    },
    load: async () => {
      page.log.push('load');
      return load();
    },
    busy: () => busy.shift() ?? false,
    document: () => page.doc,
    apply: (document) => {
      page.log.push(['apply', document]);
      page.doc = document;
    },
    accept: async () => page.log.push('accept'),
    report: (text) => page.log.push(['report', text]),
  };
  return page;
}

/** Time the test moves by hand, one millisecond at a time, letting every promise chain run in between. */
class FakeClock {
  constructor() {
    this.now = 0;
    this.waiting = [];
  }

  after(ms) {
    return new Promise((resolve) => { this.waiting.push({ at: this.now + ms, resolve }); });
  }

  /** Runs to `end`: at each millisecond first `events[ms]`, then what is due. */
  async run(end, events = {}) {
    for (; this.now <= end; this.now += 1) {
      events[this.now]?.();
      const due = this.waiting.filter((entry) => entry.at <= this.now);
      this.waiting = this.waiting.filter((entry) => entry.at > this.now);
      for (const entry of due) entry.resolve();
      await new Promise((resolve) => { setImmediate(resolve); });
    }
  }
}

describe('OtherWriterWatch', () => {
  test('with nothing unsaved, another version is loaded, shown and reported, and the host told to take it', async () => {
    const page = fakePage({ versions: ['v2'] });
    await new OtherWriterWatch(page).look();
    assert.deepEqual(page.log, ['changed', 'load', ['apply', { nodes: ['theirs'] }], ['report', RELOADED], 'accept']);
  });

  test('nothing is loaded when the file is as it was, when the page is busy, or when it becomes busy while asking', async () => {
    const cases = [
      ['unchanged', { versions: [null] }, ['changed']],
      ['busy from the start', { versions: ['v2'], busy: [true] }, []],
      ['typing began during the question', { versions: ['v2'], busy: [false, true] }, ['changed']],
      ['the host could not tell', { versions: [new Error('Permission denied (os error 13)')] }, ['changed']],
      ['the file went away before the load', { versions: ['v2'], load: async () => null }, ['changed', 'load']],
    ];
    for (const [what, setup, expected] of cases) {
      const page = fakePage(setup);
      await new OtherWriterWatch(page).look();
      assert.deepEqual(page.log, expected, what);
    }
  });

  test('input is never held: whatever the user does during a look is kept, and the other version shown only when nothing was', async () => {
    // The host answers the question after 10 ms and the load 40 ms later.
    const ASKED = 10;
    const LOADED = 50;
    const edits = {
      'types': (page) => { page.doc = { nodes: [...page.doc.nodes, 'typed'] }; page.dirty = true; },
      'opens the editor': (page) => { page.editing = true; },
      'begins a composition': (page) => { page.composing = true; },
      'types, and the autosave has saved it by the end': (page) => { page.doc = { nodes: [...page.doc.nodes, 'typed'] }; },
    };
    const LOOKED = ['changed', 'load', ['apply', { nodes: ['theirs'] }], ['report', RELOADED], 'accept'];
    // When the user acts (ms from the look's start; -1: just before it), what
    // the look does, and what the page holds at the end.
    const cases = [
      [-1, 'types', [], ['mine', 'typed']],
      [-1, 'opens the editor', [], ['mine']],
      [3, 'types', ['changed'], ['mine', 'typed']],
      [ASKED, 'opens the editor', ['changed'], ['mine']],
      [ASKED + 1, 'types', ['changed', 'load'], ['mine', 'typed']],
      [30, 'types', ['changed', 'load'], ['mine', 'typed']],
      [30, 'opens the editor', ['changed', 'load'], ['mine']],
      [30, 'begins a composition', ['changed', 'load'], ['mine']],
      [30, 'types, and the autosave has saved it by the end', ['changed', 'load'], ['mine', 'typed']],
      [LOADED, 'types', ['changed', 'load'], ['mine', 'typed']],
      [LOADED + 5, 'types', LOOKED, ['theirs', 'typed']],
      [null, null, LOOKED, ['theirs']],
    ];
    for (const [at, edit, expected, holds] of cases) {
      const what = at === null ? 'nothing happens' : `the user ${edit} at ${at} ms`;
      const clock = new FakeClock();
      const page = fakePage({ versions: ['v2'] });
      Object.assign(page, {
        dirty: false,
        editing: false,
        composing: false,
        busy: () => page.dirty || page.editing || page.composing,
        changed: async () => { page.log.push('changed'); await clock.after(ASKED); return 'v2'; },
        load: async () => { page.log.push('load'); await clock.after(LOADED - ASKED); return { nodes: ['theirs'] }; },
      });
      if (at === -1) edits[edit](page);
      const look = new OtherWriterWatch(page).look();
      await clock.run(LOADED + 10, at === null || at < 0 ? {} : { [at]: () => edits[edit](page) });
      await look;
      assert.deepEqual(page.log, expected, what);
      assert.deepEqual(page.doc.nodes, holds, what);
    }
  });

  test('a version that cannot be loaded is reported once and not tried again; a newer one is', async () => {
    let attempt = 0;
    const page = fakePage({
      versions: ['bad', 'bad', 'good'],
      load: async () => {
        attempt += 1;
        if (attempt === 1) throw new SyntaxError('Unexpected end of JSON input');
        return { nodes: ['fixed'] };
      },
    });
    const watch = new OtherWriterWatch(page);
    await watch.look();
    await watch.look();
    await watch.look();
    assert.deepEqual(page.log, [
      'changed', 'load', ['report', `${NOT_RELOADED}SyntaxError: Unexpected end of JSON input`],
      'changed',
      'changed', 'load', ['apply', { nodes: ['fixed'] }], ['report', RELOADED], 'accept',
    ]);
  });

  test('looks that overlap are one look', async () => {
    const page = fakePage({ versions: ['v2', 'v3'] });
    const watch = new OtherWriterWatch(page);
    await Promise.all([watch.look(), watch.look(), watch.look()]);
    assert.equal(page.log.filter((entry) => entry === 'changed').length, 1);
    assert.equal(page.log.filter((entry) => entry === 'load').length, 1);
  });
});

test('a save answer names the kept version, or nothing', () => {
  assert.equal(otherVersionNotice({ otherVersion: '/home/u/outline (conflict 2026-12-15 203015).json' }),
    `${OTHER_VERSION_KEPT}/home/u/outline (conflict 2026-12-15 203015).json`);
  for (const answer of [null, undefined, {}, { otherVersion: 5 }]) assert.equal(otherVersionNotice(answer), null);
});

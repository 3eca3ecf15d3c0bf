import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  NOT_RELOADED, OTHER_VERSION_KEPT, OtherWriterWatch, RELOADED, otherVersionNotice,
} from '../../../page/assets/shell/other-writer.js';

/** A page and host as the watch sees them; `versions` are the answers of the host, one per look. */
function fakePage({ versions = [], busy = [], load = async () => ({ nodes: ['theirs'] }) } = {}) {
  const page = {
    log: [],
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
    apply: (document) => page.log.push(['apply', document]),
    hold: (on) => page.log.push(['hold', on]),
    report: (text) => page.log.push(['report', text]),
  };
  return page;
}

describe('OtherWriterWatch', () => {
  test('with nothing unsaved, another version is loaded, shown and reported, with input held meanwhile', async () => {
    const page = fakePage({ versions: ['v2'] });
    await new OtherWriterWatch(page).look();
    assert.deepEqual(page.log, ['changed', ['hold', true], 'load', ['apply', { nodes: ['theirs'] }], ['report', RELOADED], ['hold', false]]);
  });

  test('nothing is loaded when the file is as it was, when the page is busy, or when it becomes busy while asking', async () => {
    const cases = [
      ['unchanged', { versions: [null] }, ['changed']],
      ['busy from the start', { versions: ['v2'], busy: [true] }, []],
      ['typing began during the question', { versions: ['v2'], busy: [false, true] }, ['changed']],
      ['the host could not tell', { versions: [new Error('Permission denied (os error 13)')] }, ['changed']],
    ];
    for (const [what, setup, expected] of cases) {
      const page = fakePage(setup);
      await new OtherWriterWatch(page).look();
      assert.deepEqual(page.log, expected, what);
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
      'changed', ['hold', true], 'load', ['report', `${NOT_RELOADED}SyntaxError: Unexpected end of JSON input`], ['hold', false],
      'changed',
      'changed', ['hold', true], 'load', ['apply', { nodes: ['fixed'] }], ['report', RELOADED], ['hold', false],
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

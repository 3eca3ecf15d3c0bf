import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { AutosaveScheduler } from '../../../page/assets/outline/autosave.js';
import { OutlineStore } from '../../../page/assets/outline/store.js';
import { acceptDocument } from '../../../page/assets/outline/document.js';
import { MemoryFile } from './memory-file.js';
import { outline } from './helpers.js';

// Lets every promise reaction that is ready run, the way the page's event loop would
// between two timer callbacks.
const settle = () => new Promise((resolve) => setImmediate(resolve));

/** Timers that run only when the test moves the clock. */
class FakeClock {
  now = 0;
  #timers = new Map();
  #nextId = 1;

  setTimeout = (callback, ms) => {
    const id = this.#nextId++;
    this.#timers.set(id, { id, at: this.now + ms, callback });
    return id;
  };

  clearTimeout = (id) => {
    this.#timers.delete(id);
  };

  get pendingTimers() {
    return this.#timers.size;
  }

  /** Moves to `time`, firing due timers in order and settling promises after each. */
  async advanceTo(time) {
    await settle();
    for (;;) {
      let next = null;
      for (const timer of this.#timers.values()) {
        if (timer.at <= time && (next === null || timer.at < next.at)) next = timer;
      }
      if (next === null) break;
      this.#timers.delete(next.id);
      this.now = next.at;
      next.callback();
      await settle();
    }
    this.now = time;
  }
}

function setup({ hold = false, writeError = null } = {}) {
  const clock = new FakeClock();
  const file = new MemoryFile(null, { hold, writeError, clock });
  const statuses = [];
  const errors = [];
  const scheduler = new AutosaveScheduler(
    new OutlineStore(file),
    (status, error) => {
      statuses.push(status);
      if (status === 'error') errors.push(error);
    },
    { delay: 800, maxWait: 5000, timers: clock },
  );
  const revisionsWritten = () => file.writes.map((text) => JSON.parse(text).revision);
  return { clock, file, statuses, errors, scheduler, revisionsWritten };
}

const doc = (revision) => outline('A, B', { revision });

describe('AutosaveScheduler timing', () => {
  test('a single change is saved 800 ms after it', async () => {
    const { clock, file, statuses, scheduler } = setup();
    assert.equal(scheduler.dirty, false);
    scheduler.schedule(doc(1));
    assert.equal(scheduler.dirty, true);
    await clock.advanceTo(799);
    assert.deepEqual(file.writes, []);
    await clock.advanceTo(800);
    assert.deepEqual(file.writeTimes, [800]);
    assert.deepEqual(statuses, ['pending', 'saving', 'saved']);
    assert.equal(scheduler.dirty, false);
    assert.equal(clock.pendingTimers, 0, 'the longest-wait timer is cancelled too');
  });

  test('changes every 600 ms from 0 s to 12 s start saves at 5.0 s, 10.4 s and 12.8 s', async () => {
    const { clock, file, scheduler, revisionsWritten } = setup();
    for (let step = 0; step <= 20; step++) {
      await clock.advanceTo(step * 600);
      scheduler.schedule(doc(step));
    }
    await clock.advanceTo(60_000);
    assert.deepEqual(file.writeTimes, [5000, 10400, 12800]);
    // Each save takes the newest document of its moment: changes at 4.8 s, 10.2 s and 12 s.
    assert.deepEqual(revisionsWritten(), [8, 17, 20]);
    assert.equal(scheduler.dirty, false);
  });

  test('a change during a save is saved right after it, not after the quiet time', async () => {
    const { clock, file, statuses, scheduler, revisionsWritten } = setup({ hold: true });
    scheduler.schedule(doc(1));
    await clock.advanceTo(800);
    assert.deepEqual(statuses, ['pending', 'saving']);
    await clock.advanceTo(1000);
    scheduler.schedule(doc(2));
    file.release();
    await clock.advanceTo(1000);
    assert.deepEqual(file.writeTimes, [800, 1000]);
    file.release();
    await clock.advanceTo(30_000);
    assert.deepEqual(revisionsWritten(), [1, 2]);
    assert.deepEqual(statuses, ['pending', 'saving', 'pending', 'saving', 'saved']);
    assert.equal(file.mostInFlight, 1);
    assert.equal(scheduler.dirty, false);
  });

  test('a document superseded while waiting is never written', async () => {
    const { clock, file, scheduler, revisionsWritten } = setup({ hold: true });
    scheduler.schedule(doc(1));
    await clock.advanceTo(800);
    scheduler.schedule(doc(2));
    scheduler.schedule(doc(3));
    file.release();
    await clock.advanceTo(900);
    file.release();
    await clock.advanceTo(30_000);
    assert.deepEqual(revisionsWritten(), [1, 3]);
  });

  test('schedule keeps a copy of a document the model did not make, and a model document as it is', async () => {
    const { clock, file, scheduler } = setup();
    const document = doc(1);
    scheduler.schedule(document);
    document.nodes[0].text = 'changed afterwards';
    await clock.advanceTo(800);
    assert.equal(JSON.parse(file.writes[0]).nodes[0].text, 'A');
    const made = acceptDocument(doc(2));
    scheduler.schedule(made);
    assert.equal(scheduler.pending, made);
  });
});

describe('AutosaveScheduler flush', () => {
  test('with nothing pending it completes at once and reports nothing', async () => {
    const { file, statuses, scheduler } = setup();
    await scheduler.flush();
    assert.deepEqual(statuses, []);
    assert.deepEqual(file.writes, []);
  });

  test('saves at once and cancels the timers', async () => {
    const { clock, file, scheduler } = setup();
    scheduler.schedule(doc(1));
    await scheduler.flush();
    assert.deepEqual(file.writeTimes, [0]);
    assert.equal(clock.pendingTimers, 0);
    await clock.advanceTo(10_000);
    assert.equal(file.writes.length, 1);
  });

  test('during a save it waits for that save and then saves what came meanwhile', async () => {
    const { clock, file, scheduler, revisionsWritten } = setup({ hold: true });
    scheduler.schedule(doc(1));
    await clock.advanceTo(800);
    scheduler.schedule(doc(2));
    let flushed = false;
    const flushing = scheduler.flush().then(() => (flushed = true));
    await settle();
    assert.equal(flushed, false);
    file.release();
    await settle();
    assert.equal(flushed, false, 'the newer document is still being saved');
    file.release();
    await flushing;
    assert.deepEqual(revisionsWritten(), [1, 2]);
    assert.equal(scheduler.dirty, false);
    assert.equal(file.mostInFlight, 1);
  });

  test('concurrent flushes and timers never start a second save in flight', async () => {
    const { clock, file, scheduler, revisionsWritten } = setup({ hold: true });
    const flushes = [];
    for (let revision = 1; revision <= 5; revision++) {
      scheduler.schedule(doc(revision));
      flushes.push(scheduler.flush());
      await clock.advanceTo(revision * 1000);
      while (file.held.length > 0) file.release();
      await settle();
    }
    await Promise.all(flushes);
    assert.equal(file.mostInFlight, 1);
    const written = revisionsWritten();
    assert.deepEqual(written, [...written].sort((a, b) => a - b), 'stored in the order of the changes');
    assert.equal(written.at(-1), 5);
  });
});

describe('AutosaveScheduler failures', () => {
  test('a failed save keeps the document, starts no timer, and the next flush saves it again', async () => {
    const { clock, file, statuses, errors, scheduler } = setup();
    const failure = new Error('No space left on device (os error 28)');
    file.writeError = failure;
    scheduler.schedule(doc(1));
    await clock.advanceTo(800);
    assert.deepEqual(statuses, ['pending', 'saving', 'error']);
    assert.deepEqual(errors, [failure]);
    assert.equal(scheduler.dirty, true);
    assert.equal(clock.pendingTimers, 0);
    await clock.advanceTo(60_000);
    assert.equal(file.writes.length, 1, 'nothing is retried by itself');

    file.writeError = null;
    await scheduler.flush();
    assert.equal(file.writes.length, 2);
    assert.equal(file.writes[1], file.writes[0], 'the same document again');
    assert.deepEqual(statuses, ['pending', 'saving', 'error', 'saving', 'saved']);
    assert.equal(scheduler.dirty, false);
  });

  test('flush fails with the save error, and so does a flush waiting for that save', async () => {
    const { clock, file, scheduler } = setup({ hold: true });
    scheduler.schedule(doc(1));
    const first = scheduler.flush();
    await settle();
    const waiting = scheduler.flush();
    const failure = new Error('Read-only file system (os error 30)');
    file.release(failure);
    await assert.rejects(first, failure);
    await assert.rejects(waiting, failure);
    assert.equal(file.writes.length, 1, 'the waiting flush makes no attempt of its own');
    assert.equal(clock.pendingTimers, 0);
  });

  test('a newer document scheduled during a failed save is the one kept, its timers cancelled', async () => {
    const { clock, file, statuses, scheduler, revisionsWritten } = setup({ hold: true });
    scheduler.schedule(doc(1));
    await clock.advanceTo(800);
    scheduler.schedule(doc(2));
    file.release(new Error('disk gone'));
    await settle();
    assert.deepEqual(statuses, ['pending', 'saving', 'pending', 'error']);
    assert.equal(scheduler.pending.revision, 2);
    assert.equal(clock.pendingTimers, 0);
    await clock.advanceTo(60_000);
    assert.deepEqual(revisionsWritten(), [1]);

    const retry = scheduler.flush();
    await settle();
    file.release();
    await retry;
    assert.deepEqual(revisionsWritten(), [1, 2]);
  });

  test('after a failure a new change starts the timers again', async () => {
    const { clock, file, scheduler, revisionsWritten } = setup();
    file.writeError = new Error('busy');
    scheduler.schedule(doc(1));
    await clock.advanceTo(800);
    file.writeError = null;
    scheduler.schedule(doc(2));
    await clock.advanceTo(1600);
    assert.deepEqual(revisionsWritten(), [1, 2]);
    assert.equal(scheduler.dirty, false);
  });

  test('an invalid document is reported with the validation message and never written', async () => {
    const { clock, file, errors, scheduler } = setup();
    const broken = doc(1);
    broken.nodes[1].id = 'A';
    scheduler.schedule(broken);
    await clock.advanceTo(800);
    assert.equal(errors[0].message, 'アウトラインの項目が不正です。元のファイルは保持されています。');
    assert.deepEqual(file.writes, []);
    assert.equal(scheduler.dirty, true);
  });
});

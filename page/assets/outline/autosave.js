// Saves the newest document after a pause in the typing, or at the latest after a fixed
// wait while the typing goes on. At most one save is in flight; a document that failed to
// save is kept until the next schedule or flush.

import { immutableDocument } from './document.js';

export const DEFAULT_DELAY = 800;
export const DEFAULT_MAX_WAIT = 5000;

/** The platform's timers; tests pass a fake clock with the same two functions. */
export const systemTimers = Object.freeze({
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle),
});

export class AutosaveScheduler {
  #timers;

  /**
   * @param {{save(document): Promise<void>}} store
   * @param {(status: 'pending'|'saving'|'saved'|'error', error?: unknown) => void} status
   * @param {object} [options]
   * @param {number} [options.delay] quiet time after the last change, ms
   * @param {number} [options.maxWait] longest time a change waits while changes keep coming, ms
   * @param {{setTimeout, clearTimeout}} [options.timers] the clock
   */
  constructor(store, status, { delay = DEFAULT_DELAY, maxWait = DEFAULT_MAX_WAIT, timers = systemTimers } = {}) {
    this.store = store;
    this.status = status;
    this.delay = delay;
    this.maxWait = maxWait;
    this.pending = null;
    this.timer = null;
    this.maxTimer = null;
    this.running = null;
    this.#timers = timers;
  }

  /** True while a document waits to be saved or a save is in flight. */
  get dirty() {
    return this.pending !== null || this.running !== null;
  }

  /**
   * Takes the newest document; it replaces any document still waiting. The model's
   * documents cannot change, so one is kept as it is; any other is copied.
   */
  schedule(document) {
    this.pending = immutableDocument(document);
    if (this.timer !== null) this.#timers.clearTimeout(this.timer);
    this.timer = null;
    this.status('pending');
    this.timer = this.#timers.setTimeout(() => this.#flushQuietly(), this.delay);
    // Left running under steady typing, so a save starts at the latest maxWait after the
    // first change that found no such timer.
    if (this.maxTimer === null) {
      this.maxTimer = this.#timers.setTimeout(() => this.#flushQuietly(), this.maxWait);
    }
  }

  /**
   * Completes when nothing is left waiting or in flight. Fails with the save's error; a
   * flush that finds a save in flight waits for it and fails with its error if it fails.
   */
  async flush() {
    this.#cancelTimers();
    if (this.running !== null) {
      await this.running;
      return this.flush();
    }
    if (this.pending !== null) {
      const run = this.drain().finally(() => {
        if (this.running === run) this.running = null;
      });
      this.running = run;
      await run;
    }
  }

  /** One save run: saves pending documents back to back until none is left. */
  async drain() {
    // Begin once `running` is recorded, so a status callback that schedules or flushes
    // already sees the run.
    await null;
    while (this.pending !== null) {
      // A document that arrived during the previous save goes at once, not after its timers.
      this.#cancelTimers();
      const document = this.pending;
      this.pending = null;
      this.status('saving');
      try {
        await this.store.save(document);
      } catch (error) {
        if (this.pending === null) this.pending = document;
        this.#cancelTimers();
        this.status('error', error);
        throw error;
      }
    }
    this.status('saved');
  }

  #flushQuietly() {
    // The failure has been reported through the status already.
    this.flush().catch(() => {});
  }

  #cancelTimers() {
    if (this.timer !== null) this.#timers.clearTimeout(this.timer);
    if (this.maxTimer !== null) this.#timers.clearTimeout(this.maxTimer);
    this.timer = null;
    this.maxTimer = null;
  }
}

// An outline file port that keeps the text in memory, standing in for the host's commands.
// With `hold`, each write waits until the test settles it, so saves can overlap changes.

export class MemoryFile {
  constructor(text, { readError = null, writeError = null, hold = false, clock = null } = {}) {
    this.text = text;
    this.readError = readError;
    this.writeError = writeError;
    this.hold = hold;
    this.clock = clock;
    this.writes = [];
    this.writeTimes = [];
    this.held = [];
    this.inFlight = 0;
    this.mostInFlight = 0;
  }

  async read() {
    if (this.readError) throw this.readError;
    return this.text;
  }

  async write(contents) {
    this.writes.push(contents);
    if (this.clock) this.writeTimes.push(this.clock.now);
    this.inFlight++;
    this.mostInFlight = Math.max(this.mostInFlight, this.inFlight);
    try {
      if (this.hold) {
        await new Promise((resolve, reject) => this.held.push({ resolve, reject }));
      }
      if (this.writeError) throw this.writeError;
      this.text = contents;
    } finally {
      this.inFlight--;
    }
  }

  /** Lets the oldest held write finish, successfully or with `error`. */
  release(error = null) {
    const write = this.held.shift();
    if (!write) throw new Error('no write is waiting');
    if (error) write.reject(error);
    else write.resolve();
  }
}

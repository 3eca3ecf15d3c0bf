// The waits of the JavaScript tests: for a condition, bounded, failing with a
// message that says what was awaited.

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `probe` until it returns a truthy value; throws, naming `what`, after `timeoutMs`. */
export async function waitFor(what, probe, { timeoutMs = 15000, intervalMs = 50 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      const reason = lastError ? ` (last error: ${lastError.message})` : '';
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${reason}`);
    }
    await sleep(intervalMs);
  }
}

/** Waits, bounded, until `fn(arg)` holds in a browser test's page (its engine's own wait). */
export function waitInPage(page, fn, arg, { timeoutMs = 10000 } = {}) {
  return page.waitForFunction(fn, arg, { timeout: timeoutMs });
}

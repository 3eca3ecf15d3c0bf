// How a failure reads after one of the page's own message prefixes: the host's
// text alone for a failed host command, "Kind: message" for the page's own errors.

/** A failed host command; shown as the host's text alone. */
export class HostError extends Error {
  constructor(message) {
    super(message);
    this.name = 'HostError';
  }

  toString() {
    return this.message;
  }
}

/** Runs a host call and marks its failure as the host's own. */
export async function hostCall(promise) {
  try {
    return await promise;
  } catch (error) {
    throw error instanceof HostError ? error : new HostError(error instanceof Error ? error.message : String(error));
  }
}

export function errorText(error) {
  return String(error);
}

// The outline's way to and from outline.json. The page never touches a file: the text goes
// through the host's `load_outline` and `save_outline` commands.

import { createDocument, serializeDocument, validateDocument } from './document.js';

// The bridge is loaded on first use, so this module also imports where no host exists (Node).
async function bridge() {
  return import('../bridge.js');
}

/** The file port the page uses: the host's outline commands. */
export const hostFilePort = Object.freeze({
  /** The stored text, or null when there is no file yet. */
  async read() {
    const { invoke } = await bridge();
    return invoke('load_outline');
  },
  /** Completes when the host has stored `contents`; fails with the host's error text. */
  async write(contents) {
    const { invoke } = await bridge();
    await invoke('save_outline', { contents });
  },
});

export class OutlineStore {
  /** @param {{read(): Promise<string|null>, write(text: string): Promise<void>}} file */
  constructor(file = hostFilePort) {
    this.file = file;
  }

  /**
   * The stored document, or a new one (not written) when there is none. Fails with the
   * JSON reader's error or a validation message; nothing is written either way.
   */
  async load() {
    const text = await this.file.read();
    // Only an explicit null means "no file": anything else must parse, so a confused
    // answer can never turn into a new, empty outline that overwrites the user's.
    if (text === null) return createDocument();
    const document = JSON.parse(text);
    validateDocument(document);
    return document;
  }

  /** Validates, then hands the file form of `document` to the host. */
  async save(document) {
    validateDocument(document);
    await this.file.write(serializeDocument(document));
  }
}

// The outline's way to and from outline.json. The page never touches a file: the text goes
// through a file port, which the page shell makes of the host's `load_outline` and
// `save_outline` commands.

import { acceptDocument, createDocument, serializeDocument } from './document.js';

export class OutlineStore {
  /** @param {{read(): Promise<string|null>, write(text: string): Promise<void>}} file */
  constructor(file) {
    this.file = file;
  }

  /**
   * The stored document, or a new one (not written) when there is none, as a frozen
   * value of the model. Fails with the JSON reader's error or a validation message;
   * nothing is written either way.
   */
  async load() {
    const text = await this.file.read();
    // Only an explicit null means "no file": anything else must parse, so a confused
    // answer can never turn into a new, empty outline that overwrites the user's.
    if (text === null) return acceptDocument(createDocument());
    return acceptDocument(JSON.parse(text));
  }

  /**
   * Validates (a document the model made is valid already), then hands the file form of
   * `document` to the host.
   */
  async save(document) {
    await this.file.write(serializeDocument(acceptDocument(document)));
  }
}

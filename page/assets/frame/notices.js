// The notice line: four message slots with a fixed precedence. A save failure
// wins over a window/dock/theme failure, which wins over the outline's message,
// which wins over the standing warning that the outline nears its size limit.

export class Notices {
  /** @param {HTMLElement} element the #notice paragraph */
  constructor(element) {
    this.element = element;
    this.saveError = '';
    this.settingsError = '';
    this.viewMessage = '';
    this.sizeWarning = '';
  }

  /** Says `text` as the outline's message (empty: none) and refreshes the line. */
  say(text) {
    this.viewMessage = text;
    this.show();
  }

  /** Refreshes the line from the slots. */
  show() {
    const text = this.saveError || this.settingsError || this.viewMessage || this.sizeWarning;
    if (this.element.textContent !== text) this.element.textContent = text;
    this.element.classList.toggle('error', this.saveError !== '' || this.settingsError !== '');
  }
}

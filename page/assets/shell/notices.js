// The notice line: three message slots with a fixed precedence. A save failure
// wins over a window/dock/theme failure, which wins over the outline's message.

export class Notices {
  /** @param {HTMLElement} element the #notice paragraph */
  constructor(element) {
    this.element = element;
    this.saveError = '';
    this.settingsError = '';
    this.viewMessage = '';
  }

  /** Refreshes the line; `transient` shows only while both failure slots are empty. */
  show(transient = '') {
    const text = this.saveError || this.settingsError || transient;
    if (this.element.textContent !== text) this.element.textContent = text;
    this.element.classList.toggle('error', this.saveError !== '' || this.settingsError !== '');
  }
}

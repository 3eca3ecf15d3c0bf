// Other programs that change outline.json while KELO runs (a sync tool, an
// editor, KELO on another machine). With nothing of the page's own unsaved,
// the new version is loaded and the user told so. Otherwise the page keeps
// its document: its next save makes the host set the other version aside
// under a dated name, and the save's answer says where. Input is never held
// while a version loads: the page shows it only if nothing changed meanwhile,
// and only then tells the host to take it as the version it knows.
import { errorText } from './error-text.js';

export const RELOADED = 'outline.json が他のプログラムで変更されたため、読み込み直しました。';
export const NOT_RELOADED = 'outline.json が他のプログラムで変更されましたが、読み込めません。次の保存時に別名で残します: ';
export const OTHER_VERSION_KEPT = 'outline.json は他のプログラムでも変更されていました。その内容は別名で残しました: ';

/** How often the file is looked at while the window just sits there, ms. */
export const LOOK_INTERVAL = 3000;

/** The notice for a `save_outline` answer; null when nothing was set aside. */
export function otherVersionNotice(answer) {
  const path = answer?.otherVersion;
  return typeof path === 'string' ? OTHER_VERSION_KEPT + path : null;
}

export class OtherWriterWatch {
  /**
   * @param {{
   *   changed(): Promise<string|null>,  null, or a name for the version now on disk
   *   load(): Promise<object|null>,     reads, parses and validates outline.json; null: it is gone
   *   busy(): boolean,                  the page has something of its own unsaved or under way
   *   document(): object,               the page's document now
   *   apply(document: object): void,    shows the loaded document
   *   accept(): Promise<unknown>,       the host takes the loaded version as the one the page shows
   *   report(text: string): void,
   * }} port
   */
  constructor(port) {
    this.port = port;
    this.running = null;
    // A version that could not be loaded is not tried again; the next save keeps it.
    this.refused = null;
  }

  /** Looks once; a call while a look is under way joins it. Never fails. */
  look() {
    this.running ??= this.#look()
      .catch(() => {})
      .finally(() => {
        this.running = null;
      });
    return this.running;
  }

  async #look() {
    const { port } = this;
    if (port.busy()) return;
    const version = await port.changed();
    // Anything typed meanwhile wins: the save will keep both.
    if (typeof version !== 'string' || version === this.refused || port.busy()) return;
    const before = port.document();
    let loaded;
    try {
      loaded = await port.load();
    } catch (error) {
      this.refused = version;
      port.report(NOT_RELOADED + errorText(error));
      return;
    }
    this.refused = null;
    // An edit, an open editor or a composition since the look began keeps
    // the page's document; the host has not taken the loaded version, so the
    // next save keeps it beside outline.json.
    if (loaded === null || port.busy() || port.document() !== before) return;
    port.apply(loaded);
    port.report(RELOADED);
    await port.accept();
  }
}

/**
 * Looks when the window gains the focus or becomes visible, and every
 * LOOK_INTERVAL while it is open. Answers a function that stops it.
 */
export function watchOtherWriters(port, target = globalThis) {
  const watch = new OtherWriterWatch(port);
  const look = () => { watch.look(); };
  const visible = () => {
    if (target.document?.visibilityState !== 'hidden') look();
  };
  target.addEventListener('focus', look);
  target.document?.addEventListener('visibilitychange', visible);
  const timer = target.setInterval(look, LOOK_INTERVAL);
  return () => {
    target.removeEventListener('focus', look);
    target.document?.removeEventListener('visibilitychange', visible);
    target.clearInterval(timer);
  };
}

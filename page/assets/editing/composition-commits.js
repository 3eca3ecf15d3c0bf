// One composition commits its text once.
//
// ibus with mozc, under WebKitGTK, commits an open composition twice when the
// window loses the focus (the GTK module and the engine each commit the
// pre-edit): after the composition's own insertFromComposition and
// compositionend, WebKit reports a second insertFromComposition of the same
// text, with no compositionstart before it, and a second compositionend.
// A commit with no composition of its own is also how WebKit reports a direct
// commit (mozc's full-width space), so only a copy of the text that a real
// composition has just committed, before any other input, is a repeat.

export class CompositionCommits {
  #open = false;
  #committed = null;

  /** compositionstart */
  start() {
    this.#open = true;
    this.#committed = null;
  }

  /** compositionend with its data; a composition with no start commits nothing to repeat. */
  end(data) {
    if (this.#open) this.#committed = data || null;
    this.#open = false;
  }

  /** Whether the input about to happen (a beforeinput) repeats that commit; any other input ends the watch. */
  isRepeat(inputType, data) {
    if (this.#open) return false;
    const repeat = inputType === 'insertFromComposition' && this.#committed !== null && data === this.#committed;
    if (!repeat) this.#committed = null;
    return repeat;
  }
}

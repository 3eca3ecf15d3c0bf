// The browser tests' fake host, behind the bridge's transport
// (window.webkit.messageHandlers.kelo): the outline file, device settings, the
// dock, window state and the shell operations the page uses, with the events
// it listens to. A command the fake does not model is refused with the text
// the real host gives a command it does not know, so a page that starts
// sending something new fails here until the fake learns it.

/**
 * Runs in the page before any of its scripts. `config`, all optional:
 *  outline      text answered by load_outline (null, the default: no file yet)
 *  unsavedCopy  answer of unsaved_copy: {path} of a copy the last exit left (null, the default)
 *  otherVersion answer of outline_changed_on_disk: a name for another program's
 *               version in the file (null, the default: the file is as last read or written)
 *  startWarnings answer of start_warnings: what start-up could not do (none, the default)
 *  addedItems   what take_added_items answers once: {texts, newItem} given on the command
 *               line (none, the default); host.addItems() gives more and says so
 *  settings     DeviceSettings answered by load_settings (default alwaysOnTop false)
 *  dock         DockStatus answered by dock_status: the members given over the
 *               default (dock and pin supported, neither enabled nor saved)
 *  dockRefusal  error text set_dock(true) reports in the status instead of docking
 *  fail         command name → error text, for every call of it until changed
 *               (or set to null)
 *  hold         command names whose answers wait, in order, for host.release(name)
 *  noStorage    make localStorage throw
 *  manualTimers the autosave runs on a clock that never fires: saves only on flush
 * All of them live on window.__fakeHost, where a test may change them. Every
 * message the page sent is in window.__fakeHost.calls as {cmd, args}, the
 * names refused as unknown in .refused, the saved outline texts in .saves.
 */
export function installFakeHost(config = {}) {
  // The host sends every member of a dock status, in every answer and event.
  const DOCK_STATUS = { supported: true, pinSupported: true, enabled: false, savedEnabled: false, error: null };
  const host = {
    outline: config.outline ?? null,
    unsavedCopy: config.unsavedCopy ?? null,
    otherVersion: config.otherVersion ?? null,
    // accept_loaded_outline calls: the page took the version it loaded.
    accepted: 0,
    startWarnings: config.startWarnings ?? [],
    addedItems: config.addedItems ?? { texts: [], newItem: false },
    settings: config.settings ?? { alwaysOnTop: false },
    dock: { ...DOCK_STATUS, ...config.dock },
    dockRefusal: config.dockRefusal,
    fail: config.fail ?? {},
    hold: new Set(config.hold ?? []),
    held: [],
    calls: [],
    // Names of the commands refused as unknown, in order.
    refused: [],
    saves: [],
    onTop: false,
    destroyed: false,
    // Closed by the window manager without asking the page.
    closedByHost: false,
    // resize_dock calls sent and not yet answered, now and at most.
    inFlight: 0,
    maxInFlight: 0,
    // listener id → event name
    listening: new Map(),
    /** Answers the first held call of `cmd`. */
    release(cmd) {
      const index = this.held.findIndex((h) => h.cmd === cmd);
      if (index >= 0) this.held.splice(index, 1)[0].answer();
    },
    listens(event) {
      return [...this.listening.values()].includes(event);
    },
    // What the window manager's close button does: the page is asked when it
    // listens for the close request, otherwise the window just closes.
    closeRequest() {
      if (this.listens('kelo://close-requested')) window.__keloBridgeDispatch('kelo://close-requested', 'null');
      else this.closedByHost = true;
    },
    /** A later launch's items (kelo --add, --new-item), kept and told as the host does. */
    addItems({ texts = [], newItem = false }) {
      this.addedItems = { texts: [...this.addedItems.texts, ...texts], newItem: this.addedItems.newItem || newItem };
      if (this.listens('added-items')) window.__keloBridgeDispatch('added-items', 'null');
    },
    /** The "dock-state" event, sent as the host does: only to a page listening for it. */
    emit(status) {
      if (this.listens('dock-state')) window.__keloBridgeDispatch('dock-state', JSON.stringify({ ...DOCK_STATUS, ...status }));
    },
  };
  window.__fakeHost = host;
  // The autosave's clock when the page starts on it (manualTimers): its
  // timers never fire, so saves happen only when the page flushes.
  let nextTimer = 1;
  host.autosaveClock = { setTimeout: () => nextTimer++, clearTimeout: () => {} };
  if (config.noStorage) {
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() { throw new DOMException('The operation is insecure.', 'SecurityError'); },
    });
  }

  // The real host's refusals of a name it does not know: a shell operation
  // outside its grant, or a command outside its table. Control characters and
  // backslashes in the name are escaped as it escapes them.
  // eslint-disable-next-line no-control-regex -- the control characters are what it escapes
  const printable = (name) => name.replace(/[\u0000-\u001f\u007f\\]/g,
    (c) => (c === '\\' ? '\\\\' : `\\u00${c.charCodeAt(0).toString(16).padStart(2, '0')}`));
  const refusal = (cmd) => (cmd.startsWith('plugin:') ? `${printable(cmd)} not allowed` : `command ${printable(cmd)} not found`);

  let nextListener = 1;
  // The commands the fake models: each gives its result (any JSON value).
  const commands = {
    load_outline: () => host.outline,
    save_outline: (args) => { host.saves.push(args.contents); return null; },
    outline_changed_on_disk: () => host.otherVersion,
    accept_loaded_outline: () => { host.accepted += 1; return null; },
    unsaved_copy: () => host.unsavedCopy,
    start_warnings: () => host.startWarnings,
    take_added_items: () => {
      const taken = host.addedItems;
      host.addedItems = { texts: [], newItem: false };
      return taken;
    },
    save_window_state: () => null,
    load_settings: () => host.settings,
    save_settings: (args) => { host.settings = args.settings; return null; },
    dock_status: () => host.dock,
    set_dock: (args) => {
      const enabled = args.enabled && !host.dockRefusal;
      host.dock = { ...host.dock, enabled, savedEnabled: enabled, error: host.dockRefusal ?? null };
      return host.dock;
    },
    resize_dock: () => null,
    'plugin:window|set_always_on_top': (args) => { host.onTop = args.value; return null; },
    'plugin:window|destroy': () => { host.destroyed = true; return null; },
    'plugin:event|listen': (args) => {
      const id = nextListener++;
      host.listening.set(id, args.event);
      return id;
    },
    'plugin:event|unlisten': (args) => { host.listening.delete(args.eventId); return null; },
  };

  const transport = {
    messageHandlers: {
      kelo: {
        postMessage({ cmd, args }) {
          host.calls.push({ cmd, args });
          if (!Object.prototype.hasOwnProperty.call(commands, cmd)) {
            host.refused.push(cmd);
            return Promise.reject(refusal(cmd));
          }
          const resize = cmd === 'resize_dock';
          if (resize) {
            host.inFlight += 1;
            host.maxInFlight = Math.max(host.maxInFlight, host.inFlight);
          }
          return new Promise((resolve, reject) => {
            const answer = () => {
              if (resize) host.inFlight -= 1;
              if (host.fail[cmd] != null) reject(host.fail[cmd]);
              else resolve(JSON.stringify(commands[cmd](args)));
            };
            if (host.hold.has(cmd)) host.held.push({ cmd, answer });
            else answer();
          });
        },
      },
    },
  };
  // WebKit has a built-in window.webkit; shadow it.
  Object.defineProperty(window, 'webkit', { configurable: true, get: () => transport });
}

// The page's one way to the host: commands, events and the current window.
//
// Transport (WebKitGTK):
// - page -> host: window.webkit.messageHandlers.kelo.postMessage({ cmd, args })
//   returns a Promise. It resolves with the command's result as JSON text
//   ("null", "{\"alwaysOnTop\":false}", ...) and rejects with the host's error
//   text, which invoke() hands on as an Error with exactly that message.
// - Shell operations use the same channel under reserved names. The ones this
//   module calls:
//     "plugin:event|listen"              { event }            -> listener id
//     "plugin:event|unlisten"            { event, eventId }   -> null
//     "plugin:window|set_always_on_top"  { value: boolean }   -> null
//     "plugin:window|destroy"            {}                   -> null
//   The host also grants "plugin:event|emit", "plugin:event|emit_to",
//   "plugin:window|close", "set_position", "set_size", "toggle_maximize" and
//   read-only window and app queries; anything else is refused.
// - host -> page: the host calls window.__keloBridgeDispatch(eventName,
//   payloadJsonText), installed here on the first listen(), and only for
//   events this page listens to.
// - Closing: while a listener for "kelo://close-requested" exists, the host
//   does not close the window on a close request; it sends that event
//   (payload null) and the page calls destroy() when it is done.
//
// Importing this module touches no global, so Node can load its importers.

const CLOSE_REQUESTED = 'kelo://close-requested';

// eventName -> Map(listener id -> handler)
const listeners = new Map();

function host() {
  const handler = globalThis.webkit?.messageHandlers?.kelo;
  if (!handler) throw new Error('KELO host bridge is not available');
  return handler;
}

/** Calls a host command; resolves with its JSON result. */
export async function invoke(command, args = {}) {
  let text;
  try {
    text = await host().postMessage({ cmd: command, args });
  } catch (error) {
    throw new Error(error instanceof Error ? error.message : String(error));
  }
  return text === undefined ? undefined : JSON.parse(text);
}

function dispatch(eventName, payloadText) {
  const handlers = listeners.get(eventName);
  if (!handlers) return;
  const payload = payloadText === undefined ? null : JSON.parse(payloadText);
  for (const handler of [...handlers.values()]) {
    try {
      handler({ event: eventName, payload });
    } catch (error) {
      // One failing handler must not keep the event from the others.
      queueMicrotask(() => { throw error; });
    }
  }
}

function installDispatch() {
  if (globalThis.__keloBridgeDispatch !== dispatch) {
    Object.defineProperty(globalThis, '__keloBridgeDispatch', { value: dispatch, configurable: true });
  }
}

/** Listens to a host event; resolves with a function that stops listening. */
export async function listen(eventName, handler) {
  installDispatch();
  const id = await invoke('plugin:event|listen', { event: eventName });
  if (!listeners.has(eventName)) listeners.set(eventName, new Map());
  listeners.get(eventName).set(id, handler);
  let listening = true;
  return async function unlisten() {
    if (!listening) return;
    listening = false;
    const handlers = listeners.get(eventName);
    handlers?.delete(id);
    if (handlers?.size === 0) listeners.delete(eventName);
    await invoke('plugin:event|unlisten', { event: eventName, eventId: id });
  };
}

/** The window this page is shown in. */
export const currentWindow = {
  get label() {
    return globalThis.__keloWindowLabel ?? 'main';
  },
  setAlwaysOnTop(flag) {
    return invoke('plugin:window|set_always_on_top', { value: Boolean(flag) });
  },
  destroy() {
    return invoke('plugin:window|destroy');
  },
  /** While a handler is registered the host leaves closing to the page. */
  onCloseRequested(handler) {
    return listen(CLOSE_REQUESTED, (event) => handler(event));
  },
};

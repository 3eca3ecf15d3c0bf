// A fake host for the window controls: device settings, the dock commands and
// the "dock-state" event, behind the bridge's transport. Enough of the rest
// (outline, close request) for the page to start and close.

/**
 * Runs in the page before its scripts. `config`:
 *  settings   DeviceSettings answered by load_settings (default alwaysOnTop false)
 *  dock       DockStatus answered by dock_status (default supported, not enabled)
 *  fail       command name → error text, for every call of it until changed
 *  hold       command names whose answers wait for host.release(name)
 * Everything sent is in window.__dockHost.calls as {cmd, args}.
 */
export function installDockHost(config) {
  const host = {
    settings: config.settings ?? { alwaysOnTop: false },
    dock: config.dock ?? { supported: true, enabled: false, error: null },
    fail: config.fail ?? {},
    hold: new Set(config.hold ?? []),
    held: [],
    calls: [],
    onTop: false,
    inFlight: 0,
    maxInFlight: 0,
    destroyed: false,
    listening: new Map(),
    release(cmd) {
      const index = this.held.findIndex((h) => h.cmd === cmd);
      if (index >= 0) this.held.splice(index, 1)[0].answer();
    },
    emit(status) {
      window.__keloBridgeDispatch('dock-state', JSON.stringify(status));
    },
    closeRequest() {
      window.__keloBridgeDispatch('kelo://close-requested', 'null');
    },
    // The dock commands the page sent, in order, in a short readable form.
    dockCalls() {
      return this.calls.filter((c) => !['load_outline', 'save_outline', 'outline_changed_on_disk', 'plugin:event|listen',
        'load_settings', 'dock_status', 'save_window_state', 'plugin:window|destroy'].includes(c.cmd)).map((c) => {
        switch (c.cmd) {
          case 'save_settings': return `save_settings ${c.args.settings.alwaysOnTop}`;
          case 'set_dock': return `set_dock ${c.args.enabled}`;
          case 'plugin:window|set_always_on_top': return `on_top ${c.args.value}`;
          case 'resize_dock': return `resize_dock ${c.args.width} ${c.args.finished}`;
          default: return c.cmd;
        }
      });
    },
  };
  window.__dockHost = host;

  let nextListener = 1;
  const result = (cmd, args) => {
    switch (cmd) {
      case 'load_outline': return null;
      case 'load_settings': return host.settings;
      case 'save_settings': host.settings = args.settings; return null;
      case 'plugin:window|set_always_on_top': host.onTop = args.value; return null;
      case 'dock_status': return host.dock;
      case 'set_dock':
        host.dock = { ...host.dock, enabled: args.enabled && !host.dockRefusal, error: host.dockRefusal ?? null };
        return host.dock;
      case 'plugin:window|destroy': host.destroyed = true; return null;
      case 'plugin:event|listen': {
        const id = nextListener++;
        host.listening.set(id, args.event);
        return id;
      }
      case 'plugin:event|unlisten': host.listening.delete(args.eventId); return null;
      default: return null;
    }
  };

  const transport = {
    messageHandlers: {
      kelo: {
        postMessage({ cmd, args }) {
          host.calls.push({ cmd, args });
          const resize = cmd === 'resize_dock';
          if (resize) {
            host.inFlight += 1;
            host.maxInFlight = Math.max(host.maxInFlight, host.inFlight);
          }
          return new Promise((resolve, reject) => {
            const answer = () => {
              if (resize) host.inFlight -= 1;
              if (host.fail[cmd] !== undefined) reject(host.fail[cmd]);
              else resolve(JSON.stringify(result(cmd, args)));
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

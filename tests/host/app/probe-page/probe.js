// Runs in the test build of KELO: tries what the carried page must and must
// not be able to do, and reports each outcome through `probe_report`.
import { invoke, listen, currentWindow } from '../assets/bridge.js';

const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));

const report = (text) => invoke('probe_report', { text });
const outcome = (promise) => promise.then((value) => `ok ${JSON.stringify(value)}`, (error) => `error ${error.message}`);

const results = {};
results.inlineScript = globalThis.inlineScriptRan === true ? 'ran' : 'blocked';
results.inlineStyle = getComputedStyle(document.body).color;
results.label = currentWindow.label;
results.network = await fetch('http://127.0.0.1:9/probe').then(() => 'reached', () => 'blocked');
results.unknownCommand = await outcome(invoke('no_such_command'));
results.refusedOperation = await outcome(invoke('plugin:window|set_decorations', { decorations: false }));
results.missingArgument = await outcome(invoke('save_outline', {}));
results.mistypedArgument = await outcome(invoke('save_outline', { contents: 5 }));
results.badSettings = await outcome(invoke('save_settings', { settings: {} }));
results.loadSettings = await outcome(invoke('load_settings'));
results.alwaysOnTop = await outcome(currentWindow.setAlwaysOnTop(false));
results.saveWindowState = await outcome(invoke('save_window_state'));
// What a faulty or hostile page might send: none of it may reach a parser
// unbounded, cut an error text short, or reach GTK out of range.
let deep = [];
for (let i = 0; i < 30000; i++) deep = [deep];
results.deepArgument = await outcome(invoke('save_outline', { contents: deep }));
results.nulCommand = await outcome(invoke('no\u0000such'));
results.hugeSize = await outcome(invoke('plugin:window|set_size', { width: 2 ** 53 - 1, height: 300 }));
results.event = await new Promise((resolve) => {
  listen('probe-echo', (e) => resolve(JSON.stringify(e))).then(() =>
    invoke('plugin:event|emit', { event: 'probe-echo', payload: { n: 1 } }));
});
// Every granted query answers on this shell.
const monitorOf = (value) => (value === null ? 'none' : `${value.size.width}x${value.size.height}+${value.position.x}+${value.position.y}`);
results.theme = await outcome(invoke('plugin:window|theme'));
results.version = await outcome(invoke('plugin:app|version'));
results.monitors = await Promise.all([
  invoke('plugin:window|current_monitor'), invoke('plugin:window|primary_monitor'),
  invoke('plugin:window|monitor_from_point', { x: 10, y: 10 }), invoke('plugin:window|monitor_from_point', { x: -5000, y: 5 }),
]).then((list) => list.map(monitorOf).join(' '), (error) => `error ${error.message}`);
results.cursor = await invoke('plugin:window|cursor_position')
  .then((p) => (Number.isInteger(p.x) && Number.isInteger(p.y) ? 'a point' : JSON.stringify(p)), (error) => `error ${error.message}`);
results.violations = violations.sort().join(' ');
await report(JSON.stringify(results));

await currentWindow.onCloseRequested(async () => {
  await report('close-requested');
  await invoke('save_window_state');
  await currentWindow.destroy();
});
await report('ready-to-close');

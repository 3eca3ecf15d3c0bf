// The page's entry for tests that save only when the page flushes: the
// autosave runs on the fake host's clock, which never fires by itself.
import { startApp } from './assets/app.js';

startApp({ timers: window.__fakeHost.autosaveClock });

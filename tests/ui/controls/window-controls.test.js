// The fixed-mode button and the dock's width handle on WebKitGTK and on
// Chromium, against the fake host's settings and dock commands.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { engines, useEngine } from '../engines/index.js';
import { waitInPage } from '../../support-js/wait.js';

const VIEWPORT = { width: 420, height: 640 };
// Device pixels per CSS pixel where the engine can be told (Chromium); the
// widths sent are checked against the page's own devicePixelRatio.
const SCALE = 2;

for (const engine of engines) describe(engine.name, { skip: engine.skip }, () => {
  const ui = useEngine(engine);

  /** The page with its controls started (or failed to start). */
  async function open(config = {}, { ready = true } = {}) {
    const page = await ui.open(config, {
      viewport: VIEWPORT, scale: SCALE,
      ready: ready && (() => !document.getElementById('fixed-mode').disabled),
    });
    const done = page.done;
    page.done = async () => {
      assert.deepEqual(await page.errors(), []);
      await done();
    };
    return page;
  }

  const host = (page, fn, arg) => page.evaluate(fn, arg);
  // What the page sent apart from starting, saving the outline and closing,
  // in order, in a short readable form.
  const dockCalls = (page) => host(page, () => window.__fakeHost.calls.filter((c) => !['load_outline', 'save_outline',
    'outline_changed_on_disk', 'unsaved_copy', 'start_warnings', 'take_added_items', 'plugin:event|listen', 'load_settings', 'dock_status', 'save_window_state',
    'plugin:window|destroy'].includes(c.cmd)).map((c) => {
    switch (c.cmd) {
      case 'save_settings': return `save_settings ${c.args.settings.alwaysOnTop}`;
      case 'set_dock': return `set_dock ${c.args.enabled}`;
      case 'plugin:window|set_always_on_top': return `on_top ${c.args.value}`;
      case 'resize_dock': return `resize_dock ${c.args.width} ${c.args.finished}`;
      default: return c.cmd;
    }
  }));

  function button(page) {
    return page.evaluate(() => {
      const b = document.getElementById('fixed-mode');
      const svg = b.querySelector('svg');
      return {
        mode: b.dataset.mode,
        action: b.dataset.action,
        title: b.title,
        label: b.getAttribute('aria-label'),
        disabled: b.disabled,
        icon: svg?.dataset.icon ?? null,
        handle: !document.getElementById('dock-resize')?.hidden,
      };
    });
  }

  function notice(page) {
    return page.evaluate(() => {
      const n = document.getElementById('notice');
      return { text: n.textContent, error: n.classList.contains('error') };
    });
  }

  // Clicks the button and waits until the change it started has finished.
  async function click(page) {
    await page.click('#fixed-mode');
    await waitInPage(page, () => !document.getElementById('fixed-mode').disabled);
  }

  describe('fixed-mode button', () => {
    it('cycles none → dock → pin → none, always showing the next mode', async () => {
      const page = await open();
      assert.deepEqual(await button(page), {
        mode: 'none', action: 'dock', title: '左端に固定', label: '左端に固定へ切り替え（現在: 固定なし）',
        disabled: false, icon: 'dock', handle: false,
      });
      await click(page);
      assert.deepEqual(await dockCalls(page), ['on_top false', 'set_dock true']);
      assert.deepEqual(await button(page), {
        mode: 'dock', action: 'pin', title: '手前に固定', label: '手前に固定へ切り替え（現在: 左端に固定）',
        disabled: false, icon: 'pin', handle: true,
      });
      await click(page);
      // The host re-applies alwaysOnTop when it undocks, so it is saved first.
      assert.deepEqual((await dockCalls(page)).slice(2), ['save_settings true', 'set_dock false']);
      assert.deepEqual(await button(page), {
        mode: 'pin', action: 'none', title: '固定を解除', label: '固定なしへ切り替え（現在: 手前に固定）',
        disabled: false, icon: 'none', handle: false,
      });
      await click(page);
      assert.deepEqual((await dockCalls(page)).slice(4), ['save_settings false', 'on_top false']);
      assert.equal((await button(page)).mode, 'none');
      assert.equal((await notice(page)).text, '');
      await page.done();
    });

    it('docked, the header offers a close button (the panel has no title bar); it closes as the close button does', async () => {
      const page = await open();
      const closeShown = () => page.evaluate(() => !document.getElementById('close').hidden);
      assert.equal(await closeShown(), false);
      await click(page);
      assert.equal((await button(page)).mode, 'dock');
      assert.equal(await closeShown(), true);
      await click(page);
      assert.equal(await closeShown(), false);
      await click(page);
      await click(page);
      assert.equal((await button(page)).mode, 'dock');
      await page.click('#close');
      await waitInPage(page, () => window.__fakeHost.destroyed);
      assert.equal(await host(page, () => window.__fakeHost.calls.filter((c) => c.cmd === 'save_window_state').length), 1);
      // Closing docked does not undock: the next start docks again.
      assert.deepEqual((await dockCalls(page)).filter((c) => c.startsWith('set_dock')), ['set_dock true', 'set_dock false', 'set_dock true']);
      await page.done();
    });

    it('never offers the dock when the host does not support it: none → pin → none', async () => {
      const page = await open({ dock: { supported: false, enabled: false, error: null } });
      assert.deepEqual(await button(page), {
        mode: 'none', action: 'pin', title: '手前に固定', label: '手前に固定へ切り替え（現在: 固定なし）',
        disabled: false, icon: 'pin', handle: false,
      });
      await click(page);
      assert.equal((await button(page)).mode, 'pin');
      await click(page);
      assert.equal((await button(page)).mode, 'none');
      assert.deepEqual(await dockCalls(page), ['on_top false', 'save_settings true', 'on_top true', 'save_settings false', 'on_top false']);
      await page.done();
    });

    it('never offers the pinned mode when the window manager cannot keep a window on top: none → dock → none', async () => {
      const page = await open({ dock: { pinSupported: false } });
      assert.equal((await button(page)).action, 'dock');
      await click(page);
      assert.deepEqual(await button(page), {
        mode: 'dock', action: 'none', title: '固定を解除', label: '固定なしへ切り替え（現在: 左端に固定）',
        disabled: false, icon: 'none', handle: true,
      });
      await click(page);
      assert.equal((await button(page)).mode, 'none');
      assert.deepEqual(await dockCalls(page), ['on_top false', 'set_dock true', 'save_settings false', 'set_dock false']);
      await page.done();
    });

    it('is hidden where the desktop can give neither the dock nor the pinned mode', async () => {
      const page = await open({ dock: { supported: false, pinSupported: false } });
      assert.equal(await page.evaluate(() => document.getElementById('fixed-mode').hidden), true);
      assert.equal((await button(page)).mode, 'none');
      assert.deepEqual(await dockCalls(page), ['on_top false']);
      await page.done();
    });

    const MODE_FAILED = '固定モードを変更できません: ';
    const rollbacks = [
      {
        name: 'pin → none when always-on-top fails: previous settings saved back and on top again',
        config: { settings: { alwaysOnTop: true } },
        failing: 'plugin:window|set_always_on_top',
        calls: ['save_settings false', 'on_top false', 'save_settings true', 'on_top true'],
        mode: 'pin',
      },
      {
        name: 'dock → pin when undocking fails: previous settings saved back, always-on-top untouched',
        config: { dock: { supported: true, enabled: true, error: null } },
        failing: 'set_dock',
        calls: ['save_settings true', 'set_dock false', 'save_settings false'],
        mode: 'dock',
      },
      {
        name: 'a failed save sends nothing else',
        config: { settings: { alwaysOnTop: true } },
        failing: 'save_settings',
        calls: ['save_settings false'],
        mode: 'pin',
      },
    ];
    for (const c of rollbacks) {
      it(c.name, async () => {
        const page = await open(c.config);
        const before = (await dockCalls(page)).length;
        await host(page, (cmd) => { window.__fakeHost.fail[cmd] = 'it broke'; }, c.failing);
        await click(page);
        assert.deepEqual((await dockCalls(page)).slice(before), c.calls);
        assert.equal((await button(page)).mode, c.mode);
        assert.deepEqual(await notice(page), { text: `${MODE_FAILED}it broke`, error: true });
        await page.done();
      });
    }

    it('a dock the host could not turn on keeps the mode and shows the host\'s text', async () => {
      const page = await open();
      await host(page, () => { window.__fakeHost.dockRefusal = 'Invalid Dock geometry'; });
      await click(page);
      assert.equal((await button(page)).mode, 'none');
      assert.deepEqual(await notice(page), { text: 'Dock設定を変更できません: Invalid Dock geometry', error: true });
      await page.done();
    });

    it('ignores clicks while a change runs', async () => {
      const page = await open({ hold: ['set_dock'] });
      await page.click('#fixed-mode');
      await waitInPage(page, () => window.__fakeHost.held.length === 1);
      assert.equal((await button(page)).disabled, true);
      await page.click('#fixed-mode', { force: true });
      await host(page, () => document.getElementById('fixed-mode').click());
      await host(page, () => window.__fakeHost.release('set_dock'));
      await waitInPage(page, () => !document.getElementById('fixed-mode').disabled);
      assert.deepEqual(await dockCalls(page), ['on_top false', 'set_dock true']);
      await page.done();
    });
  });

  describe('start and dock-state', () => {
    // What the files hold against what this desktop can give: the mode shown,
    // always-on-top as asked at the start, and the notice. The files keep the
    // user's choice for a desktop that can give it.
    const DOCK_GONE = '「左端に固定」はこのデスクトップでは使えないため、';
    const PIN_GONE = '「手前に固定」はこのデスクトップでは使えないため、';
    const saved = [
      { name: 'pinned', settings: true, dock: {}, mode: 'pin', onTop: ['on_top true'], text: '' },
      { name: 'docked (the host docks; always-on-top is left to it)', settings: true, dock: { enabled: true, savedEnabled: true },
        mode: 'dock', onTop: [], text: '' },
      { name: 'pinned where nothing is kept on top', settings: true, dock: { pinSupported: false },
        mode: 'none', onTop: ['on_top false'], text: `${PIN_GONE}「固定なし」で表示しています` },
      { name: 'docked where no strip can be reserved', settings: false, dock: { supported: false, savedEnabled: true },
        mode: 'none', onTop: ['on_top false'], text: `${DOCK_GONE}「固定なし」で表示しています` },
      { name: 'docked, and pinned before, where only pinning works', settings: true, dock: { supported: false, savedEnabled: true },
        mode: 'pin', onTop: ['on_top true'], text: `${DOCK_GONE}「手前に固定」で表示しています` },
      { name: 'docked where neither works', settings: true, dock: { supported: false, pinSupported: false, savedEnabled: true },
        mode: 'none', onTop: ['on_top false'], text: `${DOCK_GONE}「固定なし」で表示しています` },
    ];
    for (const c of saved) {
      it(`starts ${c.name}`, async () => {
        const page = await open({ settings: { alwaysOnTop: c.settings }, dock: c.dock });
        assert.equal((await button(page)).mode, c.mode);
        assert.deepEqual(await dockCalls(page), c.onTop);
        assert.deepEqual(await notice(page), { text: c.text, error: c.text !== '' });
        // The event is listened for before the status is asked, so a failed
        // re-dock is never missed; always-on-top follows the status.
        const order = await host(page, () => window.__fakeHost.calls.map((c) => c.cmd)
          .filter((c) => ['plugin:window|set_always_on_top', 'plugin:event|listen', 'dock_status'].includes(c)));
        assert.deepEqual(order.slice(order.lastIndexOf('plugin:event|listen')),
          ['plugin:event|listen', 'dock_status', ...c.onTop.map(() => 'plugin:window|set_always_on_top')]);
        await page.done();
      });
    }

    it('a mode chosen where the saved one cannot be given clears the notice and leaves the saved dock alone', async () => {
      const page = await open({ dock: { supported: false, savedEnabled: true } });
      assert.equal((await button(page)).action, 'pin');
      await click(page);
      assert.equal((await button(page)).mode, 'pin');
      assert.deepEqual(await dockCalls(page), ['on_top false', 'save_settings true', 'on_top true']);
      assert.deepEqual(await notice(page), { text: '', error: false });
      await page.done();
    });

    const starts = [
      { name: 'load_settings fails', config: { fail: { load_settings: 'bad file' } }, text: 'ウィンドウ設定を読み込めません: bad file', disabled: true },
      { name: 'dock_status fails', config: { fail: { dock_status: 'Invalid device-local Dock settings' } }, text: 'Dock設定を読み込めません: Invalid device-local Dock settings', disabled: false },
      { name: 'the re-dock failed', config: { dock: { supported: true, enabled: false, savedEnabled: true, error: 'Monitor information unavailable' } }, text: 'Dockを復元できません: Monitor information unavailable', disabled: false },
      { name: 'always-on-top fails', config: { fail: { 'plugin:window|set_always_on_top': 'no window' } }, text: 'ウィンドウ設定を読み込めません: no window', disabled: true },
    ];
    for (const c of starts) {
      it(`reports it when ${c.name}`, async () => {
        const page = await open(c.config, { ready: false });
        await waitInPage(page, () => document.getElementById('notice').textContent !== '');
        assert.deepEqual(await notice(page), { text: c.text, error: true });
        assert.equal((await button(page)).disabled, c.disabled);
        await page.done();
      });
    }

    it('a dock-state event replaces the status; one without error clears the notice', async () => {
      const page = await open({ dock: { supported: true, enabled: true, error: null } });
      await host(page, () => window.__fakeHost.emit({ supported: true, enabled: false, error: 'Windows returned an empty AppBar rectangle' }));
      assert.deepEqual(await notice(page), { text: 'Dockを復元できません: Windows returned an empty AppBar rectangle', error: true });
      assert.deepEqual([(await button(page)).mode, (await button(page)).handle], ['none', false]);
      await host(page, () => window.__fakeHost.emit({ supported: true, enabled: false, error: null }));
      assert.deepEqual(await notice(page), { text: '', error: false });
      await page.done();
    });
  });

  describe('dock resize handle', () => {
    const docked = { dock: { supported: true, enabled: true, error: null } };
    const resizeCalls = async (page) => (await dockCalls(page)).filter((c) => c.startsWith('resize_dock'));
    // Grabbed 3 CSS pixels left of the page's right edge.
    const GRAB_X = VIEWPORT.width - 3;
    const scale = (page) => page.evaluate(() => devicePixelRatio);
    // The window's width in device pixels with the pointer at clientX.
    const width = async (page, clientX) => (clientX + 3) * await scale(page);
    // Drags the held pointer along the handle's row to x in 3 px steps, as a hand moves.
    const STEP = 3;
    async function dragTo(page, from, to) {
      for (let x = from - STEP; x > to; x -= STEP) await page.mouse.move(x, 300);
      await page.mouse.move(to, 300);
    }

    it('a drag sends one call at a time, coalesced, ending finished at the last width', async () => {
      const page = await open({ ...docked, hold: ['resize_dock'] });
      await page.mouse.move(GRAB_X, 300);
      await page.mouse.down();
      await dragTo(page, GRAB_X, 380);
      await page.mouse.up();
      await waitInPage(page, () => window.__fakeHost.held.length === 1);
      await host(page, () => window.__fakeHost.release('resize_dock'));
      await waitInPage(page, () => window.__fakeHost.held.length === 1);
      await host(page, () => window.__fakeHost.release('resize_dock'));
      await host(page, () => window.__fakeHost.release('resize_dock'));
      // The first step's width, then every later one folded into the last.
      assert.deepEqual(await resizeCalls(page), [`resize_dock ${await width(page, GRAB_X - STEP)} false`, `resize_dock ${await width(page, 380)} true`]);
      assert.equal(await host(page, () => window.__fakeHost.maxInFlight), 1);
      await page.done();
    });

    it('press and release without moving sends the current width once, as final', async () => {
      const page = await open(docked);
      await page.mouse.move(GRAB_X, 300);
      await page.mouse.down();
      await page.mouse.up();
      await waitInPage(page, () => window.__fakeHost.calls.some((c) => c.cmd === 'resize_dock'));
      assert.deepEqual(await resizeCalls(page), [`resize_dock ${VIEWPORT.width * await scale(page)} true`]);
      await page.done();
    });

    it('ignores a secondary button and any press while not docked', async () => {
      const page = await open(docked);
      await page.mouse.move(GRAB_X, 300);
      await page.mouse.down({ button: 'right' });
      await dragTo(page, GRAB_X, 380);
      await page.mouse.up({ button: 'right' });
      // Undocked, the handle is hidden; a press reaching it anyway does nothing.
      await host(page, () => window.__fakeHost.emit({ supported: true, enabled: false, error: null }));
      await host(page, () => {
        const handle = document.getElementById('dock-resize');
        handle.hidden = false;
        handle.dispatchEvent(new PointerEvent('pointerdown', { button: 0, pointerId: 1, clientX: 417, bubbles: true }));
        handle.dispatchEvent(new PointerEvent('pointerup', { button: 0, pointerId: 1, clientX: 380, bubbles: true }));
      });
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      assert.deepEqual(await resizeCalls(page), []);
      await page.done();
    });

    it('losing focus during a drag ends it with a final request', async () => {
      const page = await open(docked);
      await page.mouse.move(GRAB_X, 300);
      await page.mouse.down();
      await dragTo(page, GRAB_X, 400);
      await host(page, () => window.dispatchEvent(new Event('blur')));
      await waitInPage(page, () => window.__fakeHost.calls.some((c) => c.cmd === 'resize_dock' && c.args.finished));
      const ended = await resizeCalls(page);
      // The pointer moving on and its release send nothing more.
      await dragTo(page, 400, 380);
      await page.mouse.up();
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      assert.deepEqual(await resizeCalls(page), ended);
      assert.equal(ended.at(-1), `resize_dock ${await width(page, 400)} true`);
      assert.deepEqual(ended.slice(0, -1).filter((c) => !c.endsWith(' false')), []);
      await page.done();
    });

    it('closing during a drag sends the final width before the placement is saved', async () => {
      const page = await open(docked);
      await page.mouse.move(GRAB_X, 300);
      await page.mouse.down();
      await dragTo(page, GRAB_X, 400);
      await host(page, () => window.__fakeHost.closeRequest());
      await waitInPage(page, () => window.__fakeHost.destroyed);
      const order = await host(page, () => window.__fakeHost.calls.map((c) => c.cmd + (c.cmd === 'resize_dock' ? ` ${c.args.finished}` : ''))
        .filter((c) => c.startsWith('resize_dock') || c === 'save_window_state'));
      assert.deepEqual(order.slice(-2), ['resize_dock true', 'save_window_state']);
      assert.deepEqual([...new Set(order.slice(0, -2))], ['resize_dock false']);
      await page.done();
    });

    it('a failed call reports and drops the waiting request; the next run clears it', async () => {
      const page = await open({ ...docked, fail: { resize_dock: 'Resizing requires an active Dock and a positive physical width' } });
      await page.mouse.move(GRAB_X, 300);
      await page.mouse.down();
      await page.mouse.up();
      await waitInPage(page, () => document.getElementById('notice').textContent !== '');
      assert.deepEqual(await notice(page), { text: 'Dock幅を保存・変更できません: Resizing requires an active Dock and a positive physical width', error: true });
      await host(page, () => { delete window.__fakeHost.fail.resize_dock; });
      await page.mouse.down();
      await page.mouse.up();
      await waitInPage(page, () => document.getElementById('notice').textContent === '');
      await page.done();
    });
  });
});

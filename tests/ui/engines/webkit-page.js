// The part of Playwright's Page that the browser tests use, over one
// WebKitWebDriver session (MiniBrowser), so the same tests run on WebKitGTK.
// Input goes through WebDriver actions (real pointer and key events in the
// web view); everything else runs as script in the page. Selectors are plain
// CSS, with Playwright's `has`/`hasText` filters, nth() and first().
import { writeFile } from 'node:fs/promises';
import { KEY } from '../webkit/webdriver.js';

// Playwright key names as WebDriver key values.
const KEYS = {
  ...KEY,
  ArrowLeft: '\uE012', ArrowRight: '\uE014', Home: '\uE011', End: '\uE010', PageUp: '\uE00E', PageDown: '\uE00F',
  Insert: '\uE016', Meta: '\uE03D', Space: ' ',
  ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, String.fromCharCode(0xE031 + i)])),
};
const BUTTONS = { left: 0, middle: 1, right: 2 };

const keyValue = (name) => {
  const value = KEYS[name] ?? name;
  if ([...value].length !== 1) throw new Error(`unknown key "${name}"`);
  return value;
};

/**
 * Runs in the page: the elements a locator's chain of steps matches, from
 * `roots` on. A step is {css, hasText?, has?} or {nth}.
 */
function resolveChain(chain, roots = [document]) {
  const textOf = (el) => el.textContent.replace(/\s+/g, ' ').trim();
  let found = roots;
  for (const step of chain) {
    if ('nth' in step) {
      found = found.slice(step.nth).slice(0, 1);
      continue;
    }
    const next = [];
    for (const root of found) {
      for (const el of root.querySelectorAll(step.css)) if (!next.includes(el)) next.push(el);
    }
    found = next;
    if (step.hasText) {
      const { text, source, flags } = step.hasText;
      found = found.filter((el) => (source !== undefined ? new RegExp(source, flags).test(textOf(el))
        : textOf(el).toLowerCase().includes(text.replace(/\s+/g, ' ').trim().toLowerCase())));
    }
    if (step.has) found = found.filter((el) => resolveChain(step.has, [el]).length > 0);
  }
  return found;
}

/** Script source: `body` (a function of `el` and the caller's arguments) on the locator's single element. */
const onElement = (body) => `(chain, strict, ...rest) => {
  const found = (${resolveChain.toString()})(chain);
  if (found.length === 0) throw new Error('no element matches ' + JSON.stringify(chain));
  if (strict && found.length > 1) throw new Error('strict mode violation: ' + found.length + ' elements match ' + JSON.stringify(chain));
  return (${body})(found[0], ...rest);
}`;

function step(css, options = {}) {
  const s = { css };
  if (options.hasText !== undefined) {
    s.hasText = options.hasText instanceof RegExp
      ? { source: options.hasText.source, flags: options.hasText.flags }
      : { text: String(options.hasText) };
  }
  if (options.has) s.has = options.has.chain;
  return s;
}

class Locator {
  constructor(page, chain) {
    this.page = page;
    this.chain = chain;
  }

  locator(css, options) { return new Locator(this.page, [...this.chain, step(css, options)]); }
  nth(index) { return new Locator(this.page, [...this.chain, { nth: index }]); }
  first() { return this.nth(0); }
  last() { return this.nth(-1); }

  count() {
    return this.page.evaluate(`(chain) => (${resolveChain.toString()})(chain).length`, this.chain);
  }

  /** Waits, as Playwright's actions do, until the locator matches an element. */
  async #attached(timeout = 10000) {
    await this.page.waitForFunction(`(chain) => (${resolveChain.toString()})(chain).length > 0`, this.chain, { timeout });
  }

  async #run(body, ...rest) {
    await this.#attached();
    return this.page.session.run(onElement(body), this.chain, true, ...rest);
  }

  evaluate(fn, arg) { return this.#run(fn.toString(), ...(arg === undefined ? [] : [arg])); }
  textContent() { return this.#run('(el) => el.textContent'); }
  getAttribute(name) { return this.#run('(el, n) => el.getAttribute(n)', name); }
  focus() { return this.#run('(el) => el.focus()'); }
  isDisabled() { return this.#run('(el) => el.disabled === true'); }

  async isVisible() {
    return this.page.evaluate(`(chain) => {
      const el = (${resolveChain.toString()})(chain)[0];
      if (!el) return false;
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
    }`, this.chain);
  }

  async boundingBox() {
    return this.page.evaluate(`(chain) => {
      const el = (${resolveChain.toString()})(chain)[0];
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    }`, this.chain);
  }

  /**
   * The element's centre in the viewport, scrolled into view first when it
   * is not; waits, as Playwright's pointer actions do, until it has a box.
   */
  async #centre() {
    await this.page.waitForFunction(`(chain) => {
      const el = (${resolveChain.toString()})(chain)[0];
      const r = el?.getBoundingClientRect();
      return r !== undefined && r.width > 0 && r.height > 0;
    }`, this.chain, { timeout: 10000 });
    return this.#run(`(el) => {
      let r = el.getBoundingClientRect();
      if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) {
        el.scrollIntoView({ block: 'center', inline: 'nearest' });
        r = el.getBoundingClientRect();
      }
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }`);
  }

  async hover() {
    const { x, y } = await this.#centre();
    await this.page.mouse.move(x, y);
  }

  async click() {
    const { x, y } = await this.#centre();
    await this.page.mouse.click(x, y);
  }

  async dblclick() {
    const { x, y } = await this.#centre();
    await this.page.mouse.click(x, y, { clickCount: 2 });
  }
}

/**
 * A Playwright-shaped page over a WebDriver session (see webdriver.js
 * newSession). One object serves a whole test file: each open() of the
 * engine navigates the same window.
 */
export class WebKitPage {
  constructor(session) {
    this.session = session;
    this.viewport = null;
    const page = this;
    let at = { x: 0, y: 0 };
    const pointer = (actions) => session.pointer(actions);
    this.mouse = {
      /** Moves in `steps` equal steps from the last position, as Playwright does. */
      async move(x, y, { steps = 1 } = {}) {
        const from = at;
        const actions = [];
        for (let i = 1; i <= steps; i++) {
          actions.push({ type: 'pointerMove', origin: 'viewport', duration: 0,
            x: Math.round(from.x + ((x - from.x) * i) / steps), y: Math.round(from.y + ((y - from.y) * i) / steps) });
        }
        at = { x, y };
        await pointer(actions);
      },
      down: ({ button = 'left' } = {}) => pointer([{ type: 'pointerDown', button: BUTTONS[button] }]),
      up: ({ button = 'left' } = {}) => pointer([{ type: 'pointerUp', button: BUTTONS[button] }]),
      async click(x, y, { button = 'left', clickCount = 1 } = {}) {
        await page.mouse.move(x, y);
        const b = BUTTONS[button];
        await pointer(Array.from({ length: clickCount }, () => [{ type: 'pointerDown', button: b }, { type: 'pointerUp', button: b }]).flat());
      },
      /** Forgets the position, as a new page in Playwright starts at 0,0. */
      reset() { at = { x: 0, y: 0 }; },
    };
    this.keyboard = {
      /** "Shift+Tab", "Control+z", "a": the modifiers held around the last key. */
      press: (combo) => session.keys([combo.split('+').map(keyValue)]),
      /** Each character as its own key press. */
      type: (text) => session.keys([...text]),
    };
  }

  /** Runs `fn(arg)` in the page; `fn` may also be a function's source text. */
  evaluate(fn, arg) {
    return arg === undefined ? this.session.run(fn.toString()) : this.session.run(fn.toString(), arg);
  }

  async waitForFunction(fn, arg, { timeout = 30000 } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const value = await this.evaluate(fn, arg);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`waitForFunction: timed out after ${timeout} ms: ${fn.toString().slice(0, 200)}`);
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }

  $eval(selector, fn, arg) {
    return this.session.run(`(selector, ...rest) => {
      const el = document.querySelector(selector);
      if (!el) throw new Error('no element matches ' + selector);
      return (${fn.toString()})(el, ...rest);
    }`, selector, ...(arg === undefined ? [] : [arg]));
  }

  $$eval(selector, fn, arg) {
    return this.session.run(`(selector, ...rest) => (${fn.toString()})([...document.querySelectorAll(selector)], ...rest)`,
      selector, ...(arg === undefined ? [] : [arg]));
  }

  locator(css, options) { return new Locator(this, [step(css, options)]); }
  click(selector) { return this.locator(selector).click(); }
  focus(selector) { return this.locator(selector).focus(); }

  /**
   * The viewport as a PNG. WebKitGTK answers only after the page's next
   * paint, which an idle page never makes: a one-pixel spot in the corner,
   * nearly transparent (alpha 1/255), is repainted until the picture is taken.
   */
  async screenshot({ path } = {}) {
    await this.evaluate(() => {
      const spot = document.createElement('div');
      spot.id = '__screenshot-spot';
      spot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
      document.documentElement.append(spot);
      let odd = false;
      spot.dataset.timer = setInterval(() => {
        odd = !odd;
        spot.style.background = odd ? 'rgba(0,0,0,0.004)' : 'rgba(255,255,255,0.004)';
      }, 30);
    });
    let png;
    try {
      png = await this.session.screenshot();
    } finally {
      await this.evaluate(() => {
        const spot = document.getElementById('__screenshot-spot');
        clearInterval(Number(spot?.dataset.timer));
        spot?.remove();
      });
    }
    if (path) await writeFile(path, png);
    return png;
  }

  async reload() {
    await this.session.refresh();
  }

  /**
   * Opens a window of the page's own, without MiniBrowser's tool bar (which
   * keeps the browser window at least 447 px wide), at `url` and `viewport`,
   * and drives that window from now on. Its frame still keeps it at least
   * 334 px wide.
   */
  async openOwnWindow(url, { width, height }) {
    const opener = await this.session.window();
    await this.session.go(url);
    await this.evaluate(([u, features]) => { window.open(u, 'kelo-test', features); }, [url, `popup,width=${width},height=${height}`]);
    let handle;
    for (const deadline = Date.now() + 60000; handle === undefined; await new Promise((r) => setTimeout(r, 25))) {
      if (Date.now() > deadline) throw new Error('the test window did not open');
      handle = (await this.session.windows()).find((h) => h !== opener);
    }
    await this.session.switchTo(handle);
    await this.setViewportSize({ width, height });
  }

  /**
   * Sizes the window so that the page's viewport (innerWidth × innerHeight)
   * is the one asked for: the window's frame and MiniBrowser's tool bar are
   * measured, not assumed.
   */
  async setViewportSize({ width, height }) {
    const inner = () => this.evaluate(() => [innerWidth, innerHeight]);
    for (let attempt = 0; attempt < 3; attempt++) {
      const [w, h] = await inner();
      if (w === width && h === height) {
        this.viewport = { width, height };
        return;
      }
      const outer = await this.session.windowRect();
      await this.session.windowRect({ width: outer.width + width - w, height: outer.height + height - h });
      await this.waitForFunction(([ow, oh]) => innerWidth !== ow || innerHeight !== oh, [w, h], { timeout: 20000 }).catch(() => {});
    }
    const [w, h] = await inner();
    throw new Error(`the viewport is ${w}×${h}, not ${width}×${height}`);
  }

  /** Errors the page reported (window "error" and "unhandledrejection"), as text. */
  errors() {
    return this.evaluate(() => window.__pageErrors ?? []);
  }
}

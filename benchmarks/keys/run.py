#!/usr/bin/env python3
"""KELO's keys, drag, autosave, start-up and memory on WebKitGTK, in the real
program, beside a like-for-like floor measured in the same run.

The real `kelo` and the floor (kelo_bare_webview --rows: the same outline's
items as static lines of text and one text area that takes the keys, in a
window of KELO's size, with KELO's cache model and without GL compositing)
run one after the other on one Xvfb (1024x768) with openbox, each in a fresh
home holding the outline of benchmarks/outline-fixture.js. Everything is seen
from outside; nothing is added to either program:

- a key or a pointer move is sent with XTest by kelo_key_probe, which reports
  the time from sending it to the first screen sample (XDamage, then XShm)
  that differs from the picture before it (and to the last change before
  300 ms pass without one);
- the autosave: from a typed key to outline.json replaced on disk (inotify on
  its folder); the page waits DEBOUNCE_MS of quiet before it saves;
- start-up: from just before exec to the first screen sample of the settled
  picture of the window but its overlay scroll bar, which fades out on its
  own a few seconds later (kelo_frame_probe, as benchmarks/startup/run.py),
  with the peak over that run of the summed Pss of the program and every
  process below it; each run has a fresh cache folder.

The cursor does not blink (gtk-cursor-blink=false in the homes' GTK
settings), so the only pixels that change are the ones the input changed.
Between two presses the screen is left quiet and, in KELO, the save of the
change written. Medians of --presses presses; printed per size and program,
then a table of KELO against the floor and the targets.

  benchmarks/keys/run.py BUILD_DIR [--sizes 100,1000,5000,20000] [--presses 15] [--startup-runs 3]
                         [--kelo PATH] [--only keys|startup]

--kelo runs another kelo binary (e.g. one built with a larger outline size
limit) with BUILD_DIR's probes and floor.
"""
import argparse
import ctypes
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from process_tree import tree_pss_kib  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The page's autosave waits this long after the last change (page/assets/outline/autosave.js).
DEBOUNCE_MS = 800
# KELO's window size (src/app/app_config.cpp); the floor's window gets the same.
WINDOW_SIZE = "340x780"
# The overlay scroll bar's width, and more.
SCROLLBAR = 12
IN_CLOSE_WRITE, IN_MOVED_TO = 0x08, 0x80
libc = ctypes.CDLL(None, use_errno=True)
KEYS = ["type", "backspace", "tab", "shift+tab", "delete", "undo"]
ACTIONS = KEYS + ["drag"]


def median(values):
    return statistics.median(values) if values else float("nan")


def outline_text(count):
    """The outline of benchmarks/outline-fixture.js in its file form."""
    script = ("import { makeOutline } from './benchmarks/outline-fixture.js';"
              "import { serializeDocument } from './page/assets/outline/document.js';"
              f"process.stdout.write(serializeDocument(makeOutline({count})));")
    return subprocess.run(["node", "--input-type=module", "-e", script], cwd=ROOT, check=True,
                          capture_output=True, text=True).stdout


def start_desktop():
    holder = subprocess.Popen([os.path.join(ROOT, "scripts/desktop-hold.sh"), "openbox", "1024x768"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    env = {}
    for line in holder.stdout:
        line = line.strip()
        if line == "READY":
            return holder, env
        name, _, value = line.partition("=")
        env[name] = value
    raise RuntimeError("the desktop did not start")


class Home:
    """A fresh home with the outline, for one run of one program."""

    def __init__(self, base, text):
        self.root = tempfile.mkdtemp(prefix="kelo-keys-", dir=base)
        self.dirs = {name: os.path.join(self.root, sub) for name, sub in
                     [("XDG_DATA_HOME", "share"), ("XDG_STATE_HOME", "state"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")]}
        for path in self.dirs.values():
            os.makedirs(path, mode=0o700, exist_ok=True)
        # A blinking caret would change the screen on its own.
        os.makedirs(os.path.join(self.dirs["XDG_CONFIG_HOME"], "gtk-3.0"))
        with open(os.path.join(self.dirs["XDG_CONFIG_HOME"], "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-cursor-blink = false\n")
        # src/storage/storage_paths.cpp: XDG_DATA_HOME/app.talvik.kelo/outline.json
        self.data = os.path.join(self.dirs["XDG_DATA_HOME"], "app.talvik.kelo")
        os.makedirs(self.data)
        with open(os.path.join(self.data, "outline.json"), "w") as f:
            f.write(text)

    def env(self, desktop_env):
        env = {**os.environ, **desktop_env, **self.dirs, "HOME": self.root, "GDK_BACKEND": "x11", "LANG": "C.UTF-8"}
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def command_for(kind, options, home):
    if kind == "kelo":
        return [options.kelo]
    return [os.path.join(options.build, "benchmarks/kelo_bare_webview"), home.data, "--rows", "--document-viewer",
            "--no-compositing", "--size", WINDOW_SIZE]


def stop(app):
    try:
        os.killpg(app.pid, signal.SIGTERM)
        app.wait(timeout=20)
    except subprocess.TimeoutExpired:
        os.killpg(app.pid, signal.SIGKILL)
        app.wait()
    except ProcessLookupError:
        pass


class Probe:
    """kelo_key_probe: XTest input, and when the screen changed."""

    def __init__(self, build, env):
        self.process = subprocess.Popen([os.path.join(build, "benchmarks/kelo_key_probe")], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "ready"

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().split()
        if not answer or answer[0] == "error":
            raise RuntimeError(f"kelo_key_probe: {line}: {' '.join(answer)}")
        return answer

    def measured(self, line):
        """(sent epoch, first ms, last ms) of a measured input; first is None on a timeout."""
        answer = self.ask(line)
        if answer[0] == "timeout":
            return float(answer[1]), None, None
        return float(answer[1]), float(answer[2]), float(answer[3])

    def quiet(self, ms=250, most=60000):
        return float(self.ask(f"quiet {ms} {most}")[1])

    def close(self):
        self.process.stdin.close()
        self.process.wait()


class Saves:
    """outline.json being replaced in its folder."""

    def __init__(self, folder):
        self.fd = libc.inotify_init1(os.O_NONBLOCK)
        libc.inotify_add_watch(self.fd, folder.encode(), IN_CLOSE_WRITE | IN_MOVED_TO)

    def drain(self):
        while select.select([self.fd], [], [], 0)[0]:
            os.read(self.fd, 65536)

    def wait(self, seconds):
        """The epoch time outline.json was next replaced, or None."""
        end = time.time() + seconds
        while (left := end - time.time()) > 0:
            if not select.select([self.fd], [], [], left)[0]:
                break
            seen = time.time()
            buffer = os.read(self.fd, 65536)
            offset = 0
            while offset < len(buffer):
                _, mask, _, length = struct.unpack_from("iIII", buffer, offset)
                name = buffer[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
                offset += 16 + length
                if name == "outline.json":
                    return seen
        return None

    def close(self):
        os.close(self.fd)


def watch(probe, x, y, width, height):
    """The window's inside but for the right edge, where the overlay scroll bar fades out on its own."""
    probe.ask(f"region {x} {y} {width - SCROLLBAR} {height}")


class NoRows(Exception):
    """The program did not show the outline (KELO refuses an outline.json over its size limit)."""


def rows_shown(probe, x, y, width, height):
    """Whether the middle of the window shows text: the rows, not a notice alone."""
    probe.ask(f"region {x} {y + height // 4} {width} {height // 2}")
    shown = int(probe.ask("dark")[1]) >= 200
    watch(probe, x, y, width, height)
    return shown


def wait_for_rows(probe, x, y, width, height, seconds):
    """Until the rows are shown, then until the picture stays the same for a second."""
    end = time.time() + seconds
    while not rows_shown(probe, x, y, width, height):
        if time.time() > end:
            raise NoRows(f"no rows shown within {seconds} s")
        time.sleep(0.05)
    probe.quiet(1000, 120000)


def window_of(pid, name, env, seconds=120):
    end = time.time() + seconds
    by_name = ["--name", name] if name else []
    while time.time() < end:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), *by_name], env=env,
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    raise RuntimeError(f"no window {name} for process {pid}")


def geometry(window, env):
    out = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True, check=True).stdout
    read = lambda label: int(out.split(label + ":")[1].split()[0])
    return read("Absolute upper-left X"), read("Absolute upper-left Y"), read("Width"), read("Height")


# Where to press, in the window's client area: the first row's text and the
# bullet of the third row (a leaf). Both pages lay out from the top-left; these are their places
# at KELO's window size with the fixture's texts.
PLACES = {
    "kelo": {"first row": (119, 67), "bullet": (61, 127)},
    "bare": {"first row": (119, 41), "bullet": (57, 97)},
}


def key_session(kind, count, text, options, base, desktop_env):
    """Every key, the drag and the autosave, in one run of one program."""
    home = Home(base, text)
    env = home.env(desktop_env)
    saves = Saves(home.data) if kind == "kelo" else None
    probe = Probe(options.build, env)
    log = open(os.path.join(base, f"{kind}-{count}.log"), "a")
    app = subprocess.Popen(command_for(kind, options, home), env=env, stdout=log, stderr=log,
                           start_new_session=True)
    samples = {action: [] for action in ACTIONS}
    finals = {action: [] for action in ACTIONS}
    autosave = []
    try:
        window = window_of(app.pid, "^KELO$" if kind == "kelo" else None, env)
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=env, check=True)
        x, y, width, height = geometry(window, env)
        probe.ask("moveto 1015 760")
        wait_for_rows(probe, x, y, width, height, 30 + count / 200)
        if saves:
            # The page saves what it loaded once, DEBOUNCE_MS after the load.
            saves.wait(DEBOUNCE_MS / 1000 + 30)
            probe.quiet(300)
        place = PLACES[kind]

        def press(action, combo, changes=True):
            if saves:
                saves.drain()
            sent, first, last = probe.measured(f"key {combo} {options.timeout_ms} 300")
            if first is None:
                print(f"  {kind} {count}: {action} ({combo}) changed nothing within {options.timeout_ms} ms", flush=True)
            else:
                samples[action].append(first)
                finals[action].append(last)
            if saves and changes:
                written = saves.wait(DEBOUNCE_MS / 1000 + 30)
                if written is not None and action == "type":
                    autosave.append((written - sent) * 1000)
            probe.quiet(200)

        def tap(combo):
            probe.ask(f"tap {combo}")
            probe.quiet(200)

        def click(point):
            px, py = point
            probe.ask(f"moveto {x + px} {y + py}")
            probe.ask("down")
            probe.ask("up")
            probe.ask("moveto 1015 760")
            probe.quiet(300)

        if kind == "kelo":
            # The second item at depth 2: the fifth after the first row.
            click(place["first row"])
            for _ in range(5):
                tap("Down")
        # Out and back: in this outline only an item moved out can go back in
        # without passing the deepest level.
        for _ in range(options.presses):
            press("shift+tab", "shift+Tab")
            press("tab", "Tab")
        if kind == "kelo":
            tap("F2")
        for _ in range(options.presses):
            press("type", "a")
        for _ in range(options.presses):
            press("backspace", "BackSpace")
        if kind == "kelo":
            # A leaf: the first child of the item.
            tap("Escape")
            tap("Down")
        for _ in range(options.presses):
            press("delete", "Delete")
            press("undo", "ctrl+z")

        # A drag: press a bullet, move past the drag threshold, then measure
        # small steps with pauses between them; Escape and release end it
        # without a drop.
        bx, by = place["bullet"]
        probe.ask(f"moveto {x + bx} {y + by}")
        probe.quiet(200)
        probe.ask("down")
        for step in range(1, 4):
            probe.ask(f"moveto {x + bx + step} {y + by + 3 * step}")
            time.sleep(0.05)
        probe.quiet(300)
        for step in range(options.presses):
            # Down and back up within the first rows, never near the scrolling edge.
            dy = 12 + 3 * (step % 10 if step % 20 < 10 else 10 - step % 10)
            _, first, last = probe.measured(f"move {x + bx + 3} {y + by + dy} {options.timeout_ms} 300")
            if first is not None:
                samples["drag"].append(first)
                finals["drag"].append(last)
            time.sleep(0.1)
        probe.ask("tap Escape")
        probe.ask("up")
        probe.ask("moveto 1015 760")
        probe.quiet(300)
        pss = tree_pss_kib(app.pid)[0] / 1024
    finally:
        stop(app)
        log.close()
        probe.close()
        if saves:
            saves.close()
        home.remove()
    return samples, finals, autosave, pss


def placement(kind, options, base, desktop_env, text):
    """Where the window manager puts the program's window: an untimed start, which also fills the
    page cache with the program's files."""
    home = Home(base, text)
    env = home.env(desktop_env)
    app = subprocess.Popen(command_for(kind, options, home), env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        return geometry(window_of(app.pid, "^KELO$" if kind == "kelo" else None, env), env)
    finally:
        stop(app)
        home.remove()


def startup_run(kind, count, text, options, base, desktop_env, place):
    """Exec to the settled picture of the window but its scroll bar, and the peak Pss of the process tree meanwhile."""
    home = Home(base, text)
    env = home.env(desktop_env)
    seconds = 8 + count / 2000
    x, y, width, height = place
    probe = subprocess.Popen([os.path.join(options.build, "benchmarks/kelo_frame_probe"), str(seconds), str(x), str(y),
                              str(width - SCROLLBAR), str(height)], env=env, stdout=subprocess.PIPE, text=True)
    assert probe.stdout.readline().strip() == "ready"
    start = time.time()
    app = subprocess.Popen(command_for(kind, options, home), env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, start_new_session=True)
    peak = 0
    while probe.poll() is None:
        peak = max(peak, tree_pss_kib(app.pid)[0])
        time.sleep(0.05)
    settled = float(probe.stdout.read().split()[1]) - start
    try:
        if count > 0:
            looker = Probe(options.build, env)
            shown = rows_shown(looker, x, y, width, height)
            looker.close()
            if not shown:
                raise NoRows(f"no rows shown after {seconds:.0f} s")
    finally:
        stop(app)
        home.remove()
    return settled, peak / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--sizes", default="100,1000,5000,20000")
    parser.add_argument("--presses", type=int, default=15)
    parser.add_argument("--startup-runs", type=int, default=3)
    parser.add_argument("--timeout-ms", type=int, default=10000)
    parser.add_argument("--kelo", help="the kelo binary (default BUILD_DIR/src/app/kelo)")
    parser.add_argument("--only", choices=["keys", "startup"])
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    options.kelo = os.path.abspath(options.kelo or os.path.join(options.build, "src/app/kelo"))
    sizes = [int(n) for n in options.sizes.split(",")]
    kinds = ["bare", "kelo"]

    print(f"kelo: {options.kelo}\nload average at the start: {' '.join(f'{v:.2f}' for v in os.getloadavg())}",
          flush=True)
    base = tempfile.mkdtemp(prefix="kelo-keys-")
    holder, desktop_env = start_desktop()
    keys, startup, refused = {}, {}, set()
    try:
        texts = {0: outline_text(0)}
        for count in sizes:
            texts[count] = outline_text(count)
            print(f"{count} items: outline.json {len(texts[count].encode()) / 1e6:.2f} MB", flush=True)
        if options.only != "startup":
            for count in sizes:
                for kind in kinds:
                    try:
                        samples, finals, autosave, pss = key_session(kind, count, texts[count], options, base,
                                                                     desktop_env)
                    except NoRows as error:
                        print(f"{kind:5} {count:6} keys: {error}", flush=True)
                        refused.add((kind, count))
                        continue
                    keys[(kind, count)] = (samples, finals, autosave, pss)
                    shown = "  ".join(f"{a} {median(samples[a]):.1f}/{median(finals[a]):.1f} ({len(samples[a])})"
                                      for a in ACTIONS)
                    saved = f"  autosave {median(autosave):.0f} ms" if autosave else ""
                    print(f"{kind:5} {count:6} ms first/last change (n): {shown}{saved}  Pss after {pss:.0f} MiB",
                          flush=True)
        if options.only != "keys":
            places = {kind: placement(kind, options, base, desktop_env, texts[0]) for kind in kinds}
            for count in [0] + sizes:
                for kind in kinds:
                    if (kind, count) in refused:
                        continue
                    try:
                        runs = [startup_run(kind, count, texts[count], options, base, desktop_env, places[kind])
                                for _ in range(options.startup_runs)]
                    except NoRows as error:
                        print(f"{kind:5} {count:6} start-up: {error}", flush=True)
                        refused.add((kind, count))
                        continue
                    startup[(kind, count)] = (median(r[0] for r in runs), median(r[1] for r in runs))
                    print(f"{kind:5} {count:6} start-up " + "  ".join(f"{r[0]:.3f} s {r[1]:.0f} MiB" for r in runs),
                          flush=True)
    finally:
        holder.stdin.close()
        holder.wait()
        shutil.rmtree(base, ignore_errors=True)

    load = " ".join(f"{v:.2f}" for v in os.getloadavg())
    print(f"\nmedians; load average at the end: {load}")
    if keys:
        print(f"\n{'items':>6} {'action':10} {'KELO ms':>8} {'floor ms':>9} {'ratio':>6}   "
              f"(first changed pixels; KELO last change)")
        for count in sizes:
            kelo, bare = keys.get(("kelo", count)), keys.get(("bare", count))
            if not kelo:
                for action in ACTIONS if bare else []:
                    print(f"{count:6} {action:10} {'no rows':>8} {median(bare[0][action]):9.1f}")
                continue
            for action in ACTIONS:
                k, b = median(kelo[0][action]), median(bare[0][action]) if bare else float("nan")
                print(f"{count:6} {action:10} {k:8.1f} {b:9.1f} {k / b:6.2f}   ({median(kelo[1][action]):.1f})")
            beyond = median(kelo[2]) - DEBOUNCE_MS
            print(f"{count:6} {'autosave':10} {median(kelo[2]):8.0f} {'':9} {'':6}   ({beyond:.0f} ms beyond the "
                  f"{DEBOUNCE_MS} ms debounce)")
            b = bare[3] if bare else float("nan")
            print(f"{count:6} {'Pss after':10} {kelo[3]:8.0f} {b:9.0f} {kelo[3] / b:6.2f}   MiB")
    if startup:
        print(f"\n{'items':>6} {'start-up s':>10} {'floor s':>8} {'ratio':>6} {'peak Pss MiB':>13} {'floor':>6} {'ratio':>6}")
        for count in [0] + sizes:
            nan = (float("nan"), float("nan"))
            k, b = startup.get(("kelo", count), nan), startup.get(("bare", count), nan)
            print(f"{count:6} {k[0]:10.3f} {b[0]:8.3f} {k[0] / b[0]:6.2f} {k[1]:13.0f} {b[1]:6.0f} {k[1] / b[1]:6.2f}")
    targets(keys, startup, sizes)


def targets(keys, startup, sizes):
    big, small = max(sizes), min(sizes)
    lines = []
    verdict = lambda ok: "met" if ok else "NOT met"
    if keys and ("kelo", big) in keys and ("kelo", small) in keys:
        kelo_big, kelo_small = keys[("kelo", big)][0], keys[("kelo", small)][0]
        for action in KEYS:
            v, s = median(kelo_big[action]), median(kelo_small[action])
            lines.append(f"{big} items, {action}: {v:.1f} ms <= 16 ms {verdict(v <= 16)}; "
                         f"<= 2x its {small}-item {s:.1f} ms {verdict(v <= 2 * s)}")
        for action in ["tab", "shift+tab", "delete", "undo"]:
            v = median(kelo_big[action])
            lines.append(f"{big} items, {action} (structural): {v:.1f} ms <= 50 ms {verdict(v <= 50)}")
        v = median(keys[("kelo", big)][0]["drag"])
        lines.append(f"{big} items, a drag frame: {v:.1f} ms <= 16 ms {verdict(v <= 16)}")
    if startup:
        empty = startup[("kelo", 0)][0]
        for count in sizes:
            if ("kelo", count) not in startup or ("bare", count) not in startup:
                continue
            k, b = startup[("kelo", count)], startup[("bare", count)]
            lines.append(f"{count} items, start-up {k[0]:.2f} s is {k[0] - empty:.2f} s beyond the empty start "
                         f"({empty:.2f} s): <= 1.5 s {verdict(k[0] - empty <= 1.5)}; peak Pss {k[1]:.0f} MiB "
                         f"<= 2x the floor's {b[1]:.0f} MiB {verdict(k[1] <= 2 * b[1])}")
    if lines:
        print("\ntargets:\n  " + "\n  ".join(lines))


if __name__ == "__main__":
    sys.exit(main())

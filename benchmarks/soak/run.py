#!/usr/bin/env python3
"""KELO's memory through a long edit, in the real program on WebKitGTK.

The real `kelo` runs on Xvfb with openbox in a fresh home holding the outline
of benchmarks/outline-fixture.js (as benchmarks/keys/run.py). Keys go in with
xdotool, in cycles: select a leaf and type a word into it (even cycles) or
take it out again (odd ones), outdent and indent its parent, delete the leaf
and undo that, and move the selection down and up. Each cycle is three undo
steps, so the 100-step history is full after 34 cycles. A cycle ends when the
page has saved it (outline.json replaced, seen with inotify); the next starts
then, so the cycles go as fast as the program takes them.

Every --sample-seconds the Pss of the host (kelo) and of its web process
(WebKitWebProcess) is read from /proc/<pid>/smaps_rollup, with the web
process's anonymous memory (its own heap: Pss also moves when other programs
map or unmap the same libraries, as other WebKit processes on a shared
machine do). The figure is the growth after the history is full: the
least-squares slope of the web process's Pss and anonymous memory over the
samples taken from then on, per cycle and per minute.
The floor, in the same run, is the same program left idle for
--idle-minutes after the last cycle (its change per minute); the host's own
Pss over the cycles is printed beside it.

  benchmarks/soak/run.py BUILD_DIR [--sizes 5000,20000] [--minutes 8] [--idle-minutes 2]
                         [--sample-seconds 60] [--kelo PATH]

The full figure is --minutes 60; shorter runs find a cause.
"""
import argparse
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from process_tree import descendants  # noqa: E402

# The desktop, the homes, the outline and the window lookups of the keys benchmark.
_spec = importlib.util.spec_from_file_location("keys_run", os.path.join(os.path.dirname(HERE), "keys", "run.py"))
keys = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(keys)

# Three undo steps a cycle (a text edit, Shift+Tab, Tab, Delete, less the undo).
HISTORY_LIMIT = 100
STEPS_PER_CYCLE = 3
FULL_AFTER = -(-HISTORY_LIMIT // STEPS_PER_CYCLE)
WORD = " soak"


def rollup_kib(pid, field):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def sample(app_pid):
    """(host Pss, web process Pss, web process anonymous) in MiB; the web processes of the tree summed."""
    web = [pid for pid in descendants(app_pid) if comm(pid).startswith("WebKitWebProc")]
    return (rollup_kib(app_pid, "Pss") / 1024, sum(rollup_kib(pid, "Pss") for pid in web) / 1024,
            sum(rollup_kib(pid, "Anonymous") for pid in web) / 1024)


def slope(points):
    """Least-squares slope of (x, y) points; nan with fewer than two."""
    if len(points) < 2:
        return float("nan")
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else float("nan")


def xdo(env, *args):
    subprocess.run(["xdotool", *args], env=env, check=True)


def cycle_keys(i):
    """The keys of cycle `i`, from the selected parent (a second-level item with children)."""
    text = ["type", "--delay", "20", WORD] if i % 2 == 0 else ["key", "--delay", "20"] + ["BackSpace"] * len(WORD)
    return [
        ["key", "--delay", "20", "Down", "F2"],
        text,
        ["key", "--delay", "20", "Escape", "Up", "shift+Tab", "Tab", "Down", "Delete", "ctrl+z", "Up",
         "Down", "Down", "Up", "Up"],
    ]


def read_outline(data_folder):
    with open(os.path.join(data_folder, "outline.json")) as f:
        return json.load(f)


def find(nodes, item_id):
    for node in nodes:
        if node["id"] == item_id:
            return node
        found = find(node["children"], item_id)
        if found:
            return found
    return None


def count_items(nodes):
    return sum(1 + count_items(node["children"]) for node in nodes)


def soak(count, text, options, base, desktop_env):
    home = keys.Home(base, text)
    env = home.env(desktop_env)
    saves = keys.Saves(home.data)
    log = open(os.path.join(base, f"kelo-{count}.log"), "a")
    app = subprocess.Popen([options.kelo], env=env, stdout=log, stderr=log, start_new_session=True)
    samples = []  # (minutes, cycles, host MiB, web MiB, phase, web anonymous MiB)
    try:
        window = keys.window_of(app.pid, "^KELO$", env)
        xdo(env, "windowactivate", "--sync", window)
        x, y, _, _ = keys.geometry(window, env)
        # The page saves what it loaded once, 800 ms after the load.
        if saves.wait(60 + count / 500) is None:
            raise RuntimeError("the page did not save the loaded outline")
        saves.drain()
        fx, fy = keys.PLACES["kelo"]["first row"]
        xdo(env, "mousemove", str(x + fx), str(y + fy), "click", "1")
        xdo(env, "mousemove", "1015", "760")
        # The second item at depth 2 (it has children, so Shift+Tab and Tab take it out and back).
        xdo(env, "key", "--delay", "50", "Down", "Down", "Down", "Down", "Down")
        # Its first child is the leaf the cycles type into, delete and bring back.
        leaf = read_outline(home.data)["nodes"][0]["children"][1]["children"][0]
        start = time.time()
        next_sample = start
        cycles = 0
        while True:
            now = time.time()
            if now >= next_sample:
                host, web, anonymous = sample(app.pid)
                samples.append(((now - start) / 60, cycles, host, web, "edit", anonymous))
                print(f"  {count} items  {(now - start) / 60:5.1f} min  {cycles:5d} cycles  host {host:6.1f} MiB"
                      f"  web {web:6.1f} MiB (anonymous {anonymous:6.1f})", flush=True)
                next_sample += options.sample_seconds
                if now - start >= options.minutes * 60:
                    break
            saves.drain()
            for command in cycle_keys(cycles):
                xdo(env, *command)
            if saves.wait(60) is None:
                raise RuntimeError(f"cycle {cycles}: no save within 60 s")
            cycles += 1
            if cycles % 50 == 0:
                # The keys landed where they should: the leaf holds its text and the word
                # as the cycle left it, and the deleted leaf came back.
                while True:
                    document = read_outline(home.data)
                    got = (find(document["nodes"], leaf["id"]) or {}).get("text")
                    if got == leaf["text"] + (WORD if cycles % 2 == 1 else "") and count_items(document["nodes"]) == count:
                        break
                    if saves.wait(5) is None:
                        raise RuntimeError(f"after cycle {cycles} the outline is not as the keys leave it: {got!r}")
        edit_end = time.time()
        idle_start = samples[-1]
        while True:
            time.sleep(max(0.0, next_sample - time.time()))
            now = time.time()
            host, web, anonymous = sample(app.pid)
            samples.append(((now - start) / 60, cycles, host, web, "idle", anonymous))
            print(f"  {count} items  {(now - start) / 60:5.1f} min  idle           host {host:6.1f} MiB"
                  f"  web {web:6.1f} MiB (anonymous {anonymous:6.1f})", flush=True)
            next_sample += options.sample_seconds
            if now - edit_end >= options.idle_minutes * 60:
                break
    finally:
        keys.stop(app)
        log.close()
        saves.close()
        home.remove()
    full = [s for s in samples if s[4] == "edit" and s[1] >= FULL_AFTER]
    idle = [s for s in samples if s[4] == "idle"]
    minutes = samples[-1 - len(idle)][0] if idle else samples[-1][0]
    return {
        "cycles": cycles,
        "minutes": minutes,
        "web first": samples[0][3],
        "web end": idle_start[3],
        "web idle end": idle[-1][3] if idle else float("nan"),
        "host first": samples[0][2],
        "host end": idle_start[2],
        "per cycle": slope([(s[1], s[3]) for s in full]) * 1024,
        "per minute": slope([(s[0], s[3]) for s in full]),
        "host per minute": slope([(s[0], s[2]) for s in full]),
        "idle per minute": slope([(s[0], s[3]) for s in [idle_start] + idle]),
        "anon first": samples[0][5],
        "anon end": idle_start[5],
        "anon idle end": idle[-1][5] if idle else float("nan"),
        "anon per cycle": slope([(s[1], s[5]) for s in full]) * 1024,
        "anon per minute": slope([(s[0], s[5]) for s in full]),
        "anon idle per minute": slope([(s[0], s[5]) for s in [idle_start] + idle]),
        "samples after full": len(full),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--sizes", default="5000,20000")
    parser.add_argument("--minutes", type=float, default=8)
    parser.add_argument("--idle-minutes", type=float, default=2)
    parser.add_argument("--sample-seconds", type=float, default=60)
    parser.add_argument("--kelo", help="the kelo binary (default BUILD_DIR/src/app/kelo)")
    options = parser.parse_args()
    options.kelo = os.path.abspath(options.kelo or os.path.join(options.build, "src/app/kelo"))
    sizes = [int(n) for n in options.sizes.split(",")]
    print(f"kelo: {options.kelo}\nload average at the start: {' '.join(f'{v:.2f}' for v in os.getloadavg())}",
          flush=True)
    base = tempfile.mkdtemp(prefix="kelo-soak-")
    holder, desktop_env = keys.start_desktop()
    results = {}
    try:
        for count in sizes:
            results[count] = soak(count, keys.outline_text(count), options, base, desktop_env)
    finally:
        holder.stdin.close()
        holder.wait()
        shutil.rmtree(base, ignore_errors=True)
    print(f"\nload average at the end: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    print(f"web process Pss after the undo history is full (cycle {FULL_AFTER} on), least-squares slope;"
          " floor: the same program idle afterwards")
    print(f"{'items':>6} {'memory':>10} {'cycles':>6} {'min':>5} {'MiB first/last':>15} {'KiB/cycle':>9} {'MiB/min':>8}"
          f" {'idle MiB/min':>12} {'idle end MiB':>12}")
    for count, r in results.items():
        for label, key in [("web Pss", ""), ("web anon", "anon ")]:
            first = r["web first"] if not key else r["anon first"]
            end = r["web end"] if not key else r["anon end"]
            idle_end = r["web idle end"] if not key else r["anon idle end"]
            print(f"{count:6} {label:>10} {r['cycles']:6} {r['minutes']:5.1f} {first:6.0f} / {end:-6.0f}"
                  f" {r[key + 'per cycle']:9.0f} {r[key + 'per minute']:8.2f} {r[key + 'idle per minute']:12.2f}"
                  f" {idle_end:12.0f}")
        print(f"{count:6} {'host Pss':>10} {r['cycles']:6} {r['minutes']:5.1f} {r['host first']:6.0f} / {r['host end']:-6.0f}"
              f" {'':9} {r['host per minute']:8.2f}")


if __name__ == "__main__":
    sys.exit(main())

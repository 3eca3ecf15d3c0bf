#!/usr/bin/env python3
"""KELO's start-up and memory beside a bare WebKitGTK window (the floor).

Both programs run alternately under one Xvfb, each in a fresh home with the
same one-item outline.json, and are observed only from outside:

- first bridge call: inotify on the data folder reports outline.json being
  opened, which KELO does first in `load_outline` and the bare program in its
  one message handler;
- first render: kelo_frame_probe samples the screen and reports the first
  sample showing the settled picture (the outline's row drawn);
- memory: the peak, over the run, of the summed Pss (smaps_rollup) of the
  program and every process below it (WebKit's web and network processes).

Times are from just before exec. Prints one line per run and the medians.

  benchmarks/startup/run.py BUILD_DIR [--runs N] [--cache fresh|warm] [--only kelo|bare|bare-dv|bare-nogl]
                            [--setenv NAME=VALUE]

--cache fresh gives every run an empty XDG_CACHE_HOME (as the end-to-end tests
do); warm keeps one per program, filled by an untimed first run. bare-dv is the
bare window with the DOCUMENT_VIEWER cache model, bare-nogl the bare window
without GL compositing; KELO uses both.
"""
import argparse
import ctypes
import json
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

IN_OPEN = 0x20
libc = ctypes.CDLL(None, use_errno=True)
OUTLINE = {
    "schemaVersion": 1,
    "documentId": "0b6f1d1c-5b43-4a53-9a55-2f0b2f5b9a10",
    "revision": 1,
    "updatedAt": "2026-12-15T10:00:00.000Z",
    "nodes": [{"id": "4f1c2a9e-1d4b-4f36-9a3e-7b0c6f2d8e51", "text": "Start-up probe row", "children": []}],
}


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-br", "-nolisten", "tcp"],
                            pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not announce a display")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def make_home(base, cache_dir):
    root = tempfile.mkdtemp(prefix="kelo-startup-", dir=base)
    dirs = {name: os.path.join(root, sub) for name, sub in
            [("XDG_DATA_HOME", "share"), ("XDG_STATE_HOME", "state"), ("XDG_CONFIG_HOME", "config"),
             ("XDG_RUNTIME_DIR", "run")]}
    dirs["XDG_CACHE_HOME"] = cache_dir or os.path.join(root, "cache")
    for path in dirs.values():
        os.makedirs(path, mode=0o700, exist_ok=True)
    data = os.path.join(dirs["XDG_DATA_HOME"], "app.talvik.kelo")
    os.makedirs(data)
    with open(os.path.join(data, "outline.json"), "w") as f:
        json.dump(OUTLINE, f, indent=2)
    return root, dirs, data


def one_run(kind, build, display, base, cache_dir, seconds, extra_env):
    root, dirs, data = make_home(base, cache_dir)
    env = {**os.environ, **dirs, "HOME": root, "DISPLAY": display, **extra_env}
    env.pop("WAYLAND_DISPLAY", None)
    if kind == "kelo":
        command = [os.path.join(build, "src/app/kelo")]
    else:
        command = [os.path.join(build, "benchmarks/kelo_bare_webview"), data]
        if kind == "bare-dv":
            command.append("--document-viewer")
        if kind == "bare-nogl":
            command.append("--no-compositing")

    notify = libc.inotify_init1(os.O_NONBLOCK)
    libc.inotify_add_watch(notify, data.encode(), IN_OPEN)
    probe = subprocess.Popen([os.path.join(build, "benchmarks/kelo_frame_probe"), str(seconds)], env=env,
                             stdout=subprocess.PIPE, text=True)
    assert probe.stdout.readline().strip() == "ready"

    start = time.time()
    app = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    first_call, peak, peak_names = None, 0, []
    while probe.poll() is None:
        ready, _, _ = select.select([notify], [], [], 0.05)
        if ready and first_call is None:
            seen = time.time()
            buffer = os.read(notify, 4096)
            offset = 0
            while offset < len(buffer):
                _, mask, _, length = struct.unpack_from("iIII", buffer, offset)
                name = buffer[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
                if mask & IN_OPEN and name == "outline.json" and first_call is None:
                    first_call = seen - start
                offset += 16 + length
        pss, names = tree_pss_kib(app.pid)
        if pss > peak:
            peak, peak_names = pss, names
    settled = float(probe.stdout.read().split()[1]) - start
    os.killpg(app.pid, signal.SIGTERM)
    try:
        app.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(app.pid, signal.SIGKILL)
        app.wait()
    os.close(notify)
    shutil.rmtree(root, ignore_errors=True)
    return first_call, settled, peak / 1024, peak_names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cache", choices=["fresh", "warm"], default="warm")
    parser.add_argument("--only", action="append", choices=["kelo", "bare", "bare-dv", "bare-nogl"])
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--setenv", action="append", default=[], metavar="NAME=VALUE",
                        help="set for both programs, e.g. WEBKIT_DISABLE_COMPOSITING_MODE=1")
    options = parser.parse_args()
    kinds = options.only or ["kelo", "bare"]
    extra_env = dict(item.split("=", 1) for item in options.setenv)

    base = tempfile.mkdtemp(prefix="kelo-startup-")
    xvfb, display = start_xvfb()
    results = {kind: [] for kind in kinds}
    try:
        # "warm": one cache folder per program, filled by an untimed first run.
        caches = {}
        for kind in kinds:
            caches[kind] = None
            if options.cache == "warm":
                caches[kind] = os.path.join(base, f"cache-{kind}")
                os.makedirs(caches[kind])
                one_run(kind, options.build, display, base, caches[kind], options.seconds, extra_env)
        for run in range(options.runs):
            for kind in kinds:
                call, render, pss, names = one_run(kind, options.build, display, base, caches[kind], options.seconds, extra_env)
                results[kind].append((call, render, pss))
                shown = f"{call:.3f} s" if call is not None else "none"
                print(f"run {run + 1} {kind:8} first call {shown}  render {render:.3f} s  peak PSS {pss:.1f} MiB"
                      f"  ({', '.join(names)})", flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(base, ignore_errors=True)

    print(f"\nmedians of {options.runs} runs, cache {options.cache}, load average {os.getloadavg()[0]:.2f}:")
    medians = {}
    for kind, rows in results.items():
        calls = [r[0] for r in rows if r[0] is not None]
        medians[kind] = (statistics.median(calls) if calls else float("nan"),
                         statistics.median(r[1] for r in rows), statistics.median(r[2] for r in rows))
        print(f"  {kind:8} first call {medians[kind][0]:.3f} s  render {medians[kind][1]:.3f} s  "
              f"peak PSS {medians[kind][2]:.1f} MiB")
    if "kelo" in medians and "bare" in medians:
        k, b = medians["kelo"], medians["bare"]
        print(f"  kelo / bare: first call {k[0] / b[0]:.2f}x  render {k[1] / b[1]:.2f}x  PSS {k[2] / b[2]:.2f}x")


if __name__ == "__main__":
    sys.exit(main())

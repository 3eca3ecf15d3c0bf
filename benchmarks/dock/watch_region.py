#!/usr/bin/python3
"""Clicks a screen point and watches a screen region until it shows what was
asked for, sampling the screen as fast as it can (about every 5–40 ms).

    watch_region.py CLICK_X CLICK_Y X Y W H (drawn|changed) [--timeout S]

drawn:   until the region is drawn light (KELO's light page, not black or
         a missing window), which docking must reach;
changed: until the region differs from how it looked before the click.

Prints "first=<s> blank=<s>": seconds from the click to the first sample
that shows it, and the longest stretch in between in which the region was
dark (black or nothing drawn)."""
import subprocess, sys, time

import gi
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk  # noqa: E402


def sample(root, x, y, w, h):
    """(mean brightness 0..1, dark fraction, a coarse picture) of the region."""
    pb = Gdk.pixbuf_get_from_window(root, x, y, w, h)
    if pb is None:
        return 0.0, 1.0, b''
    data, rs, n = pb.get_pixels(), pb.get_rowstride(), pb.get_n_channels()
    points = [(yy * rs + xx * n) for yy in range(0, h, 16) for xx in range(0, w, 8)]
    total = sum(data[o] + data[o + 1] + data[o + 2] for o in points)
    dark = sum(1 for o in points if max(data[o], data[o + 1], data[o + 2]) < 40)
    return total / (765 * len(points)), dark / len(points), bytes(data[o] for o in points)


def main():
    cx, cy, x, y, w, h = map(int, sys.argv[1:7])
    want = sys.argv[7]
    timeout = float(sys.argv[sys.argv.index('--timeout') + 1]) if '--timeout' in sys.argv else 10.0
    root = Gdk.get_default_root_window()
    # The pointer rests on the control first: its hover look is not the answer.
    subprocess.run(['xdotool', 'mousemove', str(cx), str(cy)], check=True)
    time.sleep(0.5)
    _, _, before = sample(root, x, y, w, h)
    subprocess.run(['xdotool', 'click', '1'], check=True)
    start = time.monotonic()
    blank, dark_since = 0.0, None
    while True:
        now = time.monotonic() - start
        mean, dark, picture = sample(root, x, y, w, h)
        if dark > 0.5:
            dark_since = now if dark_since is None else dark_since
            blank = max(blank, now - dark_since)
        else:
            dark_since = None
        if (want == 'drawn' and mean > 0.6 and dark < 0.05) or (want == 'changed' and picture != before):
            print(f"first={now:.3f} blank={blank:.3f}")
            return 0
        if now > timeout:
            print(f"first=none blank={blank:.3f}")
            return 1


sys.exit(main())

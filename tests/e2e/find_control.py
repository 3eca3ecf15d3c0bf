#!/usr/bin/python3
"""Finds a control of a running program the way a screen reader does, through
the accessibility bus, and prints the screen point at its centre ("x y").

    find_control.py APP ROLE [NAME_PREFIX] [--enabled] [--wait SECONDS] [--text PREFIX]

APP is the program's accessible name (for KELO "kelo"), ROLE an AT-SPI role
name ("push button", "tree item"), NAME_PREFIX the start of the control's
accessible name. With --enabled only a control that takes input counts. Waits
up to SECONDS (default 20) for such a control to appear, with a size, and
exits 1 if none did. With --text only a control whose text (what a screen
reader reads out of it, as for a status line) starts with PREFIX counts, and
that text is printed instead of the point.

GTK 3 reports a control's place in logical pixels: under GDK_SCALE (which
the program under test shares with this script) the point is scaled back to
the screen's own pixels, where pointer events land.

The end-to-end tests click what this finds, so they follow the page's layout
instead of repeating its CSS, and a control that loses its accessible name or
role fails them as it would fail a person who needs one.
"""
import argparse
import os
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402


def text_of(node):
    if 'Text' not in node.get_interfaces():
        return ''
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def matches(node, role, prefix, enabled, text=None):
    if node.get_role_name() != role or not (node.get_name() or '').startswith(prefix):
        return False
    if text is not None and not text_of(node).startswith(text):
        return False
    return not enabled or node.get_state_set().contains(Atspi.StateType.ENABLED)


def find(node, role, prefix, enabled, text=None):
    """Depth first, in the order a screen reader reads: the first match."""
    try:
        if matches(node, role, prefix, enabled, text):
            return node
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            found = child and find(child, role, prefix, enabled, text)
            if found:
                return found
    except GLib.Error:
        # The page changed under the walk (a row went away): try again later.
        return None
    return None


def apps_named(app_name):
    """The programs on the bus called `app_name`, their trees read afresh."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_name() == app_name:
            # This process runs no main loop, so the library's cache never
            # hears of changes.
            app.clear_cache()
            yield app


def locate(app_name, role, prefix, enabled, text=None):
    for app in apps_named(app_name):
        node = find(app, role, prefix, enabled, text)
        if node is None:
            continue
        if text is not None:
            return (text_of(node),)
        box = node.get_extents(Atspi.CoordType.SCREEN)
        if box.width > 0 and box.height > 0:
            scale = int(os.environ.get('GDK_SCALE') or 1)
            return (box.x * 2 + box.width) * scale // 2, (box.y * 2 + box.height) * scale // 2
    return None


def outline_of(app_name, depth=9):
    """What the program shows to assistive technology, for a failure message."""
    lines = []

    def walk(node, level):
        try:
            lines.append(f'{"  " * level}{node.get_role_name()} {node.get_name()!r:.50}')
            if level < depth:
                for index in range(node.get_child_count()):
                    child = node.get_child_at_index(index)
                    if child:
                        walk(child, level + 1)
        except GLib.Error as error:
            lines.append(f'{"  " * level}({error.message})')

    for app in apps_named(app_name):
        walk(app, 0)
    return '\n'.join(lines) or f'no program named {app_name} on the accessibility bus'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('app')
    parser.add_argument('role')
    parser.add_argument('prefix', nargs='?', default='')
    parser.add_argument('--enabled', action='store_true')
    parser.add_argument('--wait', type=float, default=20)
    parser.add_argument('--text')
    args = parser.parse_args()
    end = time.monotonic() + args.wait
    while True:
        point = locate(args.app, args.role, args.prefix, args.enabled, args.text)
        if point:
            print(*point)
            return 0
        if time.monotonic() >= end:
            holding = f' holding "{args.text}…"' if args.text is not None else ''
            print(f'no {"enabled " if args.enabled else ""}{args.role} named "{args.prefix}…"{holding} in {args.app}',
                  file=sys.stderr)
            print(outline_of(args.app), file=sys.stderr)
            return 1
        time.sleep(0.2)


if __name__ == '__main__':
    sys.exit(main())

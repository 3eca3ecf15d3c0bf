#!/usr/bin/python3
"""Rewrites a file in place as an editor does (truncate, then write), then
returns once the file has been opened COUNT more times by anyone: a reader
that opens it right after the write shows when it was read. With --key, that
key is pressed (through XTest, on $DISPLAY) the moment the COUNT-th open is
seen, while the reader may still be reading: starting a program to press it
would come too late.

    write_in_place.py FILE CONTENT_FILE COUNT [--key KEYSYM] [--timeout SECONDS]

Exits 0 after the COUNT-th open, 1 when the time ran out first.
"""
import argparse
import ctypes
import os
import select
import struct
import sys
import time

IN_OPEN = 0x00000020
IN_CLOSE_WRITE = 0x00000008
EVENT = struct.Struct("iIII")


def key_presser(keysym_name):
    """A function that presses and releases the key, with the display opened beforehand."""
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(keysym_name.encode()))
    if keycode == 0:
        sys.exit(f"no key for {keysym_name}")

    def press():
        xtst.XTestFakeKeyEvent(display, keycode, 1, 0)
        xtst.XTestFakeKeyEvent(display, keycode, 0, 0)
        x11.XFlush(display)

    return press


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("content")
    parser.add_argument("count", type=int)
    parser.add_argument("--key")
    parser.add_argument("--timeout", type=float, default=30.0)
    args = parser.parse_args()
    press = key_presser(args.key) if args.key else None

    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_NONBLOCK)
    if fd < 0:
        sys.exit(f"inotify_init1: {os.strerror(ctypes.get_errno())}")
    folder, name = os.path.split(os.path.abspath(args.file))
    if libc.inotify_add_watch(fd, folder.encode(), IN_OPEN | IN_CLOSE_WRITE) < 0:
        sys.exit(f"inotify_add_watch: {os.strerror(ctypes.get_errno())}")

    with open(args.content, "rb") as source:
        content = source.read()
    # The same file, truncated and written: its name never leaves the folder.
    with open(args.file, "r+b") as target:
        target.truncate(0)
        target.write(content)

    written = False
    opens = 0
    deadline = time.monotonic() + args.timeout
    while opens < args.count:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            print(f"{name} was opened {opens} of {args.count} times", file=sys.stderr)
            sys.exit(1)
        data = os.read(fd, 65536)
        offset = 0
        while offset < len(data):
            _, mask, _, length = EVENT.unpack_from(data, offset)
            event_name = data[offset + EVENT.size:offset + EVENT.size + length].rstrip(b"\0").decode()
            offset += EVENT.size + length
            if event_name != name:
                continue
            # Opens before our own write ended are not the readers we wait for.
            if mask & IN_CLOSE_WRITE:
                written = True
            elif mask & IN_OPEN and written:
                opens += 1
                if opens == args.count:
                    break
    if press:
        press()
    sys.exit(0)


if __name__ == "__main__":
    main()

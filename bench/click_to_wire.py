#!/usr/bin/env python3
"""Clicks a control of the real dialog and times how long its transfer takes to reach the
simulated box: from the click (sent through libxdo, xdotool's library, from this process) to
the moment the box's shared file is replaced (renamed into place; a transfer that changes the
box does that, nothing else does). Prints one figure in
milliseconds a line.

Usage: click_to_wire.py FOLDER WINDOW "X Y WIDTH HEIGHT" CLICKS
FOLDER is the runtime folder's qorvane/ (where sim-box-*.json lives), WINDOW the dialog's X
window id, the rectangle the control's (as --report-state gives it). The pointer is moved onto
the control before the first click, so a click is a button press and release alone. The clicks are
0.3 to 0.6 s apart, at random, so they fall anywhere in the poll thread's cycle.
"""

import ctypes
import os
import random
import select
import struct
import sys
import time

IN_MOVED_TO = 0x00000080
EVENT_HEADER = struct.Struct("iIII")


class FolderWatch:
    """The names of the files moved into a folder, through inotify."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self.libc.inotify_add_watch(self.fd, folder.encode(), IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch " + folder)

    def names(self, timeout):
        """The names of the next batch of events, or [] when none came within timeout."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return []
        data = os.read(self.fd, 65536)
        names = []
        at = 0
        while at < len(data):
            _, _, _, length = EVENT_HEADER.unpack_from(data, at)
            at += EVENT_HEADER.size
            names.append(data[at:at + length].rstrip(b"\0").decode())
            at += length
        return names

    def drain(self):
        while self.names(0):
            pass


class Pointer:
    """Moves and clicks the pointer through libxdo."""

    def __init__(self):
        self.xdo_lib = ctypes.CDLL("libxdo.so.3")
        self.xdo_lib.xdo_new.restype = ctypes.c_void_p
        self.xdo_lib.xdo_new.argtypes = [ctypes.c_char_p]
        self.xdo_lib.xdo_move_mouse_relative_to_window.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
        self.xdo_lib.xdo_click_window.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.xdo = self.xdo_lib.xdo_new(None)
        if not self.xdo:
            sys.exit("click_to_wire.py: no X display for libxdo")

    def move(self, window, x, y):
        if self.xdo_lib.xdo_move_mouse_relative_to_window(self.xdo, window, x, y) != 0:
            sys.exit("click_to_wire.py: could not move the pointer")

    def click(self):
        if self.xdo_lib.xdo_click_window(self.xdo, 0, 1) != 0:  # 0: wherever the pointer is
            sys.exit("click_to_wire.py: could not click")


def main():
    folder, window, rect, clicks = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    x, y, width, height = (int(v) for v in rect.split())
    watch = FolderWatch(folder)
    pointer = Pointer()
    pointer.move(int(window), x + width // 2, y + height // 2)
    time.sleep(0.5)
    watch.drain()
    for _ in range(clicks):
        start = time.monotonic()
        pointer.click()
        end = None
        while end is None:
            names = watch.names(2.0)
            if not names:
                sys.exit("click_to_wire.py: the click did not reach the box within 2 s")
            if any(n.startswith("sim-box-") and n.endswith(".json") for n in names):
                end = time.monotonic()
        print(f"{(end - start) * 1000:.2f}", flush=True)
        time.sleep(random.uniform(0.3, 0.6))
        watch.drain()


if __name__ == "__main__":
    main()

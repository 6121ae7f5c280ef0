#!/usr/bin/python3
"""Gives python-dbusmock's logind an Inhibit that fails as a logind does whose polkit is stopped
or refuses: the first REFUSED calls are refused, the next LATE calls are answered only after
SECONDS; every call after those gets a lock as the template gives it (listed by ListInhibitors,
gone once its descriptor is closed).

    inhibit_faults.py BUS_ADDRESS REFUSED LATE SECONDS"""

import sys

import dbus

CODE = """
import os
import time
from gi.repository import GLib
from dbusmock import mockobject as kw_mock
self.kw_calls = getattr(self, "kw_calls", 0) + 1
if self.kw_calls <= %(refused)d:
    raise dbus.exceptions.DBusException(
        "Interactive authentication required.",
        name="org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
if self.kw_calls <= %(refused)d + %(late)d:
    time.sleep(%(seconds)f)
if not hasattr(kw_mock, "inhibitors"):
    kw_mock.inhibitors = []
fd_r, fd_w = os.pipe()
inhibitor = (args[0], args[1], args[2], args[3], 1000, 123456)
kw_mock.inhibitors.append(inhibitor)
def dropped(fd, cond, inhibitor=inhibitor, kw_mock=kw_mock, os=os):
    os.close(fd)
    kw_mock.inhibitors.remove(inhibitor)
    return False
GLib.unix_fd_add_full(GLib.PRIORITY_HIGH, fd_r, GLib.IO_HUP, dropped)
GLib.idle_add(os.close, fd_w)
ret = fd_w
"""


def main():
    address, refused, late, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), \
        float(sys.argv[4])
    bus = dbus.bus.BusConnection(address)
    logind = bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
    logind.AddMethod("org.freedesktop.login1.Manager", "Inhibit", "ssss", "h",
                     CODE % {"refused": refused, "late": late, "seconds": seconds},
                     dbus_interface="org.freedesktop.DBus.Mock")
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A StatusNotifierWatcher with a host, as a desktop's panel runs one, on the session bus named
by DBUS_SESSION_BUS_ADDRESS. Prints "item SERVICE" for every item that registers, and "ready"
once it owns its name.

With --unlisted the introspection names the methods and the signal but not the properties:
a watcher that answers for them all the same, which Qt does not take for a tray.

With --menu it also keeps each item's menu as a panel does: the layout from GetLayout, then every
ItemsPropertiesUpdated applied to it one by one (the updated properties set, the removed ones
dropped) and a LayoutUpdated answered by a new GetLayout. After each change it prints
"menu SENDER PATH JSON", JSON being [id, label, ticked] for each entry of the top level, ticked as
a panel draws it: toggle-type "checkmark" with toggle-state 1."""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.kde.StatusNotifierWatcher"
INTROSPECTION = f"""<node>
 <interface name="{NAME}">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
 </interface>
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/>
   <arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{{sv}}" direction="out"/></method>
 </interface>
</node>"""


MENU = "com.canonical.dbusmenu"


class MenuModel:
    """One item's menu as a panel holds it."""

    def __init__(self, bus, sender, path):
        self.bus, self.sender, self.path = bus, sender, path
        self.props = {}  # id -> properties
        self.children = []  # ids of the top level, in order
        self.proxy = bus.get_object(sender, path, introspect=False)
        bus.add_signal_receiver(self.updated, "ItemsPropertiesUpdated", MENU, sender, path)
        bus.add_signal_receiver(self.relaid, "LayoutUpdated", MENU, sender, path)
        self.load()

    def load(self):
        _, layout = self.proxy.GetLayout(0, -1, dbus.Array([], signature="s"),
                                         dbus_interface=MENU)
        self.props, self.children = {}, []

        def walk(node, top):
            ident, props, kids = int(node[0]), dict(node[1]), node[2]
            self.props[ident] = props
            if top:
                self.children.append(ident)
            for kid in kids:
                walk(kid, ident == 0)
        walk(layout, False)
        self.show()

    def updated(self, updated, removed):
        for ident, props in updated:
            self.props.setdefault(int(ident), {}).update(dict(props))
        for ident, keys in removed:
            for key in keys:
                self.props.get(int(ident), {}).pop(str(key), None)
        self.show()

    def relaid(self, revision, parent):
        self.load()

    def show(self):
        entries = []
        for ident in self.children:
            p = self.props.get(ident, {})
            ticked = str(p.get("toggle-type", "")) == "checkmark" and int(
                p.get("toggle-state", 0)) == 1
            entries.append([ident, str(p.get("label", "")), ticked])
        print(f"menu {self.sender} {self.path} {json.dumps(entries)}", flush=True)


class Watcher(dbus.service.Object):
    def __init__(self, bus, follow_menus=False):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []
        self.follow_menus = follow_menus
        self.menus = []

    @dbus.service.method(NAME, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Qt names its object path; the item then lives at the sender.
        full = service if service.startswith(":") or "." in service else f"{sender}{service}"
        self.items.append(full)
        print(f"item {sender} {service}", flush=True)
        self.StatusNotifierItemRegistered(full)
        if self.follow_menus:
            path = service if service.startswith("/") else "/StatusNotifierItem"
            GLib.idle_add(self.follow, sender, path)

    def follow(self, sender, path):
        item = self.connection.get_object(sender, path, introspect=False)
        menu = item.Get("org.kde.StatusNotifierItem", "Menu",
                        dbus_interface=dbus.PROPERTIES_IFACE)
        self.menus.append(MenuModel(self.connection, sender, str(menu)))
        return False

    @dbus.service.method(NAME, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(NAME, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    # Qt reads the properties through introspection: they must be listed.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s")
    def Introspect(self):
        if "--unlisted" in sys.argv[1:]:
            return "\n".join(ln for ln in INTROSPECTION.split("\n") if "<property" not in ln)
        return INTROSPECTION

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0),
                "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s")}


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, follow_menus="--menu" in sys.argv[1:])
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del watcher, name


if __name__ == "__main__":
    sys.exit(main())

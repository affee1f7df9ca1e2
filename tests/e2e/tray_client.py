"""Reads a registered tray item's title and menu, and clicks a menu entry. Runs with the system Python.
Usage: tray_client.py SENDER ITEM_PATH (list | click LABEL)"""

import json
import sys
import time

from gi.repository import Gio, GLib


def main():
    sender, path, action = sys.argv[1], sys.argv[2], sys.argv[3]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def prop(name):
        v = bus.call_sync(sender, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), None,
                          Gio.DBusCallFlags.NONE, 5000, None)
        return v.unpack()[0]

    menu_path = prop("Menu")
    layout = bus.call_sync(sender, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None).unpack()
    entries = []
    for child in layout[1][2]:
        cid, props, _ = child
        entries.append({"id": cid, "label": props.get("label", ""), "type": props.get("type", ""),
                        "shortcut": props.get("shortcut", [])})
    if action == "list":
        print(json.dumps({"title": prop("Title"), "entries": entries}))
        return
    label = sys.argv[4]
    target = next(e for e in entries if e["label"].replace("_", "") == label)
    bus.call_sync(sender, menu_path, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (target["id"], "clicked", GLib.Variant("s", ""), int(time.time()))),
                  None, Gio.DBusCallFlags.NONE, 5000, None)
    print(json.dumps({"clicked": target["id"]}))


if __name__ == "__main__":
    main()

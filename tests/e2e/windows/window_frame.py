"""A window's frame as the window manager draws it, and the desktop's work area, read with xdotool and
xprop."""


def inner_rectangle(desktop, wid):
    """x, y, width, height of the window's inner area on the screen. (xdotool's getwindowgeometry adds
    the window's offset inside the window manager's frame to its position once more: the title bar's
    height too low.)"""
    out = desktop.x(["xwininfo", "-id", str(wid)])
    v = dict((k.strip(), val.strip()) for k, val in (line.split(":", 1) for line in out.splitlines() if ":" in line))
    return (int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"]), int(v["Width"]), int(v["Height"]))


def frame_extents(desktop, wid):
    """left, right, top, bottom of the window manager's frame (all 0 until it has framed the window)."""
    out = desktop.x(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"])
    if "=" not in out:
        return 0, 0, 0, 0
    return tuple(int(v) for v in out.split("=", 1)[1].split(","))


def frame_rectangle(desktop, wid):
    """The frame's left, top, right and bottom edges on the screen (exclusive right and bottom), with
    the extents and the inner rectangle they come from."""
    left, right, top, bottom = extents = frame_extents(desktop, wid)
    x, y, width, height = inner = inner_rectangle(desktop, wid)
    return x - left, y - top, x + width + right, y + height + bottom, extents, inner


def work_area(desktop):
    """x, y, width, height of the first desktop's work area (_NET_WORKAREA)."""
    out = desktop.x(["xprop", "-root", "_NET_WORKAREA"])
    values = [int(v) for v in out.split("=", 1)[1].split(",")[:4]]
    return tuple(values)

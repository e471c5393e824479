#!/usr/bin/env python3
"""Writes icons.toml (the textures of the HUD icon set, in the interface's repository) and their PNG
pictures under ../textures/ui/.

The icon set holds the coupling icons that float over the coupling points in reach of a player on
foot: a normal and a picked picture for the tractor's hook, lift and power take-off and for the
implement's hitch, lift point and shaft, one picture for the auxiliary coupling of either side and
one for the spare pair, the uncouple and the enter-vehicle icons, and the two highlight pictures a
tutorial draws under the icon it asks for. The game finds them by name when a level has loaded.
It also draws the main menu's panel.

Run it again after changing it: `python3 content/ui/icons.py` (`--check` only compares).
"""

import math
import os
import sys

sys.dont_write_bytecode = True  # the shared module leaves no cache beside the sources
from generated import png, write  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTURES = os.path.join(HERE, "..", "textures", "ui")
SIZE = 32

files = {}


# The glyphs, on coordinates centred on the icon (u, v in -1..1, v downwards).
def hook(u, v):  # an open hook: a U under a stem
    r = math.hypot(u, v - 0.1)
    return (0.25 < r < 0.5 and v > 0.1) or (abs(u - 0.375) < 0.125 and -0.55 < v <= 0.1)


def lift(u, v):  # an arrow up
    return (abs(u) < 0.12 and -0.2 < v < 0.55) or (-0.6 < v <= -0.2 and abs(u) < (v + 0.6) * 1.2)


def power_take_off(u, v):  # a shaft end with six splines
    r = math.hypot(u, v)
    a = math.atan2(v, u)
    return r < 0.25 or (r < 0.55 and math.cos(6 * a) > 0.3)


def auxiliary(u, v):  # a plus
    return (abs(u) < 0.12 and abs(v) < 0.5) or (abs(v) < 0.12 and abs(u) < 0.5)


def hitch(u, v):  # an eye
    return 0.22 < math.hypot(u, v) < 0.48


def lift_point(u, v):  # a pin through a lug
    return (abs(v) < 0.1 and abs(u) < 0.55) or (0.2 < math.hypot(u, v) < 0.4 and v < 0.1)


def shaft(u, v):  # a bar with a yoke at each end
    return (abs(v) < 0.09 and abs(u) < 0.45) or (abs(abs(u) - 0.5) < 0.08 and abs(v) < 0.3)


def spare(u, v):  # a dot
    return math.hypot(u, v) < 0.25


def uncouple(u, v):  # a cross
    return abs(abs(u) - abs(v)) < 0.16 and abs(u) < 0.5


def enter(u, v):  # a door with an arrow into it
    door = abs(u - 0.25) < 0.3 and abs(v) < 0.55 and not (abs(u - 0.25) < 0.18 and abs(v) < 0.43)
    arrow = (abs(v) < 0.08 and -0.6 < u < 0.1) or (0.1 >= u > -0.15 and abs(v) < (0.1 - u) * 1.1 and u > -0.15)
    return door or arrow


WHITE = (255, 255, 255, 255)
NORMAL = (40, 60, 40, 190)      # a dark disc under the glyph
PICKED = (230, 170, 30, 230)    # the picked point's disc
UNCOUPLE = (170, 40, 30, 210)
ENTER = (40, 80, 150, 210)


def icon(glyph, disc, ink=WHITE):
    c = (SIZE - 1) / 2.0

    def pixel(x, y):
        u, v = (x - c) / c, (y - c) / c
        d = math.hypot(u, v)
        if d > 1.0:
            return (0, 0, 0, 0)
        if glyph(u, v):
            return ink
        if d > 0.86:
            return (255, 255, 255, 220)
        return disc

    return png(SIZE, pixel)


def glow(ring):
    """The tutorial's highlights: a soft disc (base), a bright ring (pulse)."""
    c = (SIZE - 1) / 2.0

    def pixel(x, y):
        d = math.hypot(x - c, y - c) / c
        if d > 1.0:
            return (0, 0, 0, 0)
        if ring:
            a = max(0.0, 1.0 - abs(d - 0.8) / 0.2)
        else:
            a = (1.0 - d) ** 0.7
        return (255, 230, 120, int(round(255 * a)))

    return png(SIZE, pixel)


def panel(size=48):
    """The main menu's panel, drawn in nine slices: a dark glass with a warm rim, corners rounded."""
    def pixel(x, y):
        # The distance inside the rounded rectangle's edge, in pixels.
        cx = min(x, size - 1 - x)
        cy = min(y, size - 1 - y)
        r = 6.0
        if cx < r and cy < r:
            inside = r - math.hypot(r - cx, r - cy)
        else:
            inside = min(cx, cy)
        if inside < 0:
            return (0, 0, 0, 0)
        if inside < 2.5:
            return (230, 190, 90, 235)
        return (12, 20, 14, 170)

    return png(size, pixel)


# Texture name (the game's icon set, sources/farm/gamelogic/machinery/couplingicons.cpp), file, picture.
ICONS = [
    ("ui.icon.coupling.hook.FD13", "coupling_hook.png", icon(hook, NORMAL)),
    ("ui.icon.coupling.hook.picked.FD13", "coupling_hook_picked.png", icon(hook, PICKED)),
    ("ui.icon.coupling.lift.FD13", "coupling_lift.png", icon(lift, NORMAL)),
    ("ui.icon.coupling.lift.picked.FD13", "coupling_lift_picked.png", icon(lift, PICKED)),
    ("ui.icon.coupling.powertakeoff.FD13", "coupling_pto.png", icon(power_take_off, NORMAL)),
    ("ui.icon.coupling.powertakeoff.picked.FD13", "coupling_pto_picked.png", icon(power_take_off, PICKED)),
    ("ui.icon.coupling.auxiliary.FD13", "coupling_auxiliary.png", icon(auxiliary, NORMAL)),
    ("ui.icon.coupling.hitch.FD13", "coupling_hitch.png", icon(hitch, NORMAL)),
    ("ui.icon.coupling.hitch.picked.FD13", "coupling_hitch_picked.png", icon(hitch, PICKED)),
    ("ui.icon.coupling.liftpoint.FD13", "coupling_liftpoint.png", icon(lift_point, NORMAL)),
    ("ui.icon.coupling.liftpoint.picked.FD13", "coupling_liftpoint_picked.png", icon(lift_point, PICKED)),
    ("ui.icon.coupling.shaft.FD13", "coupling_shaft.png", icon(shaft, NORMAL)),
    ("ui.icon.coupling.shaft.picked.FD13", "coupling_shaft_picked.png", icon(shaft, PICKED)),
    ("ui.icon.coupling.spare.FD13", "coupling_spare.png", icon(spare, NORMAL)),
    ("ui.icon.coupling.uncouple.FD13", "coupling_uncouple.png", icon(uncouple, UNCOUPLE)),
    ("ui.icon.coupling.enter.FD13", "coupling_enter.png", icon(enter, ENTER)),
    ("ui.icon.tutorial.highlight.FD13", "tutorial_highlight.png", glow(False)),
    ("ui.icon.tutorial.highlight.pulse.FD13", "tutorial_highlight_pulse.png", glow(True)),
    ("ui.panel.menu.FD13", "panel_menu.png", panel()),
]

out = [
    "# The HUD icon set (written by icons.py beside this file: change that and run it again): the coupling",
    "# icons over the coupling points in reach of a player on foot, normal and picked, the uncouple and enter",
    "# icons, and the tutorial's two highlights under the icon it asks for. The game looks them up by name.",
    "# Then the main menu's panel (nine slices).",
    "",
]
for name, source, data in ICONS:
    files[os.path.join(TEXTURES, source)] = data
    out += ["[[texture]]", 'name = "%s"' % name, 'source = "textures/ui/%s"' % source, "mipmaps = false", ""]
files[os.path.join(HERE, "icons.toml")] = "\n".join(out).rstrip("\n").encode() + b"\n"

if __name__ == "__main__":
    write(files, "icons.py")

#!/usr/bin/env python3
"""Writes the centre-screen pointer icons of the player on foot as PNG pictures under
../textures/ui/, one per pointer kind the game sets: "pointer_crosshair.png" (nothing pointed at),
"pointer_item.png" (an item or animal in reach), "pointer_carry.png" (carrying it),
"pointer_attach.png" and "pointer_connect.png" (a coupling icon under the centre: an implement's
attachment, a connector), "pointer_pair.png" (the picked coupling pairs with it) and
"pointer_nodrag.png" (a dragged animal finds no ground ahead); and the interface's mouse pointer,
"cursor_mouse.png", an arrow whose tip (the hot spot) is the picture's pixel (1, 1). Run it again after changing it:
`python3 content/ui/pointer_images.py` (`--check` only compares).
"""

import math
import sys

from tutorial_images import write_images

SIZE = 32
C = SIZE / 2.0
WHITE = (255, 255, 255, 235)
EDGE = (20, 20, 20, 200)
CLEAR = (0, 0, 0, 0)


def outlined(inside):
    """A pixel function: white where inside(x, y, 0), a dark edge 1.5 px around it, clear elsewhere."""
    def pixel(x, y):
        if inside(x, y, 0.0):
            return WHITE
        if inside(x, y, 1.5):
            return EDGE
        return CLEAR
    return pixel


def ring(r, width):
    return lambda x, y, grow: abs(math.hypot(x - C, y - C) - r) <= width / 2.0 + grow


def crosshair(x, y, grow):
    """A small dot."""
    return math.hypot(x - C, y - C) <= 2.0 + grow


def item(x, y, grow):
    """A ring around the dot: something in reach."""
    return ring(9.0, 2.0)(x, y, grow) or crosshair(x, y, grow)


def carry(x, y, grow):
    """A closed ring with a bar across: holding it."""
    return ring(9.0, 2.0)(x, y, grow) or (abs(y - C) <= 1.5 + grow and abs(x - C) <= 9.0 + grow)


def attach(x, y, grow):
    """A hook: an open ring with a stem up."""
    d = math.hypot(x - C, y - C - 3)
    hook = abs(d - 7.0) <= 1.5 + grow and not (y < C + 3 and x > C)
    stem = abs(x - (C + 7.0)) <= 1.5 + grow and C - 12 - grow <= y <= C + 3
    return hook or stem


def connect(x, y, grow):
    """A plug: a square with two pins."""
    body = abs(x - C) <= 7 + grow and C - 3 - grow <= y <= C + 9 + grow
    pins = any(abs(x - px) <= 1.5 + grow for px in (C - 3.5, C + 3.5)) and C - 11 - grow <= y <= C - 3
    return body or pins


def pair(x, y, grow):
    """Two linked rings."""
    return ring(6.0, 2.0)(x + 4, y, grow) or ring(6.0, 2.0)(x - 4, y, grow)


def nodrag(x, y, grow):
    """A ring struck through."""
    cross = abs((x - C) - (y - C)) / math.sqrt(2.0) <= 1.5 + grow and math.hypot(x - C, y - C) <= 10 + grow
    return ring(10.0, 2.0)(x, y, grow) or cross


# The mouse pointer's arrow, clockwise from its tip.
ARROW = ((1.0, 1.0), (17.5, 17.0), (10.5, 17.5), (14.5, 26.0), (11.0, 27.5), (7.0, 19.0), (1.0, 24.0))


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def arrow(x, y, grow):
    """The pointer's arrow (even-odd inside test), grown by a distance to its outline."""
    inside = False
    n = len(ARROW)
    for i in range(n):
        (ax, ay), (bx, by) = ARROW[i], ARROW[(i + 1) % n]
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            inside = not inside
    if inside:
        return True
    return grow > 0 and min(segment_distance(x, y, ARROW[i], ARROW[(i + 1) % n]) for i in range(n)) <= grow


IMAGES = {"pointer_%s.png" % name: (SIZE, SIZE, outlined(shape))
          for name, shape in (("crosshair", crosshair), ("item", item), ("carry", carry), ("attach", attach),
                              ("connect", connect), ("pair", pair), ("nodrag", nodrag))}
IMAGES["cursor_mouse.png"] = (SIZE, SIZE, outlined(arrow))


if __name__ == "__main__":
    sys.exit(write_images(IMAGES))

#!/usr/bin/env python3
"""Writes the centre-screen pointer icons of the player on foot as PNG pictures under
../textures/ui/, one per pointer kind the game sets: "pointer_crosshair.png" (nothing pointed at),
"pointer_item.png" (an item or animal in reach), "pointer_carry.png" (carrying it),
"pointer_attach.png" and "pointer_connect.png" (a coupling icon under the centre: an implement's
attachment, a connector), "pointer_pair.png" (the picked coupling pairs with it) and
"pointer_nodrag.png" (a dragged animal finds no ground ahead). Run it again after changing it:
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


IMAGES = {"pointer_%s.png" % name: (SIZE, SIZE, outlined(shape))
          for name, shape in (("crosshair", crosshair), ("item", item), ("carry", carry), ("attach", attach),
                              ("connect", connect), ("pair", pair), ("nodrag", nodrag))}


if __name__ == "__main__":
    sys.exit(write_images(IMAGES))

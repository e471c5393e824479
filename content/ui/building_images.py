#!/usr/bin/env python3
"""Writes the buildings window's PNG pictures under ../textures/ui/: one icon per building category,
shown on the category's list entries and over its list ("buildings_sheds.png", a blue shed with a
gable roof; "buildings_silos.png", a yellow grain bin with a domed top), the icon of the list of all
buildings ("buildings_general.png", both side by side), and each category's large picture of the
chosen building ("buildings_sheds_big.png", "buildings_silos_big.png": the building on grass under
the sky). Run it again after changing it: `python3 content/ui/building_images.py` (`--check` only
compares).
"""

import sys

from tutorial_images import write_images

ICON = 64
BIG_W, BIG_H = 160, 100
CLEAR = (0, 0, 0, 0)
EDGE = (25, 25, 25, 255)
SHED = (70, 110, 190, 255)
ROOF = (150, 60, 50, 255)
DOOR = (40, 55, 90, 255)
BIN = (225, 190, 60, 255)
RIB = (170, 140, 40, 255)
SKY = (150, 195, 235, 255)
GRASS = (95, 150, 70, 255)


# Each shape answers the colour at (x, y) in a unit box (0..1 across, 0..1 down), or None outside.
def shed(x, y):
    """A shed: a gable roof over walls with a door."""
    if 0.45 <= y <= 0.95 and 0.1 <= x <= 0.9:
        if 0.4 <= x <= 0.6 and y >= 0.65:
            return DOOR
        return SHED
    if 0.1 <= y < 0.45 and abs(x - 0.5) <= (y - 0.1) / 0.35 * 0.45:
        return ROOF
    return None


def grain_bin(x, y):
    """A grain bin: a ribbed cylinder under a dome."""
    if 0.3 <= y <= 0.95 and 0.25 <= x <= 0.75:
        return RIB if int((y - 0.3) / 0.1) % 2 else BIN
    if 0.1 <= y < 0.3 and (x - 0.5) ** 2 / 0.0625 + (y - 0.3) ** 2 / 0.04 <= 1.0:
        return BIN
    return None


def edged(shape, width, height, edge):
    """A pixel function of the shape drawn over the whole picture, with a dark edge of edge pixels."""
    def pixel(px, py):
        inside = shape(px / width, py / height)
        if inside:
            return inside
        for dx, dy in ((edge, 0), (-edge, 0), (0, edge), (0, -edge)):
            if shape((px + dx) / width, (py + dy) / height):
                return EDGE
        return None
    return pixel


def icon(shape):
    pixel = edged(shape, ICON, ICON, 1.5)
    return ICON, ICON, lambda x, y: pixel(x, y) or CLEAR


def general(x, y):
    """Both buildings side by side, each in half the picture."""
    left = edged(shed, ICON / 2, ICON, 1.5)(x, y) if x < ICON / 2 else None
    right = edged(grain_bin, ICON / 2, ICON, 1.5)(x - ICON / 2, y) if x >= ICON / 2 else None
    return left or right or CLEAR


def big(shape):
    """The building in the middle of a scene: sky above, grass below."""
    side = BIG_H
    left = (BIG_W - side) / 2
    pixel = edged(shape, side, side, 2.0)

    def scene(x, y):
        if left <= x < left + side:
            drawn = pixel(x - left, y)
            if drawn:
                return drawn
        return GRASS if y >= 0.9 * BIG_H else SKY
    return BIG_W, BIG_H, scene


IMAGES = {
    "buildings_general.png": (ICON, ICON, general),
    "buildings_sheds.png": icon(shed),
    "buildings_silos.png": icon(grain_bin),
    "buildings_sheds_big.png": big(shed),
    "buildings_silos_big.png": big(grain_bin),
}


if __name__ == "__main__":
    sys.exit(write_images(IMAGES))

#!/usr/bin/env python3
"""Writes the world menu's pictures under ../textures/ui/: for each ring of 2, 4, 6 and 8 positions,
"circularmenu_ringN.png", the ring the buttons stand on with a divider at each sector's edge, and
"circularmenu_highlightN.png", the sector under the pointer. Both are in the form's units (416 x 416,
the buttons' centres 108 from its middle); the ring is stretched over the form, the highlight is drawn
turned about the middle of its bottom edge, which sits on the menu's centre, its top pointing outward.
Button i of a ring stands at i * step - 180 degrees (plus half a step on the 8-ring), each sector
centred on its button. Run it again after changing it: `python3 content/ui/circularmenu_images.py`
(`--check` only compares).
"""

import math
import sys

from tutorial_images import write_images

RING_SIZE = 256  # stretched over the 416-unit form
FORM = 416.0
INNER, OUTER = 58.0, 164.0  # the band's radii, form units
BAND = (24, 28, 22, 170)
RIM = (236, 226, 196, 220)
DIVIDER = (236, 226, 196, 150)
HIGHLIGHT = (255, 214, 110, 120)
HIGHLIGHT_RIM = (255, 236, 170, 220)
CLEAR = (0, 0, 0, 0)


def ring(positions):
    step = 360.0 / positions
    half = step / 2.0 if positions == 8 else 0.0
    scale = FORM / RING_SIZE

    def pixel(x, y):
        dx = (x + 0.5) * scale - FORM / 2.0
        dy = (y + 0.5) * scale - FORM / 2.0
        r = math.hypot(dx, dy)
        if r < INNER - 1.5 or r > OUTER + 1.5:
            return CLEAR
        if r < INNER + 1.5 or r > OUTER - 1.5:
            return RIM
        # The sectors' edges lie half a step either side of the buttons.
        angle = math.degrees(math.atan2(dy, dx))
        edge = (angle + 180.0 - half - step / 2.0) % step
        if min(edge, step - edge) * math.pi / 180.0 * r <= 1.2:
            return DIVIDER
        return BAND
    return RING_SIZE, RING_SIZE, pixel


def highlight(positions):
    step = 360.0 / positions
    height = int(OUTER)
    width = int(math.ceil(2.0 * OUTER * (math.sin(math.radians(step / 2.0)) if step < 180.0 else 1.0)))

    def pixel(x, y):
        dx = x + 0.5 - width / 2.0
        dy = height - (y + 0.5)  # upward from the bottom edge's middle
        r = math.hypot(dx, dy)
        off = abs(math.degrees(math.atan2(dx, dy)))
        if r < INNER or r > OUTER or off > step / 2.0:
            return CLEAR
        along = (step / 2.0 - off) * math.pi / 180.0 * r
        if r < INNER + 2.5 or r > OUTER - 2.5 or along <= 2.5:
            return HIGHLIGHT_RIM
        return HIGHLIGHT
    return width, height, pixel


IMAGES = {}
for n in (2, 4, 6, 8):
    IMAGES["circularmenu_ring%d.png" % n] = ring(n)
    IMAGES["circularmenu_highlight%d.png" % n] = highlight(n)


if __name__ == "__main__":
    sys.exit(write_images(IMAGES))

#!/usr/bin/env python3
"""Writes the demo farm's sources: content/farm.toml (the level's manifest) and, beside this
script, heights.png (16-bit grey heights) and layers.png (8-bit ground layers).

The farm is 1024 m x 1024 m around the world's origin, x east, z north. The yard, the fields, the
market and the showroom lie on level ground at height 0 within 260 m of the origin; beyond, low
hills rise and fall by a few metres. Run it again after changing the layout:

    content/farm/generate.py

With --check it writes nothing and fails when a written file differs from what it would write.
"""
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CONTENT = os.path.dirname(HERE)
SIZE = 1024.0            # metres along x and z
HEIGHT_PIXELS = 257      # 4 m between height values
LAYER_PIXELS = 512       # 2 m per ground layer value
GRASS, SOIL, GRAVEL = 0, 1, 2

# Fields as (name, x0, z0, x1, z1): the first is the farm's own, the others are for sale.
FIELDS = [
    ("FieldHome", 40.0, 60.0, 160.0, 160.0),
    ("FieldWest", -220.0, -200.0, -80.0, -80.0),
    ("FieldSouth", 60.0, -240.0, 240.0, -110.0),
]
# Gravel roads as polylines of (x, z) points and their width.
ROADS = [
    ([(-500.0, -30.0), (-200.0, -30.0), (0.0, -20.0), (200.0, -40.0), (500.0, -40.0)], 8.0),
    ([(0.0, -500.0), (0.0, -20.0), (10.0, 60.0), (30.0, 200.0), (60.0, 500.0)], 7.0),
    ([(-130.0, -30.0), (-130.0, 120.0)], 6.0),
]
YARD = (-60.0, 0.0, 60.0, 50.0)


# The files made, by path, written (or compared) at the end.
files = {}


def write_png(path, width, height, depth, rows):
    """A grey PNG of 8 or 16 bits; rows is a list of lists of values."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for v in row:
            raw += struct.pack(">H", v) if depth == 16 else bytes([v])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    files[path] = png


def smoothstep(a, b, x):
    t = min(max((x - a) / (b - a), 0.0), 1.0)
    return t * t * (3.0 - 2.0 * t)


def height_at(x, z):
    """Metres above the level ground: hills beyond the farm, gentle everywhere."""
    relief = (3.0 * math.sin(x * 0.011 + 0.7) * math.cos(z * 0.009 - 0.4)
              + 2.0 * math.sin((x + z) * 0.017 + 1.9)
              + 1.2 * math.cos(x * 0.031 - z * 0.023))
    return relief * smoothstep(260.0, 400.0, math.hypot(x, z))


def segment_distance(px, pz, ax, az, bx, bz):
    dx, dz = bx - ax, bz - az
    t = ((px - ax) * dx + (pz - az) * dz) / (dx * dx + dz * dz)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - ax - t * dx, pz - az - t * dz)


def layer_at(x, z):
    for _, x0, z0, x1, z1 in FIELDS:
        if x0 <= x <= x1 and z0 <= z <= z1:
            return SOIL
    x0, z0, x1, z1 = YARD
    if x0 <= x <= x1 and z0 <= z <= z1:
        return GRAVEL
    for points, width in ROADS:
        for (ax, az), (bx, bz) in zip(points, points[1:]):
            if segment_distance(x, z, ax, az, bx, bz) <= width / 2.0:
                return GRAVEL
    return GRASS


def world(i, pixels):
    return -SIZE / 2.0 + i * SIZE / (pixels - 1)


def write_ground():
    # The terrain maps 0 .. 65535 to -50 .. +50 m.
    heights = [[int(round((height_at(world(c, HEIGHT_PIXELS), world(r, HEIGHT_PIXELS)) + 50.0) * 65535.0 / 100.0))
                for c in range(HEIGHT_PIXELS)] for r in range(HEIGHT_PIXELS)]
    write_png(os.path.join(HERE, "heights.png"), HEIGHT_PIXELS, HEIGHT_PIXELS, 16, heights)
    layers = [[layer_at(world(c, LAYER_PIXELS), world(r, LAYER_PIXELS)) for c in range(LAYER_PIXELS)]
              for r in range(LAYER_PIXELS)]
    write_png(os.path.join(HERE, "layers.png"), LAYER_PIXELS, LAYER_PIXELS, 8, layers)


# ---------------------------------------------------------------------------
# The manifest

out = []


def emit(text=""):
    out.append(text)


def value(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        return "%.2f" % v
    if isinstance(v, str):
        return '"%s"' % v
    if isinstance(v, (list, tuple)):
        return "[" + ", ".join(value(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{ " + ", ".join("%s = %s" % (k, value(x)) for k, x in v.items()) + " }"
    return str(v)


def table(kind, **fields):
    emit("[[%s]]" % kind)
    for k, v in fields.items():
        emit("%s = %s" % (k, value(v)))
    emit()


def node(name, parent=None, position=None, rotation=None, visible=True):
    fields = {"name": name}
    if parent:
        fields["parent"] = parent
    if position:
        fields["position"] = [float(p) for p in position]
    if rotation:
        fields["rotation"] = [float(r) for r in rotation]
    if not visible:
        fields["visible"] = False
    table("node", **fields)


def box(name, parent, position, size, material, rotation=None, shadow=True):
    """A generated box mesh on a node of its own, standing on its position."""
    node(name, parent, (position[0], position[1] + size[1] / 2.0, position[2]), rotation)
    fields = {"name": name.lower(), "shape": "box", "size": [float(s) for s in size], "node": name,
              "material": material}
    if shadow:
        fields["casts_shadow"] = True
    table("mesh", **fields)


def cylinder(name, parent, position, diameter, height, material):
    node(name, parent, (position[0], position[1] + height / 2.0, position[2]))
    table("mesh", name=name.lower(), shape="cylinder", size=[float(diameter), float(height)], node=name,
          material=material, casts_shadow=True)


def header():
    emit("# The demo farm: 1 km x 1 km of meadows with low hills at the edges, a farm yard (shed, silo,")
    emit("# storage, chicken coop, pasture), three fields, a market and a showroom, and the tractor in the")
    emit("# yard; the sky, the day's sun with its shadows, the weather settings, chimney smoke and the")
    emit("# ambient sounds. Written by content/farm/generate.py; edit the script, not this file.")
    emit("[repository]")
    emit("id = 6")
    # The interface (optional: loaded where the program associates it).
    emit('depends = ["engine", "ui"]')
    emit()
    node("World")


def textures_and_materials():
    for name, source, fmt in [("grass", "textures/checker.png", "dxt1"), ("soil", "textures/soil.png", "a8r8g8b8"),
                              ("gravel", "textures/gravel.png", "dxt1"), ("red", "textures/red.png", None),
                              ("yellow", "textures/yellow.png", None), ("blue", "textures/blue.png", None),
                              ("smoke", "textures/smoke.png", None)]:
        fields = {"name": name, "source": source}
        if fmt:
            fields["format"] = fmt
        table("texture", **fields)
    for name, texture in [("farm_red", "red"), ("farm_yellow", "yellow"), ("farm_blue", "blue"),
                          ("farm_gravel", "gravel"), ("farm_soil", "soil")]:
        table("material", name=name, shader="Shader_deferredrendering_gbuffer", textures={"Color0": texture},
              layouts=["mesh"])


def terrain():
    emit("# The ground: heights.png gives the relief (0 .. 65535 for -50 .. +50 m), layers.png the ground")
    emit("# (0 grass, 1 the fields' soil, 2 the gravel of the yard and the roads).")
    node("Terrain", "World", (-SIZE / 2.0, 0.0, -SIZE / 2.0))
    table("terrain", node="Terrain", file="farm.terrain", size=[SIZE, 100.0, SIZE], samples_per_metre=1,
          heights="farm/heights.png", layers="farm/layers.png",
          textures={"layer0": "grass", "layer1": "soil", "layer2": "gravel"})


def cameras_and_light():
    node("MainCamera", "World", (8.0, 4.0, 56.0), (9.0, -153.0, 0.0))
    node("MapCamera", "World", (0.0, 600.0, 0.0), (90.0, 0.0, 0.0))
    table("camera", node="MainCamera", fov=[45.0, 70.0], near=0.5, far=3000.0)
    table("camera", node="MapCamera", orthographic=520.0, near=1.0, far=1000.0)
    emit("# The terrain editor's free camera (\"editor_activate 1\").")
    node("spectator", "World", (0.0, 60.0, -60.0), (45.0, 0.0, 0.0))
    table("camera", node="spectator", fov=[45.0, 70.0], near=0.5, far=10000.0)
    node("Sun", "World", rotation=(50.0, -30.0, 0.0))
    table("light", node="Sun", type="directional", color=[1.0, 0.95, 0.85], intensity=0.8, casts_shadow=True,
          shadow_range=150.0)
    table("viewport", camera="MainCamera", background=0x6080A0)


def yard():
    emit("# The farm yard on the gravel north of the crossing: the buildings on its south side, the tractor")
    emit("# on its north.")
    node("Yard", "World")
    box("Shed", "Yard", (-24.0, 0.0, 10.0), (16.0, 7.0, 10.0), "farm_blue")
    box("ShedRoof", "Yard", (-24.0, 7.0, 10.0), (17.0, 0.6, 11.0), "farm_gravel")
    cylinder("Silo", "Yard", (-6.0, 0.0, 6.0), 7.0, 14.0, "farm_gravel")
    box("Storage", "Yard", (-40.0, 0.0, 14.0), (12.0, 5.0, 8.0), "farm_yellow")
    box("ChickenCoop", "Yard", (-44.0, 0.0, 34.0), (6.0, 2.5, 4.0), "farm_yellow")
    emit("# The pasture west of the yard: a fence of posts and rails around 40 m x 40 m.")
    x0, z0, x1, z1 = -110.0, 10.0, -70.0, 50.0
    sides = [((x0, z0), (x1, z0)), ((x1, z0), (x1, z1)), ((x1, z1), (x0, z1)), ((x0, z1), (x0, z0))]
    for i, (a, b) in enumerate(sides):
        cx, cz = (a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0
        length = math.hypot(b[0] - a[0], b[1] - a[1])
        along_x = abs(b[0] - a[0]) > abs(b[1] - a[1])
        size = (length, 0.2, 0.15) if along_x else (0.15, 0.2, length)
        box("PastureRail%d" % i, "Yard", (cx, 0.9, cz), size, "farm_gravel", shadow=False)
    posts = sorted({(x0 + i * 5.0, z) for i in range(9) for z in (z0, z1)} |
                   {(x, z0 + i * 5.0) for i in range(9) for x in (x0, x1)})
    for i, (x, z) in enumerate(posts):
        box("PasturePost%d" % i, "Yard", (x, 0.0, z), (0.2, 1.3, 0.2), "farm_gravel", shadow=False)
    emit("# Smoke from the shed's chimney, drifting with a wind area.")
    node("Chimney", "Yard", (-28.0, 8.0, 12.0))
    table("emitter", name="smoke", texture="smoke", blend="alpha", limit=300, rate=[25.0, 5.0], life=[4.0, 1.5],
          speed=[1.2, 0.4], spread=[0.0, 15.0], rotation_speed=[-20.0, 40.0], angle=[0.0, 360.0], size=[1.2, 0.4],
          size_keys=[0.6, 1.4, 2.4], mid_time=[0.4, 0.0],
          colors=[[0.55, 0.55, 0.55, 0.0], [0.6, 0.6, 0.6, 0.7], [0.7, 0.7, 0.7, 0.4], [0.8, 0.8, 0.8, 0.0]],
          color_times=[0.1, 0.5], gravity=-0.01, extent=[0.3, 0.0, 0.3], shape="box", depth_sorted=True)
    table("particle_node_system", node="Chimney", emitter="smoke")
    node("Wind", "World", (-28.0, 12.0, 12.0))
    table("particle_area", node="Wind", type="noise", radius=30.0, strength=0.3, noise_scale=0.2)


def market_and_showroom():
    emit("# The market south-west of the yard, where the farm sells, and the showroom on the east road.")
    node("Market", "World", (-140.0, 0.0, 90.0))
    box("MarketHall", "Market", (0.0, 0.0, 0.0), (22.0, 8.0, 14.0), "farm_blue")
    box("MarketCanopy", "Market", (0.0, 4.0, -10.0), (22.0, 0.4, 6.0), "farm_red")
    for i, x in enumerate((-10.0, 10.0)):
        box("MarketPillar%d" % i, "Market", (x, 0.0, -12.5), (0.4, 4.0, 0.4), "farm_gravel", shadow=False)
    node("Showroom", "World", (110.0, 0.0, -10.0))
    box("ShowroomHall", "Showroom", (0.0, 0.0, 6.0), (26.0, 6.0, 14.0), "farm_gravel")
    box("ShowroomSign", "Showroom", (0.0, 6.0, -1.2), (10.0, 1.5, 0.3), "farm_red")
    # The forecourt's machines on show (shapes only; the drivable tractor stands in the yard).
    for i, (x, colour) in enumerate(((-8.0, "farm_red"), (0.0, "farm_yellow"), (8.0, "farm_blue"))):
        box("ShowBody%d" % i, "Showroom", (x, 0.6, -8.0), (1.8, 1.3, 3.6), colour)
        box("ShowCab%d" % i, "Showroom", (x, 1.9, -8.5), (1.5, 1.2, 1.4), colour)
        for j, (dx, dz) in enumerate(((-1.15, 1.3), (1.15, 1.3), (-1.15, -1.3), (1.15, -1.3))):
            node("ShowWheel%d_%d" % (i, j), "Showroom", (x + dx, 0.65, -8.0 + dz), (0.0, 0.0, 90.0))
            table("mesh", name="showwheel%d_%d" % (i, j), shape="cylinder", size=[1.3, 0.45],
                  node="ShowWheel%d_%d" % (i, j), material="farm_gravel", casts_shadow=True)


WHEELS = [("FL", -1.15, 1.30), ("FR", 1.15, 1.30), ("RL", -1.15, -1.30), ("RR", 1.15, -1.30)]
LIGHTS = [("Head0", -0.60, 0.20, 1.80), ("Head1", 0.60, 0.20, 1.80), ("Head2", 0.00, 1.60, 0.20),
          ("Work", 0.00, 1.60, -1.20), ("Brake", -0.60, 0.10, -1.80), ("Reverse", 0.60, 0.10, -1.80),
          ("Beacon0", -0.50, 1.65, -0.50), ("Beacon1", 0.50, 1.65, -0.50)]


def tractor():
    emit("# The farm's tractor in the yard: chassis, cab, four wheels on axle hinges and its lights; its root")
    emit("# node's name chooses its engine sounds. It stands on a physics patch of the terrain.")
    table("physics_material", name="rubber", static_friction=0.9, dynamic_friction=0.8)
    table("shop_item", name="Tractor110", model="tractor110", category="locaTractor", brand="locaFieldmaster",
          price=42000.0, road_speed=26.0, field_speed=14.0, reverse_speed=12.0, power=110.0, paint_variant=1)
    emit("[[shop_item.option]]")
    emit('name = "locaColorRed"')
    emit('kind = "color"')
    emit("colors = [0xFF2828C8, 0xFF202020, 0xFF909090, 0xFF181818]")
    emit("selected = true")
    emit()
    node("TractorSpot", "World", (0.0, 0.5, 40.0), (0.0, 60.0, 0.0))
    table("terrain_patch", node="TractorSpot", radius=6.0)
    emit("# The yard's concrete slab the tractor is parked on (it also shares the height fields' mask bit 0x2).")
    node("TractorYard", "TractorSpot", (0.0, -0.5, 0.0))
    table("body", node="TractorYard", mass=1.0, dynamic=False)
    table("geometry", node="TractorYard", body="TractorYard", type="box", size=[6.0, 0.5, 6.0], mask=3)
    node("Lynx", "TractorSpot")
    node("TractorChassis", "Lynx", (0.0, 1.2, 0.0))
    table("body", node="TractorChassis", mass=2500.0)
    table("geometry", node="TractorChassis", body="TractorChassis", type="box", mask=3, size=[0.9, 0.35, 1.8])
    table("mesh", name="tractor_body", shape="box", size=[1.8, 0.7, 3.6], node="TractorChassis", material="farm_red",
          casts_shadow=True)
    node("TractorCab", "TractorChassis", (0.0, 0.95, -0.5))
    table("mesh", name="tractor_cab", shape="box", size=[1.5, 1.2, 1.4], node="TractorCab", material="farm_red",
          casts_shadow=True)
    for suffix, x, z in WHEELS:
        wheel, tyre, axle = "TractorWheel" + suffix, "TractorTyre" + suffix, "TractorAxle" + suffix
        node(wheel, "Lynx", (x, 0.65, z))
        table("body", node=wheel, mass=120.0)
        node(tyre, wheel, rotation=(0.0, 0.0, 90.0))
        table("geometry", node=tyre, body=wheel, type="capsule", mask=3, size=[0.65, 0.2, 0.0], material="rubber")
        table("mesh", name="tractor_tyre_" + suffix.lower(), shape="cylinder", size=[1.3, 0.45], node=tyre,
              material="farm_blue", casts_shadow=True)
        node(axle, "TractorChassis", (x, -0.55, z), (0.0, 90.0, 0.0))
        table("joint", node=axle, type="revolute", body_a="TractorChassis", body_b=wheel)
    for suffix, x, y, z in LIGHTS:
        node("Tractor" + suffix, "TractorChassis", (x, y, z), visible=False)
    table("game_vehicle", node="Lynx", body="TractorChassis", wheels=["TractorWheel" + s for s, _, _ in WHEELS],
          lights=["Tractor" + s for s, _, _, _ in LIGHTS], paint=["TractorChassis", "TractorCab"],
          shop_item="Tractor110", fuel=100.0)


def copy_section(path, start, end):
    """Lines of another manifest from the line starting with start up to (not including) end."""
    with open(path) as f:
        lines = f.read().split("\n")
    first = next(i for i, l in enumerate(lines) if l.startswith(start))
    last = next((i for i, l in enumerate(lines) if i > first and l.startswith(end)), len(lines)) if end else len(lines)
    return lines[first:last]


def machines_blocks(path, prefixes, kinds):
    """The tables of another manifest that name a node or an object starting with one of the prefixes,
    or are of one of the kinds, each with the sub-tables that follow it."""
    with open(path) as f:
        lines = f.read().split("\n")
    blocks, current = [], None
    for line in lines:
        if line.startswith("[") or line.startswith("#"):
            current = [line] if line.startswith("[") else None
            if current:
                blocks.append(current)
        elif current is not None:
            current.append(line)
    chosen, taken = [], False
    for block in blocks:
        header = block[0].strip()
        if "." in header:
            if taken:
                chosen.append(block)
            continue
        names = [l.split("=", 1)[1].strip().strip('"') for l in block[1:]
                 if l.startswith("name =") or l.startswith("node =")]
        taken = header in kinds or any(n.startswith(prefixes) for n in names)
        if taken:
            chosen.append(block)
    return chosen


def implement():
    emit("# The bale fork (the machines repository's, with its shop item) and a big bale beside the tractor,")
    emit("# on a slab of their own.")
    node("ImplementSpot", "World", (2.0, 0.0, 34.0), (0.0, -20.0, 0.0))
    node("ImplementYard", "ImplementSpot", (4.0, -0.5, 1.7))
    table("body", node="ImplementYard", mass=1.0, dynamic=False)
    table("geometry", node="ImplementYard", body="ImplementYard", type="box", size=[5.0, 0.5, 7.0], mask=3)
    colours = {'"machine_paint"': '"farm_yellow"', '"machine_metal"': '"farm_gravel"',
               '"bale_straw"': '"farm_yellow"', 'parent = "Machines"': 'parent = "ImplementSpot"'}
    for block in machines_blocks(os.path.join(CONTENT, "machines.toml"), ("BaleFork", "BigBale"),
                                 ("[[game_implement]]", "[[fork_lifter]]")):
        for line in block:
            for old, new in colours.items():
                line = line.replace(old, new)
            emit(line)


def sky_and_weather():
    emit("# The sky, the day's sun light and the weather's effect settings, as the scene has them.")
    for line in copy_section(os.path.join(CONTENT, "scene.toml"), "# The sky:", "# Smoke rising"):
        emit(line)


def fields_and_land():
    emit("# The fields: each a plot of land with its outline (world x, y, z) and a field the hired workers")
    emit("# work. The farm owns the first; the others are for sale at 2 a square metre.")
    for i, (name, x0, z0, x1, z1) in enumerate(FIELDS):
        node(name, "World", ((x0 + x1) / 2.0, 0.0, (z0 + z1) / 2.0))
        table("initial_field", node=name, name="loca" + name)
        # The worked field's corners, on the first child of its node.
        node(name + "Corners", name, visible=False)
        table("curve", node=name + "Corners", points=[[x0, 0.0, z0], [x1, 0.0, z0], [x1, 0.0, z1], [x0, 0.0, z1]])
        node(name + "Plot", "World")
        node(name + "Outline", name + "Plot", visible=False)
        price = round((x1 - x0) * (z1 - z0) * 2.0)
        table("land", node=name + "Plot", name="locaLand" + name[len("Field"):],
              flags=["owned", "sellable"] if i == 0 else ["sellable"], price=float(price), area=(x1 - x0) * (z1 - z0),
              view_point=[(x0 + x1) / 2.0, 30.0, z0 - 20.0],
              outline=[[x0, 0.0, z0], [x1, 0.0, z0], [x1, 0.0, z1], [x0, 0.0, z1]])


def trade():
    emit("# What the farm grows and sells: the storage in the yard keeps it, the market buys it.")
    table("trade_item_class", name="plantproduct")
    table("trade_item_class", name="plantproduct.grain.wheat", parent="plantproduct", unit_price=0.25)
    table("trade_item_class", name="plantproduct.grain.corn", parent="plantproduct", unit_price=0.2)
    # The status window lists the farm's stores by these node names; the grain storage holds the door.
    node("PlayerGrainStorage", "Yard")
    node("StorageDoor", "PlayerGrainStorage", (-40.0, 0.0, 19.0))
    table("trade_storage", node="StorageDoor", type="items", player=True, classes=["plantproduct"],
          box=[[-3.0, -0.5, -2.0], [3.0, 3.0, 2.0]])
    node("MarketDock", "Market", (0.0, 0.0, -10.0))
    table("trade_storage", node="MarketDock", type="items", classes=["plantproduct"], sell_price_factor=0.8,
          box=[[-8.0, -0.5, -3.0], [8.0, 3.0, 3.0]])


def doors_and_lamps():
    emit("# The shed's door opens for the player on foot (the home field's land must be owned), and the yard")
    emit("# lamp glows in the evening, from a drawn hour between 18:00 and 19:30 until one between 22:00 and 23:00.")
    box("ShedDoor", "Yard", (-24.0, 0.0, 4.9), (4.0, 4.5, 0.2), "farm_red", shadow=False)
    table("door", node="ShedDoor", flags=1, land=FIELDS[0][0] + "Plot")
    box("YardLampPost", "Yard", (-14.0, 0.0, 20.0), (0.2, 4.0, 0.2), "farm_gravel")
    node("YardLampGlow", "Yard", (-14.0, 4.2, 20.0), visible=False)
    table("light", node="YardLampGlow", type="point", color=[1.0, 0.85, 0.6], intensity=1.0, range=12.0)
    table("day_time_node", show="YardLampGlow", start=[18.0, 19.5], end=[22.0, 23.0])


def buildings():
    emit("# The buildings the player can buy in the administration view and place on owned land: a tool")
    emit("# shed that levels and gravels the ground under it, and a grain bin with a storage inside that")
    emit("# follows the slope. Each has a hidden template and two ready copies; the terrain editor's free")
    emit("# props carry the placed ones.")
    kinds = [("ToolShed", "building.toolshed", 12000.0, 0x2 | 0x8, "sheds", (6.0, 3.5, 5.0), "farm_blue"),
             ("GrainBin", "building.grainbin", 18000.0, 0x2 | 0x4, "silos", (4.0, 6.0, 4.0), "farm_yellow")]
    for name, prop, price, flags, category, size, material in kinds:
        node(name, "World", visible=False)
        copies = []
        for i in (1, 2):
            copy = "%s.%d" % (name, i)
            node(copy, "World", visible=False)
            box(copy + ".Body", copy, (0.0, 0.0, 0.0), size, material)
            copies.append(copy)
            if name == "GrainBin":
                node(copy + ".Hatch", copy, (0.0, 0.0, -size[2] / 2.0 - 1.0))
                table("trade_storage", node=copy + ".Hatch", type="items", player=True, classes=["plantproduct"],
                      box=[[-2.0, -0.5, -1.0], [2.0, 3.0, 1.0]])
        table("placeable_object", name=name, prop=prop, copies=copies, price=price, flags=flags, category=category,
              box=[-size[0] / 2.0, 0.0, -size[2] / 2.0, size[0] / 2.0, size[1], size[2] / 2.0])
    emit("[editor_props]")
    emit("count = 16")
    emit()
def help_and_locations():
    emit("# The level settings: help points near the yard's buildings, the market and the showroom (texts")
    emit("# \"locaHelpTitle_<name>\" and \"locaHelpText_<name>\"), and the places the administration view's")
    emit("# location bar flies to.")
    emit("[game_settings]")
    emit("locations = %s" % value(["Yard", FIELDS[0][0], FIELDS[1][0], FIELDS[2][0], "Market", "Showroom"]))
    emit()
    for name, x, z in (("Silo", -6.0, -1.0), ("Storage", -40.0, 22.0), ("Market", -140.0, 76.0),
                       ("Showroom", 110.0, -22.0)):
        emit("[[game_settings.help_points]]")
        emit("position = %s" % value([x, round(height_at(x, z), 2) + 1.5, z]))
        emit("name = %s" % value(name))
        emit()


def tutorial():
    emit("# A first tutorial on the farm: read the window, walk to the silo, and the yard is yours.")
    node("TutorialFlare0", "Yard", (-6.0, 0.0, -4.0), visible=False)
    node("TutorialStart", "Yard", (0.0, 0.0, -12.0))
    node("TutorialSilo", "Yard", (-6.0, 0.0, -4.0))
    node("TutorialEnd", "Yard", (0.0, 0.0, -12.0))
    emit("[[tutorial]]")
    emit("name = %s" % value("locaTutorialFirstSteps"))
    emit("player_start = %s" % value([0.0, 1.0, -12.0]))
    emit("player_look = %s" % value([-0.5, 0.0, 1.0]))
    emit("flares = %s" % value(["TutorialFlare0"]))
    emit()
    for fields in (dict(node="TutorialStart", type=0, title="locaTutorialWelcomeTitle", text="locaTutorialWelcomeText"),
                   dict(node="TutorialSilo", type=2, flare=1, step=1, title="locaTutorialSiloTitle",
                        text="locaTutorialSiloText", location={"kind": 1, "mode": 1, "reference": 0, "radius": 5.0}),
                   dict(node="TutorialEnd", type=0, step=2, title="locaTutorialDoneTitle", text="locaTutorialDoneText")):
        emit("[[tutorial.stages]]")
        for k, v in fields.items():
            emit("%s = %s" % (k, value(v)))
        emit()


def ambient_sounds():
    emit("# Where the sound player plays its random ambient sounds around the camera.")
    node("RandomAmbientSounds", "World")
    for i in range(1, 5):
        node("AmbientSpot%d" % i, "RandomAmbientSounds")


def main():
    write_ground()
    header()
    textures_and_materials()
    terrain()
    cameras_and_light()
    emit("[physics]")
    emit("gravity = [0.0, -9.81, 0.0]")
    emit()
    yard()
    market_and_showroom()
    tractor()
    implement()
    fields_and_land()
    trade()
    doors_and_lamps()
    buildings()
    help_and_locations()
    tutorial()
    sky_and_weather()
    ambient_sounds()
    while out and out[-1] == "":
        out.pop()
    files[os.path.join(CONTENT, "farm.toml")] = ("\n".join(out) + "\n").encode()
    if "--check" in sys.argv[1:]:
        stale = []
        for path, data in sorted(files.items()):
            try:
                with open(path, "rb") as f:
                    current = f.read()
            except OSError:
                current = None
            if current != data:
                stale.append(os.path.relpath(path, CONTENT))
        for path in stale:
            print("content/%s differs from what content/farm/generate.py writes: run it again" % path,
                  file=sys.stderr)
        return 1 if stale else 0
    for path, data in files.items():
        with open(path, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the demo farm's sources: content/farm.toml (the level's manifest), beside this script
heights.png (16-bit grey heights) and layers.png (8-bit ground layers), and the herd's skinned animal
with its idle, walk and run animations, content/models/cow.gltf.

The farm is 1024 m x 1024 m around the world's origin, x east, z north. The yard, the fields, the
market and the showroom lie on level ground at height 0 within 260 m of the origin; beyond, low
hills rise and fall by a few metres. Run it again after changing the layout:

    content/farm/generate.py

With --check it writes nothing and fails when a written file differs from what it would write.
"""
import base64
import colorsys
import json
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CONTENT = os.path.dirname(HERE)
# The interface's generators' PNG writer.
sys.path.insert(0, os.path.join(CONTENT, "ui"))
import generated  # noqa: E402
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
# How far a plot of land reaches beyond its field on every side (m).
PLOT_MARGIN = 10.0
# Gravel roads as polylines of (x, z) points and their width.
ROADS = [
    ([(-500.0, -30.0), (-200.0, -30.0), (0.0, -20.0), (200.0, -40.0), (500.0, -40.0)], 8.0),
    ([(0.0, -500.0), (0.0, -20.0), (10.0, 60.0), (30.0, 200.0), (60.0, 500.0)], 7.0),
    ([(-130.0, -30.0), (-130.0, 120.0)], 6.0),
]
YARD = (-60.0, 0.0, 60.0, 50.0)
# The hired workers' roads (curves below "AI"/"Roads"): the gravel roads cut where another road or a
# field's lane meets them (the workers' route search joins roads only at their ends), and a lane
# from a road to a corner of each field ("SlowRoad").
WORKER_ROADS = [
    [(-500.0, -30.0), (-200.0, -30.0)],
    [(-200.0, -30.0), (-130.0, -26.5)],
    [(-130.0, -26.5), (0.0, -20.0)],
    [(0.0, -20.0), (200.0, -40.0)],
    [(200.0, -40.0), (500.0, -40.0)],
    [(0.0, -500.0), (0.0, -20.0)],
    [(0.0, -20.0), (10.0, 60.0)],
    [(10.0, 60.0), (30.0, 200.0), (60.0, 500.0)],
    [(-130.0, -26.5), (-130.0, 120.0)],
]
WORKER_LANES = [
    ("FieldHomeLane", [(10.0, 60.0), (40.0, 60.0)]),
    ("FieldWestLane", [(-200.0, -30.0), (-200.0, -80.0)]),
    ("FieldSouthLane", [(200.0, -40.0), (200.0, -110.0)]),
]


# The files made, by path, written (or compared) at the end.
files = {}


def write_png(path, width, height, depth, rows, rgba=False):
    """A grey PNG of 8 or 16 bits; rows is a list of lists of values (with rgba, of 8-bit (r, g, b, a)
    tuples)."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for v in row:
            raw += bytes(v) if rgba else struct.pack(">H", v) if depth == 16 else bytes([v])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, 6 if rgba else 0, 0, 0, 0))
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
# The herd's animal: a skinned glTF model with its idle, walk and run animations

# The joints as (name, parent index, position relative to the parent); x across, y up, z forward.
COW_JOINTS = [
    ("root", -1, (0.0, 0.0, 0.0)),
    ("head", 0, (0.0, 0.3, 0.7)),
    ("leg_fl", 0, (0.2, -0.05, 0.55)),
    ("leg_fr", 0, (-0.2, -0.05, 0.55)),
    ("leg_bl", 0, (0.2, -0.05, -0.55)),
    ("leg_br", 0, (-0.2, -0.05, -0.55)),
    ("tail", 0, (0.0, 0.4, -0.8)),
]
# The boxes of the hide as (joint, minimum, maximum) in the model's space.
COW_BOXES = [
    ("root", (-0.3, -0.05, -0.8), (0.3, 0.45, 0.7)),
    ("head", (-0.15, 0.2, 0.7), (0.15, 0.5, 1.05)),
    ("leg_fl", (0.14, -0.6, 0.49), (0.26, -0.05, 0.61)),
    ("leg_fr", (-0.26, -0.6, 0.49), (-0.14, -0.05, 0.61)),
    ("leg_bl", (0.14, -0.6, -0.61), (0.26, -0.05, -0.49)),
    ("leg_br", (-0.26, -0.6, -0.61), (-0.14, -0.05, -0.49)),
    ("tail", (-0.03, 0.0, -0.84), (0.03, 0.4, -0.78)),
]


def cow_global(index):
    x = y = z = 0.0
    while index >= 0:
        _, parent, (px, py, pz) = COW_JOINTS[index]
        x, y, z, index = x + px, y + py, z + pz, parent
    return x, y, z


def turn(axis, angle):
    """A glTF rotation (x, y, z, w) by angle radians about axis 0 (x), 1 (y) or 2 (z)."""
    q = [0.0, 0.0, 0.0, math.cos(angle / 2.0)]
    q[axis] = math.sin(angle / 2.0)
    return q


def cow_animations():
    """(name, seconds, {joint: (axis, [angle at each of the keys])}): eight keys a loop and the first
    again at its end, so that every animation loops without a step."""
    steps = 8
    wave = [math.sin(2.0 * math.pi * k / steps) for k in range(steps + 1)]
    calm = [0.5 - 0.5 * math.cos(2.0 * math.pi * k / steps) for k in range(steps + 1)]
    return [
        # Grazing: the head goes down and up again, the tail swishes.
        ("idle", 4.0, {"head": (0, [0.35 * v for v in calm]), "tail": (2, [0.3 * v for v in wave])}),
        # Walking: the legs swing in diagonal pairs, the head nods twice a stride.
        ("walk", 1.2, {"leg_fl": (0, [0.35 * v for v in wave]), "leg_br": (0, [0.35 * v for v in wave]),
                       "leg_fr": (0, [-0.35 * v for v in wave]), "leg_bl": (0, [-0.35 * v for v in wave]),
                       "head": (0, [0.08 * abs(v) for v in wave])}),
        # Running: the front legs together and the back legs together, wider.
        ("run", 0.6, {"leg_fl": (0, [0.7 * v for v in wave]), "leg_fr": (0, [0.7 * v for v in wave]),
                      "leg_bl": (0, [-0.7 * v for v in wave]), "leg_br": (0, [-0.7 * v for v in wave]),
                      "head": (0, [-0.15 * v for v in wave]), "tail": (0, [-0.5 * abs(v) for v in wave])}),
    ]


def write_cow_model(path):
    names = [j[0] for j in COW_JOINTS]
    positions, normals, uvs, joints, weights, indices = [], [], [], [], [], []
    for joint, lo, hi in COW_BOXES:
        for axis in range(3):
            for side in (0, 1):
                normal = [0.0, 0.0, 0.0]
                normal[axis] = 1.0 if side else -1.0
                a, b = (axis + 1) % 3, (axis + 2) % 3
                base = len(positions)
                for k in range(4):
                    p = [0.0, 0.0, 0.0]
                    p[axis] = hi[axis] if side else lo[axis]
                    p[a] = hi[a] if k & 1 else lo[a]
                    p[b] = hi[b] if k & 2 else lo[b]
                    positions.append(p)
                    normals.append(normal)
                    uvs.append([float(k & 1), float((k >> 1) & 1)])
                    joints.append([names.index(joint), 0, 0, 0])
                    weights.append([1.0, 0.0, 0.0, 0.0])
                # Counter-clockwise seen from outside, as glTF wants its front faces: the edge cross
                # product along the normal.
                order = (0, 1, 3, 0, 3, 2)
                p0, p1, p3 = positions[base], positions[base + 1], positions[base + 3]
                u = [p1[i] - p0[i] for i in range(3)]
                v = [p3[i] - p0[i] for i in range(3)]
                cross = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
                if sum(cross[i] * normal[i] for i in range(3)) < 0:
                    order = (0, 3, 1, 0, 2, 3)
                indices += [base + i for i in order]

    blob = bytearray()
    views, accessors = [], []

    def add(values, fmt, component, kind, count, bounds=False):
        while len(blob) % 4:
            blob.append(0)
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(values) * struct.calcsize("<" + fmt)})
        for v in values:
            blob.extend(struct.pack("<" + fmt, v))
        accessor = {"bufferView": len(views) - 1, "componentType": component, "count": count, "type": kind}
        if bounds:
            width = len(values) // count
            accessor["min"] = [min(values[i::width]) for i in range(width)]
            accessor["max"] = [max(values[i::width]) for i in range(width)]
        accessors.append(accessor)
        return len(accessors) - 1

    def flat(rows):
        return [float(v) for row in rows for v in row]

    n = len(positions)
    position = add(flat(positions), "f", 5126, "VEC3", n, bounds=True)
    normal = add(flat(normals), "f", 5126, "VEC3", n)
    uv = add(flat(uvs), "f", 5126, "VEC2", n)
    joint = add([v for row in joints for v in row], "B", 5121, "VEC4", n)
    weight = add(flat(weights), "f", 5126, "VEC4", n)
    index = add(indices, "H", 5123, "SCALAR", len(indices))
    inverse = []
    for j in range(len(COW_JOINTS)):
        x, y, z = cow_global(j)
        inverse += [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, -x, -y, -z, 1.0]
    inverse_bind = add(inverse, "f", 5126, "MAT4", len(COW_JOINTS))

    nodes = [{"name": "cow", "mesh": 0, "skin": 0}]
    for name, parent, (x, y, z) in COW_JOINTS:
        nodes.append({"name": name, "translation": [x, y, z]})
    for j, (_, parent, _) in enumerate(COW_JOINTS):
        if parent >= 0:
            nodes[parent + 1].setdefault("children", []).append(j + 1)
    animations = []
    for name, seconds, moves in cow_animations():
        channels, samplers = [], []
        for joint_name, (axis, angles) in moves.items():
            times = [seconds * k / (len(angles) - 1) for k in range(len(angles))]
            keys = add(times, "f", 5126, "SCALAR", len(times), bounds=True)
            turns = add([v for a in angles for v in turn(axis, a)], "f", 5126, "VEC4", len(angles))
            samplers.append({"input": keys, "output": turns, "interpolation": "LINEAR"})
            channels.append({"sampler": len(samplers) - 1,
                             "target": {"node": names.index(joint_name) + 1, "path": "rotation"}})
        animations.append({"name": name, "channels": channels, "samplers": samplers})

    model = {
        "asset": {"version": "2.0", "generator": "content/farm/generate.py"},
        "scene": 0,
        "scenes": [{"nodes": [0, 1]}],
        "nodes": nodes,
        "skins": [{"joints": list(range(1, len(COW_JOINTS) + 1)), "inverseBindMatrices": inverse_bind,
                   "skeleton": 1}],
        "meshes": [{"name": "cow", "primitives": [{"attributes": {"POSITION": position, "NORMAL": normal,
                                                                 "TEXCOORD_0": uv, "JOINTS_0": joint,
                                                                 "WEIGHTS_0": weight},
                                                  "indices": index, "mode": 4}]}],
        "animations": animations,
        "buffers": [{"byteLength": len(blob),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(bytes(blob)).decode()}],
        "bufferViews": views,
        "accessors": accessors,
    }
    files[path] = (json.dumps(model, indent=1) + "\n").encode()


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


def table(table_kind, **fields):
    emit("[[%s]]" % table_kind)
    for k, v in fields.items():
        emit("%s = %s" % (k, value(v)))
    emit()


def node(name, parent=None, position=None, rotation=None, visible=True, prop=False):
    fields = {"name": name}
    if parent:
        fields["parent"] = parent
    if position:
        fields["position"] = [float(p) for p in position]
    if rotation:
        fields["rotation"] = [float(r) for r in rotation]
    if not visible:
        fields["visible"] = False
    if prop:
        fields["prop"] = True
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
    emit("# storage, chicken coop, pasture), three fields, a market (with a stall, an unloading station and a")
    emit("# feed shop's silo) and a showroom, and the tractor in the yard; the sky, the day's sun with its")
    emit("# shadows, the weather settings, chimney smoke and the ambient sounds. Written by")
    emit("# content/farm/generate.py; edit the script, not this file.")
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
                              ("smoke", "textures/smoke.png", None), ("leaf", "textures/leaf.png", None)]:
        fields = {"name": name, "source": source}
        if fmt:
            fields["format"] = fmt
        table("texture", **fields)
    for name, texture in [("farm_red", "red"), ("farm_yellow", "yellow"), ("farm_blue", "blue"),
                          ("farm_gravel", "gravel"), ("farm_soil", "soil"), ("farm_leaf", "leaf")]:
        table("material", name=name, shader="Shader_deferredrendering_gbuffer", textures={"Color0": texture},
              layouts=["mesh"])


def terrain():
    emit("# The ground: heights.png gives the relief (0 .. 65535 for -50 .. +50 m), layers.png the ground")
    emit("# (0 grass, 1 the fields' soil, 2 the gravel of the yard and the roads). The fields lie ploughed.")
    node("Terrain", "World", (-SIZE / 2.0, 0.0, -SIZE / 2.0))
    table("terrain", node="Terrain", file="farm.terrain", size=[SIZE, 100.0, SIZE], samples_per_metre=1,
          heights="farm/heights.png", layers="farm/layers.png", ploughed=[SOIL],
          textures={"layer0": "grass", "layer1": "soil", "layer2": "gravel"})


def terrain_settings():
    """The terrain shader's settings of the farm: the layer textures every 8 m, the detail normals every
    4 m at a quarter's strength; the meadow grass a little warmer and the fields' soil a little darker
    than their textures, the gravel as it is."""
    emit("# The terrain shader's settings: [0] layer tiling, detail normal tiling and strength; [1] .. [5] the")
    emit("# tints of ground layers 0-4 (w 1: applied), [6] of the worked ground, [7] of the roads.")
    emit("[terrain_settings]")
    emit("vectors = %s" % value([[8.0, 4.0, 0.25, 0.0], [1.0, 0.95, 0.85, 1.0], [0.9, 0.85, 0.8, 1.0],
                                 [1.0, 1.0, 1.0, 1.0]]))
    emit()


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
    showroom_scene()


def showroom_scene():
    emit("# The showroom's scene behind the hall: a lit stand where the machine on show turns under the")
    emit("# orbiting camera, the upgrade room's place beside it, and the entry whose icon floats in front")
    emit("# of the sign. The room's record names them; the machines it offers are the shop items.")
    table("texture", name="showroom_icon", source="textures/ui/star_full.png")
    table("texture", name="upgrade_icon", source="textures/ui/star_half.png")
    node("ShowRoom1", "Showroom", (0.0, 0.0, 40.0))
    box("ShowRoomFloor", "ShowRoom1", (0.0, 0.0, 0.0), (18.0, 0.2, 18.0), "farm_gravel", shadow=False)
    node("ShowRoomMachineryPosition", "ShowRoom1", (0.0, 0.2, 0.0))
    node("ShowRoomVehicle", "ShowRoomMachineryPosition", visible=False)
    node("ShowRoomImplement", "ShowRoomMachineryPosition", visible=False)
    node("ShowRoomUpgradePosition", "ShowRoom1", (6.0, 0.2, 0.0))
    node("UpgradeEntrance", "ShowRoom1", (-8.0, 0.0, 8.0))
    node("ShowRoomPivot", "ShowRoom1", (0.0, 1.5, 0.0))
    node("CameraShowRoom", "ShowRoomPivot", (0.0, 2.0, -7.5), (15.0, 0.0, 0.0))
    table("camera", node="CameraShowRoom", fov=[45.0, 70.0], near=0.3, far=500.0)
    node("ShowRoomLights", "ShowRoom1")
    for i, (x, z) in enumerate(((-5.0, -5.0), (5.0, 5.0))):
        node("ShowRoomLight%d" % i, "ShowRoomLights", (x, 6.0, z), visible=False)
        table("light", node="ShowRoomLight%d" % i, type="point", color=[1.0, 0.97, 0.9], intensity=1.2,
              range=20.0)
    node("ShowRoomEntry", "Showroom", (0.0, 2.5, -3.0))
    # The paint room's 32 x 32 colours: hues across, light to dark down.
    palette = []
    for row in range(32):
        for column in range(32):
            r, g, b = colorsys.hsv_to_rgb(column / 32.0, 0.25 + 0.75 * min(1.0, row / 16.0),
                                          1.0 - 0.8 * max(0.0, (row - 16) / 16.0))
            palette.append(0xFF000000 | int(b * 255) << 16 | int(g * 255) << 8 | int(r * 255))
    emit("[showroom]")
    for key, name in (("camera", "CameraShowRoom"), ("machinery", "ShowRoomMachineryPosition"),
                      ("upgrades", "ShowRoomUpgradePosition"), ("upgrade_entrance", "UpgradeEntrance"),
                      ("vehicle_prop", "ShowRoomVehicle"), ("implement_prop", "ShowRoomImplement"),
                      ("building", "Showroom"), ("entry", "ShowRoomEntry"), ("entry_icon", "showroom_icon"),
                      ("upgrade_icon", "upgrade_icon")):
        emit("%s = %s" % (key, value(name)))
    emit("palette = [")
    rows = [", ".join("0x%08X" % c for c in palette[i:i + 8]) for i in range(0, len(palette), 8)]
    emit("    " + ",\n    ".join(rows))
    emit("]")
    emit()


WHEELS = [("FL", -1.15, 1.30), ("FR", 1.15, 1.30), ("RL", -1.15, -1.30), ("RR", 1.15, -1.30)]
LIGHTS = [("Head0", -0.60, 0.20, 1.80), ("Head1", 0.60, 0.20, 1.80), ("Head2", 0.00, 1.60, 0.20),
          ("Work", 0.00, 1.60, -1.20), ("Brake", -0.60, 0.10, -1.80), ("Reverse", 0.60, 0.10, -1.80),
          ("Beacon0", -0.50, 1.65, -0.50), ("Beacon1", 0.50, 1.65, -0.50)]


# What the implements on a three-point lift weigh (the lift's forces follow what hangs on it): the
# 3 m sower and the combine's 6 m header; the workers' cultivator (900 kg in the workers' machines) is
# made light below.
SOWER_MASS = 650.0
CULTIVATOR_MASS = 0.25
# The hired worker's headland turn with the cultivator (m): the turn swings 0.4 of it to either side
# of the row end and leads into the next band over 0.3 of it and the tractor's turning radius (5.2 m).
# The workers' machines' 6 m suit a tighter tractor: the farm's tractor leaves so narrow a turn 35
# degrees off its next band and cannot straighten up before the band's start.
CULTIVATOR_TURN_WIDTH = 10.0
HEADER_MASS = 1200.0
# The lift arm (lower links and lift rods together) between the machine's body and the implement: the
# solver keeps the chain of a heavy body, the arm and an implement of up to three times the arm's mass
# still and raises it steadily; a lighter arm lets a heavy implement shake it. The machine's body is
# lighter by its arms, so that the machine weighs what it did.
LIFT_ARM_MASS = 400.0
# The height of the combine's front lower links (arm 0.8 m) at which the header is coupled.
HEADER_COUPLING = -0.2
# The sower's hopper (units of seed grain) and what it sows a second; the combine's grain tank.
SOWER_HOLDS = 1000.0
SOWER_RATE = 2.0
COMBINE_TANK = 8000.0
COMBINE_UNLOAD = 400.0   # units a second through the unloading pipe
TRAILER_HOLDS = 12000.0
TRAILER_TIP = 500.0      # units a second through the tipped trailer's chute


def linkage(prefix, machine, chassis, hinge, arm=0.8, front=False, hook=False, action_inputs=None):
    """A three-point lift on the chassis body: an arm on a motorised hinge at `hinge` (chassis terms)
    pointing backwards (forwards for a front linkage), the lock that holds it still, the hidden joint
    at the arm's end that takes an implement, the connector there, an optional drawbar hook below it,
    and the machine action that raises and lowers the lift."""
    x, y, z = hinge
    sign = 1.0 if front else -1.0
    side = "Front" if front else "Rear"
    arm_node, end = prefix + side + "LiftArm", prefix + side + "LowerLinks"
    node(arm_node, chassis, (x, y, z + sign * arm / 2.0))
    # The arm sits between the heavy chassis and the heavy implement welded to it: with the solver's
    # default passes the chain does not settle (a combine's header shakes on the locked lift and the
    # lift cannot raise it again), so the arm asks for the most passes.
    table("body", node=arm_node, mass=LIFT_ARM_MASS, iterations=32)
    table("geometry", node=arm_node, body=arm_node, type="box", mask=0, size=[0.3, 0.04, arm / 2.0])
    table("mesh", name=arm_node.lower(), shape="box", size=[0.9, 0.08, arm], node=arm_node, material="farm_gravel",
          casts_shadow=True)
    node(end, arm_node, (0.0, 0.0, sign * arm / 2.0), visible=False)
    table("joint", node=end, type="fixed", body_a=arm_node)
    node(prefix + side + "LiftHinge", chassis, hinge, (0.0, 90.0 if front else -90.0, 0.0))
    table("joint", node=prefix + side + "LiftHinge", type="revolute", body_a=chassis, body_b=arm_node,
          motor=[0.0, 10.0, 0.0])
    node(prefix + side + "LiftLock", chassis, hinge)
    table("joint", node=prefix + side + "LiftLock", type="fixed", body_a=chassis, body_b=arm_node)
    connector = prefix + side
    node(connector, chassis, (x, y, z + sign * arm))
    if hook:
        node(prefix + side + "Hook", chassis, (x, y - 0.35, z + sign * 0.4))
        node(prefix + side + "HookJoint", chassis, (x, y - 0.35, z + sign * 0.4), visible=False)
        table("joint", node=prefix + side + "HookJoint", type="spherical", body_a=chassis)
    fields = dict(machine=machine, node=connector, flags=["lift", "front"] if front else ["lift"],
                  coupling_joint=end, lift_joint=prefix + side + "LiftHinge", lock_joint=prefix + side + "LiftLock",
                  arm_length=arm, pivot_height=0.0, heights=[-0.28, 0.28])
    table("vehicle_connector", **fields)
    if hook:
        emit("[[vehicle_connector.hook]]")
        emit('node = "%s"' % (prefix + side + "Hook"))
        emit('connection_joint = "%s"' % (prefix + side + "HookJoint"))
        emit()
    # A hired worker raises and lowers the implement on the rear lift through the action of this name.
    name = "FrontLift" if front else "Hydraulics"
    action(machine, name, action_inputs or ["MachineAction1"], 1, kind="vehicle_control", control=0,
           connector=connector)


def three_point(machine, frame, low, heights=(-0.28, 0.28), coupling=-0.2, pitch=0.0, storage=None):
    """The attachment of a three-point implement, its lower coupling point at `low` (frame terms),
    turned by `pitch` degrees about the lower links' axis when it is pulled onto them; with storage,
    the implement's storage that goes with the attachment (emptied on a reset, saved with it)."""
    node(machine + "LowPoint", frame, low)
    node(machine + "Attachment", frame)
    fields = dict(machine=machine, node=machine + "Attachment", flags=["three_point"], body=frame,
                  low_node=machine + "LowPoint", heights=list(heights), coupling_height=coupling)
    if pitch:
        fields["coupling_pitch"] = pitch
    if storage:
        fields["storage"] = storage
    table("extension_attachment", **fields)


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
    node("TractorSpot", "World", (0.0, 0.0, 40.0), (0.0, 60.0, 0.0))
    table("terrain_patch", node="TractorSpot", radius=6.0)
    emit("# The yard's concrete slab the tractor is parked on, its top flush with the yard's ground (it also")
    emit("# shares the height fields' mask bit 0x2): the tractor stands on the ground from the start.")
    node("TractorYard", "TractorSpot", (0.0, -0.25, 0.0))
    table("body", node="TractorYard", mass=1.0, dynamic=False)
    table("geometry", node="TractorYard", body="TractorYard", type="box", size=[6.0, 0.5, 6.0], mask=3)
    mark = len(out)
    node("Lynx", "TractorSpot")
    node("TractorChassis", "Lynx", (0.0, 1.2, 0.0))
    table("body", node="TractorChassis", mass=2500.0 - LIFT_ARM_MASS)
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
        hub("Tractor", suffix, "Lynx", "TractorChassis", 1.2, (x, 0.65, z), 120.0, suffix in TRACTOR_STEERED)
    for suffix, x, y, z in LIGHTS:
        node("Tractor" + suffix, "TractorChassis", (x, y, z), visible=False)
    table("game_vehicle", node="Lynx", body="TractorChassis", wheels=["TractorWheel" + s for s in TRACTOR_DRIVEN],
          lights=["Tractor" + s for s, _, _, _ in LIGHTS], paint=["TractorChassis", "TractorCab"],
          shop_item="Tractor110", fuel=100.0)
    emit("# The ground under the tractor wherever it goes: a physics patch of the terrain moving with its chassis.")
    table("terrain_patch", node="TractorChassis", body="TractorChassis", radius=8.0)
    tractor_drive()
    emit("# The rear three-point lift with its drawbar hook.")
    linkage("Tractor", "Lynx", "TractorChassis", (0.0, -0.2, -1.7), hook=True)
    ready_copies("tractor110", "Lynx", mark)

# The farmer on foot: the figure the game starts with, standing in the yard south of the tractor and
# facing it. Its actions in slot order: walking right, left, forward and back; looking down, up, right
# and left with the mouse; (unread); running; (unread); the joystick's moving and turning; entering
# the machine in front.
PLAYER_START = (0.0, 1.0, 29.0)
PLAYER_ACTIONS = ["moveright", "moveleft", "moveup", "movedown", "lookdown", "lookup", "lookright", "lookleft", "",
                  "run", "", "JoyMoveRight", "JoyMoveLeft", "JoyMoveForward", "JoyMoveBackward",
                  "JoyCameraRotateRight", "JoyCameraRotateLeft", "JoyCameraRotateBackward", "JoyCameraRotateForward",
                  "EnterVehicle"]


def player_part(name, parent, position, size, material, mass):
    """A light box body of the figure's look that nothing collides with (its geometry's mask is 0)."""
    node(name, parent, position)
    table("body", node=name, mass=mass)
    table("geometry", node=name, body=name, type="box", mask=0, size=[v / 2.0 for v in size])
    table("mesh", name=name.lower(), shape="box", size=[float(v) for v in size], node=name, material=material,
          casts_shadow=True)


def figure(prefix, position, visible):
    """One figure on foot, its nodes named after the prefix ("Player" for the first)."""
    node(prefix, "World", (position[0], 0.0, position[2]))
    node(prefix + "Body", prefix, (0.0, position[1], 0.0), visible=visible)
    table("body", node=prefix + "Body", mass=80.0)
    table("geometry", node=prefix + "Body", body=prefix + "Body", type="capsule", mask=3, size=[0.3, 1.2, 0.0])
    table("terrain_patch", node=prefix + "Body", body=prefix + "Body", radius=4.0)
    node(prefix + "Upright", prefix + "Body")
    table("joint", node=prefix + "Upright", type="d6", body_a=prefix + "Body",
          motions=["free", "free", "free", "locked", "locked", "locked"])
    node(prefix + "Eyes", prefix + "Body", (0.0, 0.75, 0.0))
    table("camera", node=prefix + "Eyes", fov=[45.0, 70.0], near=0.3, far=3000.0)
    player_part(prefix + "Torso", prefix + "Body", (0.0, 0.2, 0.0), (0.5, 0.5, 0.3), "farm_blue", 5.0)
    node(prefix + "Aim", prefix + "Body", rotation=(0.0, 0.0, 90.0))
    table("joint", node=prefix + "Aim", type="d6", body_a=prefix + "Body", body_b=prefix + "Torso",
          motions=["locked", "locked", "locked", "free", "locked", "locked"])
    player_part(prefix + "Head", prefix + "Torso", (0.0, 0.35, 0.0), (0.22, 0.22, 0.22), "farm_yellow", 2.0)
    node(prefix + "Tilt", prefix + "Torso", (0.0, 0.25, 0.0), (0.0, 90.0, 0.0))
    table("joint", node=prefix + "Tilt", type="revolute", body_a=prefix + "Torso", body_b=prefix + "Head")
    node(prefix + "Hand", prefix + "Torso", (0.0, 0.0, 0.7), visible=False)
    table("joint", node=prefix + "Hand", type="spherical", body_a=prefix + "Torso")
    table("player", camera=prefix + "Eyes", body=prefix + "Body", link_joint=prefix + "Hand",
          aim_joint=prefix + "Aim", tilt_joint=prefix + "Tilt", actions=PLAYER_ACTIONS)


# One figure for each player of a multiplayer game: the host's first, then the guests' in their
# player ids' order.
PLAYER_FIGURES = 16


def player():
    emit("# The farmer on foot: an upright capsule that walks on the terrain it carries under it, the eyes'")
    emit("# camera on it, a torso turned to the view by the aim joint (its x axis points up), a head nodded")
    emit("# by the tilt joint about the torso's sideways axis (the hinge's z axis) and the hand's link joint")
    emit("# (off until an item is carried). New games put the figure at PlayerStartPos. The start is where")
    emit("# the body's centre stands, 1 m above the ground (as the game's ground probe puts it).")
    node("PlayerStartPos", "World", PLAYER_START)
    figure("Player", PLAYER_START, True)
    emit("# The guests' figures, one for each further player of a multiplayer game: hidden in a row behind")
    emit("# the start until their player comes into the game.")
    for n in range(1, PLAYER_FIGURES):
        figure("Guest%d" % n, (PLAYER_START[0] - 8.0 + n, PLAYER_START[1], PLAYER_START[2] + 3.0), False)


# The tractor's wheels in its drive model's order: the front pair first, the right (+x) wheel of each
# pair before the left one (the hired workers measure the wheel base from wheel 0 to 2 and lock
# wheel 2 to pivot right, 3 to pivot left). Its front pair steers.
TRACTOR_DRIVEN = ("FR", "FL", "RR", "RL")
TRACTOR_STEERED = ("FR", "FL")

# A steering knuckle weighs as much as the wheel it carries: a knuckle much lighter than the chassis
# above it makes a poorly conditioned joint chain, under which the steered wheels shimmy, skid and
# bounce the chassis. Its six-axis joint holds it to the steering angle with this spring and damper.
KNUCKLE_DRIVE = [200000.0, 20000.0, 0.0]


def hub(prefix, suffix, root, chassis, chassis_y, at, mass, steered):
    """The wheel's axle: a motorised revolute hinge across the machine at the wheel's centre `at` (root
    terms). A steered wheel's hinge hangs from a knuckle, which a six-axis joint on the chassis turns
    about the upright (the joint's x axis, pointing down); the drive model sets its angle."""
    x, y, z = at
    wheel, axle = prefix + "Wheel" + suffix, prefix + "Axle" + suffix
    holder = chassis
    if steered:
        knuckle, steer = prefix + "Knuckle" + suffix, prefix + "Steer" + suffix
        node(knuckle, root, at)
        table("body", node=knuckle, mass=mass)
        table("geometry", node=knuckle, body=knuckle, type="box", mask=0, size=[0.1, 0.1, 0.1])
        node(steer, chassis, (x, y - chassis_y, z), (0.0, 0.0, -90.0))
        table("joint", node=steer, type="d6", body_a=chassis, body_b=knuckle,
              motions=["locked", "locked", "locked", "free", "locked", "locked"], twist_drive=KNUCKLE_DRIVE)
        # The wheel reaches into the chassis's box; hinged to the knuckle, it would collide with it.
        # A joint with all six axes free joins the two for that alone: jointed bodies do not collide.
        node(prefix + "Clear" + suffix, chassis, (x, y - chassis_y, z))
        table("joint", node=prefix + "Clear" + suffix, type="d6", body_a=chassis, body_b=wheel, motions=["free"] * 6)
        holder = knuckle
    node(axle, chassis, (x, y - chassis_y, z), (0.0, 90.0, 0.0))
    table("joint", node=axle, type="revolute", body_a=holder, body_b=wheel, motor=[0.0, 0.0, 0.0])


def drive_model(root, body, prefix, wheels, force, brake, steer=("FR", "FL"), share=None, forward=14.0,
                reverse=12.0, steer_factor=1.0):
    """The machine's drive model: the player's moving keys drive, brake and steer it. `wheels`: its wheels
    (suffix, radius) in the drive model's order (FR, FL, RR, RL: the hired workers take wheels 0 and 2 as
    the right side); `share`: the driven wheels' suffixes (all when None), which share the gear's force;
    `steer`: the steered wheels, turned by `steer_factor` (negative on a rear-steered machine). `force` is
    the gear's drive force at rest (half of it at the forward limit), `brake` its braking and parking force;
    rolling without input it holds back with a twentieth of that.
    A negative steering angle turns the machine right, as a hired worker's steering target (its negated
    heading error) does: the right key is the drive model's third action and the steered wheels turn
    against the angle."""
    driven = share or [s for s, _ in wheels]
    table("drive_model", node=root, body=body, steer_limit=30.0, steer_rate=[60.0, 60.0, 0.0, 100.0],
          return_acceleration=200.0, steer_acceleration=200.0, ramp_rates=[4.0, 20.0],
          actions=["moveup", "movedown", "moveright", "moveleft", "handbrake", "togglehandbrake"])
    for suffix, radius in wheels:
        fields = dict(body=prefix + "Wheel" + suffix, drive_joint=prefix + "Axle" + suffix,
                      drive_share=1.0 / len(driven) if suffix in driven else 0.0)
        if suffix in steer:
            fields.update(steer_joint=prefix + "Steer" + suffix, steer=-steer_factor)
        fields["radius"] = radius
        table("drive_model.wheels", **fields)
    table("drive_model.gears", forward=forward, reverse=reverse, force=[force, force / 2.0, 0.0, forward],
          drive_time=0.5, release_time=1.0, release_time2=0.5, handbrake=brake, default=brake / 20.0,
          retard=[brake, brake, 0.0, 10.0], rise_time=0.2, decay_time=0.5)


def tractor_drive():
    emit("# The tractor's drive model: all four wheels driven through their axle motors, the front pair steered.")
    drive_model("Lynx", "TractorChassis", "Tractor", [(s, 0.65) for s in TRACTOR_DRIVEN], 12000.0, 16000.0)


# The showroom forecourt's machines: each stands on a slab of its own and is offered in the showroom.
# Wheels are bodies on axle hinges with a spoke across the tyre, so that their turning shows.
FORECOURT = {"Ferrox": (-18.0, -8.0, 0.0), "Corvion": (-9.0, -8.0, 0.0), "Header": (-9.0, -15.5, 0.0),
             "Cultivator": (0.0, -10.0, 0.0), "Sower": (6.0, -10.0, 0.0), "Trailer": (14.0, -9.0, 0.0)}


def spot(name, slab):
    x, z, yaw = FORECOURT[name]
    node(name + "Spot", "Showroom", (x, 0.5, z), (0.0, yaw, 0.0))
    node(name + "Slab", name + "Spot", (0.0, -0.5, 0.0))
    table("body", node=name + "Slab", mass=1.0, dynamic=False)
    table("geometry", node=name + "Slab", body=name + "Slab", type="box", size=[slab[0] / 2.0, 0.25, slab[1] / 2.0],
          mask=3)
    return name + "Spot"


def wheels_on(prefix, root, chassis, chassis_y, wheels, mass, material="farm_gravel", steered=None):
    """Wheels (suffix, x, z, diameter, width) as bodies on revolute axles of the chassis body; with
    `steered` (the suffixes of the steered wheels), the axles are a drive model's hubs."""
    for suffix, x, z, diameter, width in wheels:
        wheel, tyre, axle = prefix + "Wheel" + suffix, prefix + "Tyre" + suffix, prefix + "Axle" + suffix
        y = diameter / 2.0
        node(wheel, root, (x, y, z))
        table("body", node=wheel, mass=mass)
        node(tyre, wheel, rotation=(0.0, 0.0, 90.0))
        table("geometry", node=tyre, body=wheel, type="capsule", mask=3, size=[y, width / 2.0, 0.0],
              material="rubber")
        table("mesh", name=tyre.lower(), shape="cylinder", size=[diameter, width], node=tyre, material=material,
              casts_shadow=True)
        node(prefix + "Spoke" + suffix, tyre)
        table("mesh", name=(prefix + "Spoke" + suffix).lower(), shape="box", size=[diameter * 0.8, width + 0.06, 0.15],
              node=prefix + "Spoke" + suffix, material="farm_yellow")
        if steered is not None:
            hub(prefix, suffix, root, chassis, chassis_y, (x, y, z), mass, suffix in steered)
            continue
        node(axle, chassis, (x, y - chassis_y, z), (0.0, 90.0, 0.0))
        table("joint", node=axle, type="revolute", body_a=chassis, body_b=wheel)


def frame(name, parent, position, size, material, mass, patch=None, solid=None):
    """A body with a box geometry and mesh of the size, centred on its node (the geometry of the size
    `solid` when given); with patch, the body carries a physics patch of the terrain of that radius
    wherever it goes."""
    node(name, parent, position)
    table("body", node=name, mass=mass)
    table("geometry", node=name, body=name, type="box", mask=3, size=[v / 2.0 for v in solid or size])
    table("mesh", name=name.lower(), shape="box", size=[float(v) for v in size], node=name, material=material,
          casts_shadow=True)
    if patch:
        table("terrain_patch", node=name, body=name, radius=patch)


def part(name, parent, position, size, material, visible=True):
    """A mesh of the size on a node of its own (no body)."""
    node(name, parent, position, visible=visible)
    table("mesh", name=name.lower(), shape="box", size=[float(v) for v in size], node=name, material=material,
          casts_shadow=True)


def shop_item(name, model, category, brand, price, colour, colours, filter=None, **figures):
    fields = dict(name=name, model=model, category=category, brand=brand)
    if filter:
        fields["filter"] = filter
    fields["price"] = price
    fields.update(figures)
    table("shop_item", **fields)
    emit("[[shop_item.option]]")
    emit('name = "%s"' % colour)
    emit('kind = "color"')
    emit("colors = [%s]" % ", ".join("0x%08X" % c for c in colours))
    emit("selected = true")
    emit()


def action(machine, name, inputs, flags, on=None, off=None, kind=None, control=None, connector=None, storage=None,
           storage_rule=None):
    """A switchable function of a machine on a node of its own; on/off: nodes shown in that state; with
    storage, the storage rule switches it by that storage's state."""
    node(machine + name + "Action", machine)
    fields = dict(machine=machine, node=machine + name + "Action", name=name)
    if kind:
        fields["type"] = kind
    if control is not None:
        fields["control"] = control
    fields["inputs"] = inputs
    fields["flags"] = flags
    if on:
        fields["on_node"] = on
    if off:
        fields["off_node"] = off
    if connector:
        fields["connector"] = connector
    if storage:
        fields["storage"] = storage
        fields["storage_rule"] = storage_rule
    table("machine_action", **fields)


def second_tractor():
    emit("# A bigger tractor: long bonnet, cab, big rear wheels, work lamp.")
    shop_item("Tractor150", "tractor150", "locaTractor", "locaFerrox", 68000.0, "locaColorGreen",
              [0xFF30A030, 0xFF202020, 0xFF909090, 0xFF181818], filter="locaLarge", road_speed=40.0,
              field_speed=16.0, reverse_speed=14.0, power=150.0, paint_variant=1)
    root = spot("Ferrox", (6.0, 7.0))
    mark = len(out)
    node("Ferrox", root)
    # The chassis stands straight above the root: a main body placed ahead of or behind its root
    # settles about twice that offset away from where its wheels' joints put it.
    frame("FerroxChassis", "Ferrox", (0.0, 1.3, 0.0), (1.6, 0.8, 4.2), "farm_blue", 4200.0 - 2 * LIFT_ARM_MASS, patch=8.0)
    part("FerroxCab", "FerroxChassis", (0.0, 1.1, -0.9), (1.7, 1.4, 1.6), "farm_blue")
    part("FerroxExhaust", "FerroxChassis", (0.5, 1.0, 1.0), (0.12, 1.2, 0.12), "farm_gravel")
    wheels_on("Ferrox", "Ferrox", "FerroxChassis", 1.3,
              [("FL", -1.05, 1.6, 1.1, 0.4), ("FR", 1.05, 1.6, 1.1, 0.4),
               ("RL", -1.2, -1.2, 1.8, 0.6), ("RR", 1.2, -1.2, 1.8, 0.6)], 200.0, steered=("FR", "FL"))
    lights = []
    for suffix, x, y, z in (("Head0", -0.6, 0.3, 2.1), ("Head1", 0.6, 0.3, 2.1), ("Work", 0.0, 1.85, -0.2)):
        node("Ferrox" + suffix, "FerroxChassis", (x, y, z), visible=False)
        lights.append("Ferrox" + suffix)
    table("game_vehicle", node="Ferrox", body="FerroxChassis",
          wheels=["FerroxWheel" + s for s in ("FL", "FR", "RL", "RR")], lights=lights,
          paint=["FerroxChassis", "FerroxCab"], shop_item="Tractor150", fuel=180.0)
    emit("# Its drive model: the big rear wheels driven, the small front pair steered.")
    drive_model("Ferrox", "FerroxChassis", "Ferrox", [("FR", 0.55), ("FL", 0.55), ("RR", 0.9), ("RL", 0.9)],
                20000.0, 26000.0, share=("RR", "RL"), forward=16.0, reverse=14.0)
    part("FerroxWorkLampOn", "FerroxChassis", (0.0, 1.9, 0.0), (0.3, 0.15, 0.15), "farm_yellow", visible=False)
    action("Ferrox", "WorkLamp", ["MachineAction1"], 3, on="FerroxWorkLampOn")
    emit("# The rear three-point lift with its drawbar hook, and a front lift.")
    linkage("Ferrox", "Ferrox", "FerroxChassis", (0.0, -0.3, -1.9), hook=True, action_inputs=["MachineAction2"])
    linkage("Ferrox", "Ferrox", "FerroxChassis", (0.0, -0.3, 2.0), front=True, action_inputs=["MachineAction4"])
    ready_copies("tractor150", "Ferrox", mark)


def combine():
    emit("# The combine harvester: body, cab, grain tank and its unloading pipe, which swings out while")
    emit("# unloading; and its header, whose reel turns on a hinge of the header's frame.")
    shop_item("Combine5", "combine5", "locaHarvester", "locaCorvion", 185000.0, "locaColorRed",
              [0xFF2828C8, 0xFF202020, 0xFF909090, 0xFF181818], filter="locaLarge", road_speed=25.0,
              field_speed=10.0, reverse_speed=10.0, power=250.0, paint_variant=1)
    root = spot("Corvion", (6.0, 10.0))
    mark = len(out)
    node("Corvion", root)
    frame("CorvionBody", "Corvion", (0.0, 1.9, 0.0), (2.8, 2.2, 7.0), "farm_red", 11000.0 - LIFT_ARM_MASS)
    part("CorvionCab", "CorvionBody", (0.0, 1.8, 2.4), (1.8, 1.4, 1.8), "farm_red")
    part("CorvionTank", "CorvionBody", (0.0, 1.5, -0.6), (2.4, 0.9, 3.0), "farm_red")
    part("CorvionPipeIn", "CorvionBody", (-1.3, 1.2, -1.0), (0.3, 0.3, 4.0), "farm_gravel")
    part("CorvionPipeOut", "CorvionBody", (-3.1, 1.2, -1.0), (4.0, 0.3, 0.3), "farm_gravel", visible=False)
    wheels_on("Corvion", "Corvion", "CorvionBody", 1.9,
              [("FL", -1.6, 2.0, 1.8, 0.7), ("FR", 1.6, 2.0, 1.8, 0.7),
               ("RL", -1.4, -2.6, 1.2, 0.45), ("RR", 1.4, -2.6, 1.2, 0.45)], 400.0, steered=("RR", "RL"))
    node("CorvionHead0", "CorvionBody", (-0.7, 1.9, 3.4), visible=False)
    node("CorvionHead1", "CorvionBody", (0.7, 1.9, 3.4), visible=False)
    table("game_vehicle", node="Corvion", body="CorvionBody",
          wheels=["CorvionWheel" + s for s in ("FL", "FR", "RL", "RR")], lights=["CorvionHead0", "CorvionHead1"],
          paint=["CorvionBody", "CorvionCab", "CorvionTank"], shop_item="Combine5", fuel=400.0)
    emit("# Its drive model: the big front wheels driven, the rear pair steered (turned the other way).")
    drive_model("Corvion", "CorvionBody", "Corvion", [("FR", 0.9), ("FL", 0.9), ("RR", 0.6), ("RL", 0.6)],
                40000.0, 60000.0, steer=("RR", "RL"), share=("FR", "FL"), forward=10.0, reverse=10.0,
                steer_factor=-1.0)
    emit("# The ground under the combine and its header wherever it goes.")
    table("terrain_patch", node="CorvionBody", body="CorvionBody", radius=10.0)
    action("Corvion", "Unload", ["MachineAction2"], 3, on="CorvionPipeOut", off="CorvionPipeIn")
    emit("# The grain tank the header's cutter fills, and the spout at the end of the swung-out unloading pipe")
    emit("# that pours the tank into the storage under it (a trailer's).")
    table("trade_storage", node="CorvionTank", type="amount", player=True, classes=["plantproduct"],
          capacity=COMBINE_TANK)
    node("CorvionSpout", "CorvionPipeOut", (-2.0, -0.2, 0.0))
    table("trade_pipe", node="CorvionSpout", source="CorvionTank", flags=["needs_target"], rate=COMBINE_UNLOAD)
    emit("# The header's lift at the front.")
    linkage("Corvion", "Corvion", "CorvionBody", (0.0, -0.8, 3.5), front=True, action_inputs=["MachineAction1"])
    ready_copies("combine5", "Corvion", mark)

    shop_item("Header6", "header6", "locaExtension", "locaCorvion", 24000.0, "locaColorRed",
              [0xFF2828C8, 0xFF202020, 0xFF909090, 0xFF181818], filter="locaLarge")
    root = spot("Header", (7.0, 3.0))
    mark = len(out)
    node("Header", root)
    # The header's solid box is the middle 1.6 m of its width. A 6 m box would give the header an
    # inertia about the upright and the machine's axis many times the lift arm's: the welded pair then
    # yields and the header turns on the arm, dipping an end onto the ground while it is still high,
    # which the lowering lift takes for touchdown.
    frame("HeaderFrame", "Header", (0.0, 0.7, 0.0), (6.0, 0.6, 1.6), "farm_red", HEADER_MASS, patch=4.0,
          solid=(1.6, 0.6, 1.6))
    node("HeaderReel", "Header", (0.0, 1.4, 0.4))
    table("body", node="HeaderReel", mass=0.05)
    node("HeaderReelShaft", "HeaderReel", rotation=(0.0, 0.0, 90.0))
    table("geometry", node="HeaderReelShaft", body="HeaderReel", type="capsule", mask=3, size=[0.45, 2.8, 0.0])
    table("mesh", name="headerreelshaft", shape="cylinder", size=[0.25, 5.8], node="HeaderReelShaft",
          material="farm_gravel", casts_shadow=True)
    for i, angle in enumerate((0.0, 60.0, 120.0)):
        node("HeaderBat%d" % i, "HeaderReel", rotation=(angle, 0.0, 0.0))
        table("mesh", name="headerbat%d" % i, shape="box", size=[5.6, 0.9, 0.08], node="HeaderBat%d" % i,
              material="farm_yellow", casts_shadow=True)
    node("HeaderReelHinge", "HeaderFrame", (0.0, 0.7, 0.4), (0.0, 90.0, 0.0))
    table("joint", node="HeaderReelHinge", type="revolute", body_a="HeaderFrame", body_b="HeaderReel")
    part("HeaderCutterOn", "HeaderFrame", (0.0, -0.25, 0.85), (5.8, 0.08, 0.2), "farm_yellow", visible=False)
    table("game_implement", node="Header", body="HeaderFrame", paint=["HeaderFrame"], shop_item="Header6")
    emit("# Its lift point stands 5 cm below the combine's lower links at their coupling height while the")
    emit("# header rests on the ground, so the coupling lifts it clear of the ground. The links point down")
    emit("# there, so the header is turned back by their angle and hangs level; it is never lowered below")
    emit("# that height (further down its front edge would dig into the ground).")
    three_point("Header", "HeaderFrame", (0.0, 0.55, -0.8), heights=(HEADER_COUPLING, 0.28), coupling=HEADER_COUPLING,
                pitch=round(math.degrees(math.asin(HEADER_COUPLING / 0.8)), 2))
    action("Header", "Cutter", ["MachineAction3"], 9, on="HeaderCutterOn")
    emit("# The cutter bar harvests the crop into the combine's tank while the header is lowered (its box")
    emit("# reaches the ground below the lowered header).")
    node("HeaderCutter", "HeaderFrame", (0.0, -0.25, 0.85))
    table("tool_contact", node="HeaderCutter", kind=4, attachment="HeaderAttachment", options=1,
          box=[-3.0, -1.5, -0.5, 3.0, 0.5, 0.5], storage="CorvionTank", storage_mode=2)
    ready_copies("header6", "Header", mark)


def implements():
    emit("# The cultivator (the hired workers' implement, with its worker settings) and its tines; the sower")
    emit("# with its hopper, coulters and the seed flow it shows while sowing; the tipping trailer on two axles.")
    root = spot("Cultivator", (5.0, 4.0))
    replace = {'"cultivator_paint"': '"farm_blue"', 'parent = "Implements"': 'parent = "%s"' % root,
               "position = [0.00, 0.00, -6.00]": "position = [0.00, 0.00, 0.00]",
               # The frame meets the terrain's patches (mask bit 0x2) as well as bodies.
               "size = [1.50, 0.15, 0.80]": "size = [1.50, 0.15, 0.80]\nmask = 3",
               # The hired worker's steering does not yet bring a tractor with a heavy implement onto a
               # band's row line after the turn into it (it overshoots the lead-in and lowers off the
               # line): the cultivator stays light until it does.
               "mass = 900.0": "mass = %.2f" % CULTIVATOR_MASS,
               "turn_width = 6.0": "turn_width = %.1f" % CULTIVATOR_TURN_WIDTH}
    mark = len(out)
    for block in machines_blocks(os.path.join(CONTENT, "workers.toml"), ("Cultivator",), ("[[game_implement]]",)):
        for line in block:
            for old, new in replace.items():
                line = line.replace(old, new)
            emit(line)
    table("terrain_patch", node="CultivatorFrame", body="CultivatorFrame", radius=2.5)
    for i in range(7):
        part("CultivatorTine%d" % i, "CultivatorFrame", (-1.35 + 0.45 * i, -0.35, -0.5), (0.08, 0.5, 0.08),
             "farm_gravel")
    part("CultivatorRaised", "CultivatorFrame", (0.0, 0.25, 0.0), (3.0, 0.05, 0.1), "farm_yellow", visible=False)
    action("Cultivator", "Lift", ["MachineAction3"], 9, on="CultivatorRaised")
    three_point("Cultivator", "CultivatorFrame", (0.0, 0.15, 0.8))
    emit("# The tines work the ground while the lift the cultivator hangs on is down.")
    node("CultivatorTines", "CultivatorFrame", (0.0, -0.6, -0.5))
    table("tool_contact", node="CultivatorTines", kind=2, attachment="CultivatorAttachment", options=1,
          box=[-1.5, -0.3, -0.3, 1.5, 0.3, 0.3])
    ready_copies("cultivator300", "Cultivator", mark)

    shop_item("Sower300", "sower300", "locaExtension", "locaFieldmaster", 14500.0, "locaColorYellow",
              [0xFF20C0E0, 0xFF202020, 0xFF909090, 0xFF181818], filter="locaSmall")
    root = spot("Sower", (5.0, 4.0))
    mark = len(out)
    node("Sower", root)
    frame("SowerFrame", "Sower", (0.0, 0.7, 0.0), (3.0, 0.3, 1.2), "farm_yellow", SOWER_MASS, patch=2.5)
    part("SowerHopper", "SowerFrame", (0.0, 0.6, 0.0), (2.8, 0.9, 1.0), "farm_yellow")
    for i in range(6):
        part("SowerCoulter%d" % i, "SowerFrame", (-1.25 + 0.5 * i, -0.35, -0.45), (0.05, 0.5, 0.3), "farm_gravel")
    part("SowerSeedFlow", "SowerFrame", (0.0, -0.45, -0.6), (2.8, 0.05, 0.05), "farm_soil", visible=False)
    table("game_implement", node="Sower", body="SowerFrame", paint=["SowerFrame", "SowerHopper"],
          shop_item="Sower300")
    action("Sower", "Sowing", ["MachineAction3"], 9, on="SowerSeedFlow")
    three_point("Sower", "SowerFrame", (0.0, 0.15, 0.6), storage="SowerHopper")
    emit("# The hopper holds the seed grain; the coulters sow it in rows while the lift is down.")
    table("trade_storage", node="SowerHopper", type="amount", player=True, classes=["plantproduct"],
          capacity=SOWER_HOLDS)
    node("SowerCoulters", "SowerFrame", (0.0, -0.6, -0.45))
    table("tool_contact", node="SowerCoulters", kind=3, attachment="SowerAttachment", options=1,
          box=[-1.5, -0.3, -0.3, 1.5, 0.3, 0.3], storage="SowerHopper", storage_mode=1, rate=SOWER_RATE)
    ready_copies("sower300", "Sower", mark)

    shop_item("Trailer8", "trailer8", "locaExtension", "locaFieldmaster", 9800.0, "locaColorRed",
              [0xFF2828C8, 0xFF202020, 0xFF909090, 0xFF181818], filter="locaSmall")
    root = spot("Trailer", (4.0, 8.0))
    mark = len(out)
    node("Trailer", root)
    frame("TrailerChassis", "Trailer", (0.0, 1.0, 0.0), (2.2, 0.3, 5.0), "farm_gravel", 2400.0)
    part("TrailerBox", "TrailerChassis", (0.0, 0.6, 0.0), (2.3, 0.9, 5.0), "farm_red")
    part("TrailerBoxTipped", "TrailerChassis", (0.0, 1.2, -0.4), (2.3, 0.9, 5.0), "farm_red", visible=False)
    part("TrailerDrawbar", "TrailerChassis", (0.0, -0.3, 3.0), (0.2, 0.15, 1.2), "farm_gravel")
    wheels_on("Trailer", "Trailer", "TrailerChassis", 1.0,
              [("FL", -1.2, 0.8, 1.0, 0.35), ("FR", 1.2, 0.8, 1.0, 0.35),
               ("RL", -1.2, -0.8, 1.0, 0.35), ("RR", 1.2, -0.8, 1.0, 0.35)], 90.0)
    table("game_implement", node="Trailer", body="TrailerChassis", paint=["TrailerBox"],
          paint_wheels=["TrailerWheelFL", "TrailerWheelFR", "TrailerWheelRL", "TrailerWheelRR"],
          shop_item="Trailer8")
    emit("# The box comes down once it is empty (its storage rule 1: off when empty), and an empty trailer")
    emit("# does not tip.")
    action("Trailer", "Tip", ["MachineAction3"], 9, on="TrailerBoxTipped", off="TrailerBox", storage="TrailerChassis",
           storage_rule=1)
    emit("# The trailer's load: what a pipe pours into its box.")
    table("trade_storage", node="TrailerChassis", type="amount", player=True, flags=["pipe_target"],
          classes=["plantproduct"], capacity=TRAILER_HOLDS, box=[[-1.15, 0.15, -2.5], [1.15, 3.5, 2.5]],
          area_box=[[-1.15, 0.15, -2.5], [1.15, 3.5, 2.5]])
    emit("# Tipped, the box pours its load through the chute at its back into the storage under it (the")
    emit("# market's grain pit buys it). The trailer has the ground under it wherever it is drawn.")
    node("TrailerChute", "TrailerBoxTipped", (0.0, -0.6, -2.7))
    table("trade_pipe", node="TrailerChute", source="TrailerChassis", flags=["needs_target"], rate=TRAILER_TIP)
    table("terrain_patch", node="TrailerChassis", body="TrailerChassis", radius=6.0)
    emit("# The drawbar's eye, at the height of the tractors' drawbar hooks: a drag link pulls it onto the")
    emit("# hook, whose joint then holds the chassis there.")
    node("TrailerHitch", "TrailerChassis", (0.0, -0.35, 3.6))
    node("TrailerAttachment", "TrailerChassis")
    table("extension_attachment", machine="Trailer", node="TrailerAttachment")
    emit("[extension_attachment.hitch]")
    emit('node = "TrailerHitch"')
    emit()
    ready_copies("trailer8", "Trailer", mark)


DRAG_LINKS = 4


def drag_links():
    emit("# The drag links that pull a hitch onto a hook while it couples: each a light body that moves on")
    emit("# its own (it collides with nothing) and the joint that ties it to the hitch's body; both hidden")
    emit("# while the link is free.")
    node("DragLinks", "World", (0.0, -20.0, 0.0))
    for k in range(DRAG_LINKS):
        helper = "ExtensionConnectionHelper%d" % k
        body, joint = "ConnectionDraggingBody#%d" % k, "ConSphericalJoint#%d" % k
        node(helper, "DragLinks", prop=True)
        node(body, helper, visible=False)
        table("body", node=body, mass=1.0)
        table("geometry", node=body, body=body, type="box", mask=0, size=[0.05, 0.05, 0.05])
        node(joint, helper, visible=False)
        table("joint", node=joint, type="spherical", body_a=body)


def showroom_machines():
    emit("# Where bought machines are placed: the farm's spawn places in the yard, the shop's in front of")
    emit("# the showroom (the first with no machine within 8 m takes the machine).")
    node("FarmNodes", "World")
    for i, x in enumerate((14.0, 22.0, 30.0)):
        node("FarmNode%d" % i, "FarmNodes", (x, 0.5, 44.0), (0.0, 90.0, 0.0))
    node("ShopNodes", "World")
    for i, x in enumerate((96.0, 104.0)):
        node("ShopNode%d" % i, "ShopNodes", (x, 0.5, -34.0))
    second_tractor()
    combine()
    implements()


# The ready copies of each machine model, as (model, root, lines of the machine's tables).
COPIES = 3
READY = []
# The farm's own machines, by root node and shop item: a new game makes each from one of its model's
# ready copies into a machine slot, where its root is declared, so that it is saved, sold and coupled
# like a bought machine. The copy's root keeps the name (the tractors' names choose their sounds).
START_MACHINES = {"Lynx": "Tractor110", "Ferrox": "Tractor150", "Corvion": "Combine5", "Header": "Header6",
                  "Cultivator": "Cultivator300", "Sower": "Sower300", "Trailer": "Trailer8"}


# The tables whose names each copy has its own of.
COPIED_NAMES = ("[[node]]", "[[mesh]]", "[[emitter]]")


def ready_copies(model, root, mark):
    """The tables written since mark (one machine on its root node) become the model's copies; of a
    starting machine the level keeps its shop item and its place: its root's node as the start node."""
    lines = list(out[mark:])
    READY.append((model, root, lines))
    if root not in START_MACHINES:
        return
    del out[mark:]
    kind = None
    for line in lines:
        if line.startswith("["):
            kind = line
        if kind in ("[[shop_item]]", "[[shop_item.option]]"):
            emit(line)  # the level's item of the model
    at = lines.index('name = "%s"' % root)
    assert lines[at - 1] == "[[node]]"
    emit("[[node]]")
    emit('name = "Start%s"' % root)
    for line in lines[at + 1:]:
        if not line or line.startswith("["):
            break
        emit(line)
    emit()
    table("start_machine", node="Start" + root, shop_item=START_MACHINES[root])


def machine_copies():
    emit("# The machines' ready copies: each model's prop data pool holds three (the farm's starting machine")
    emit("# takes one, the showroom's stand one, bought machines the others), hidden until a prop takes one.")
    emit("# Their roots carry the model's vehicle name, which chooses its engine sounds. A pool hands out its")
    emit("# last copy first: a starting machine's last copy, the one a new game takes, keeps the level's names")
    emit("# for its parts. A copy's parts refer to the same copy of another machine (the header's cutter fills")
    emit("# that combine's tank). And the machine slots the game's machines occupy: 32 for vehicles, then 16")
    emit("# for implements.")
    node("MachineCopies", "World")
    names, kind = [], None
    for line in (line for _, _, lines in READY for line in lines):
        if line.startswith("["):
            kind = line
        elif kind in COPIED_NAMES and line.startswith("name = "):
            names.append(line.split("=", 1)[1].strip().strip('"'))
    for model, root, lines in READY:
        copies = []
        for k in range(1, COPIES + 1):
            suffix = "" if k == COPIES and root in START_MACHINES else ".%d" % k
            copies.append(root + suffix)
            kind, at_root = None, False
            for line in lines:
                if line.startswith("["):
                    kind, at_root = line, False
                if kind in ("[[shop_item]]", "[[shop_item.option]]"):
                    continue  # the machine's shop item is the level's one
                if kind in COPIED_NAMES or not line.startswith("name = "):
                    for name in names:
                        line = line.replace('"%s"' % name, '"%s%s"' % (name, suffix))
                if kind == "[[node]]" and line == 'name = "%s%s"' % (root, suffix):
                    at_root = True
                if at_root and line.startswith("parent = "):
                    emit('parent = "MachineCopies"')
                    emit("visible = false")
                    continue
                if at_root and (line.startswith("position = ") or line.startswith("rotation = ")):
                    continue
                emit(line)
        table("machine_model", model=model, copies=copies, root_name=root)
    node("$machineryrootnode", "World")
    emit("[machine_slots]")
    emit('node = "$machineryrootnode"')
    emit("vehicles = 32")
    emit("implements = 16")
    emit()


def tyre_tracks():
    """Tyre tracks: each wheeled machine's rear wheels lay a dark strip on the ground they roll over (the
    terrain, and collision meshes of the decal mask). A track rides on a node of the chassis at its tyre's
    contact point, so the strip follows the wheel without its spin; the track nodes join each model's
    ready copies."""
    emit("# Tyre tracks: the look of the strip the machines' rear wheels lay while they drive (vertex colour")
    emit("# alone, its alpha the strength), and on each machine's ready copies a track node at the contact")
    emit("# point of each rear tyre.")
    table("decal_data", name="tyre_track", bands=[[0.0, 1.0]])
    for model, root, lines in READY:
        tables = []
        for line in lines:
            if line.startswith("["):
                tables.append((line, {}))
            elif " = " in line and tables:
                key, text = line.split(" = ", 1)
                tables[-1][1][key] = text.strip('"')
        nodes = {t["name"]: t for kind, t in tables if kind == "[[node]]"}
        widths = {t["node"]: t["size"] for kind, t in tables if kind == "[[mesh]]" and "size" in t}
        tracks = []
        for suffix in ("RL", "RR"):
            wheel, axle, tyre = root_prefix(root) + "Wheel" + suffix, root_prefix(root) + "Axle" + suffix, \
                root_prefix(root) + "Tyre" + suffix
            if wheel not in nodes or axle not in nodes:
                continue
            radius = float(nodes[wheel]["position"].strip("[]").split(",")[1])
            x, y, z = (float(v) for v in nodes[axle]["position"].strip("[]").split(","))
            width = float(widths[tyre].strip("[]").split(",")[1])
            tracks.append((root_prefix(root) + "Track" + suffix, nodes[axle]["parent"], (x, y - radius, z), width))
        mark = len(out)
        for name, chassis, position, width in tracks:
            node(name, chassis, position)
            table("track_decal", node=name, decal_data="tyre_track", size=[width, 1.0, 0.1],
                  color=[0.30, 0.24, 0.16, 0.80])
        lines.extend(out[mark:])
        del out[mark:]


def root_prefix(root):
    """The prefix of a machine's part names: its root's name, the first tractor's "Tractor"."""
    return "Tractor" if root == "Lynx" else root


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


# The plants drawn near the camera, by vegetation type: (name, stalk size, material). Wheat and corn
# share the seedling and the green plant; each grain has its own ripe plant.
CROP_PLANTS = (("crop_seedling", (0.05, 0.15, 0.05), "farm_leaf"), ("crop_green", (0.08, 0.5, 0.08), "farm_leaf"),
               ("crop_wheat_ripe", (0.08, 0.9, 0.08), "farm_yellow"),
               ("crop_corn_ripe", (0.15, 2.0, 0.15), "farm_yellow"))


def crops():
    emit("# The plants the crops show near the camera: a stalk on a hidden template for each vegetation type")
    emit("# (the game draws it at every near plant).")
    for name, size, material in CROP_PLANTS:
        template = "".join(word.capitalize() for word in name.split("_")) + "Template"
        node(template, "World", visible=False)
        table("mesh", name=name + "_stalk", shape="box", size=[float(v) for v in size], node=template,
              material=material)
        table("prop_render", name=name, meshes=[name + "_stalk"], offsets=[[0.0, size[1] / 2.0, 0.0]])
    emit("[vegetation]")
    emit("types = %s" % value([name for name, _, _ in CROP_PLANTS]))
    emit()
    emit("# The crops the sower sows from the grain in its hopper: a seed class, its three growth stages, the")
    emit("# imposter textures of the four and the plant drawn near the camera at each (a seed shows none).")
    emit("[crops]")
    for i, grain in enumerate(("wheat", "corn")):
        table("crops.crop", seed="plantproduct.grain." + grain,
              stages=["crop.%s.%d" % (grain, s) for s in (1, 2, 3)], textures=[4 * i + s for s in range(4)],
              props=[0, 0, 1, 2 + i])


# The crops' imposter atlas: a square cell of 64 pixels for each imposter texture of [crops] (four a row),
# the plants of a stage standing on the cell's bottom edge.
CROP_ATLAS_CELL = 64
CROP_ATLAS_CELLS = 4
# Of each texture: stalks (count, height in cell fractions, colour) and the ripe ear's colour (None: none).
CROP_LOOKS = [(8, 0.15, (90, 150, 60), None), (10, 0.45, (70, 150, 50), None), (12, 0.8, (110, 160, 60), None),
              (12, 0.85, (200, 170, 80), (220, 190, 90)),
              (5, 0.2, (70, 140, 50), None), (6, 0.55, (60, 140, 40), None), (6, 0.95, (70, 130, 40), (200, 180, 90)),
              (6, 0.95, (170, 140, 80), (210, 170, 70))]


def write_crop_atlas():
    side = CROP_ATLAS_CELL * CROP_ATLAS_CELLS
    rows = [[(0, 0, 0, 0)] * side for _ in range(side)]
    for index, (count, height, colour, ear) in enumerate(CROP_LOOKS):
        x0, y0 = (index % CROP_ATLAS_CELLS) * CROP_ATLAS_CELL, (index // CROP_ATLAS_CELLS) * CROP_ATLAS_CELL
        top = CROP_ATLAS_CELL - 1 - int(height * (CROP_ATLAS_CELL - 2))
        for k in range(count):
            x = x0 + 2 + (k * (CROP_ATLAS_CELL - 6)) // max(count - 1, 1)
            lean = (k % 3) - 1
            for y in range(top, CROP_ATLAS_CELL - 1):
                shift = lean * (CROP_ATLAS_CELL - 1 - y) // 24
                ripe = ear is not None and y < top + (CROP_ATLAS_CELL - top) // 5
                for dx in range(-2 if ripe else -1, 3 if ripe else 2):
                    px = min(max(x + shift + dx, x0 + 1), x0 + CROP_ATLAS_CELL - 2)
                    rows[y0 + y][px] = (ear if ripe else colour) + (255,)
    write_png(os.path.join(HERE, "crops.png"), side, side, 8, rows, rgba=True)


def crop_imposters():
    """The crops' billboards: an imposter data for each imposter texture that [crops] names, each showing
    its cell of the crop atlas."""
    emit("# The crops' imposter data: the plants far from the camera are billboards of the crop atlas, one cell")
    emit("# for each imposter texture that [crops] names (its index is the imposter data's).")
    table("texture", name="crop_atlas", source="farm/crops.png", format="a8r8g8b8")
    fraction = 1.0 / CROP_ATLAS_CELLS
    for index in range(len(CROP_LOOKS)):
        table("imposter_data", color="crop_atlas", size=1.0,
              cell=[(index % CROP_ATLAS_CELLS) * fraction, (index // CROP_ATLAS_CELLS) * fraction, fraction])


def forage():
    emit("# The forage heap: every heap of cut grass, hay or straw on the farm is drawn with this mound (the")
    emit("# template itself stays hidden); `cheating.createforage` lays one in front of the camera.")
    node("HeapTemplate", "World", visible=False)
    table("mesh", name="forage_heap", source="models/heap.gltf", node="HeapTemplate", material="farm_yellow")
    emit("[forage]")
    emit("heap = %s" % value("forage_heap"))
    emit()


def field_pole():
    emit("# The pole the game draws at every corner of a worked field (taller while the administration view")
    emit("# is on); its template stays hidden.")
    node("FieldPoleTemplate", "World", visible=False)
    table("mesh", name="field_pole", shape="box", size=[0.1, 1.6, 0.1], node="FieldPoleTemplate",
          material="farm_red")
    table("prop_render", name="field_pole", meshes=["field_pole"], offsets=[[0.0, 0.8, 0.0]])


def ground_curve(points):
    """A curve's points (x, y, z) on the ground from (x, z) points."""
    return [[x, round(height_at(x, z), 2) + 0.0, z] for x, z in points]


def roads():
    emit("# The gravel roads as level curves: the terrain editor keeps one road for each curve below")
    emit("# \"curves\".")
    node("curves", "World")
    for i, (points, _) in enumerate(ROADS):
        node("curve%d" % (i + 1), "curves")
        table("curve", node="curve%d" % (i + 1), points=ground_curve(points))


def worker_roads():
    emit("# The hired workers' roads: the gravel roads, cut where roads and lanes meet, and a slow lane to")
    emit("# each field; a worker sent somewhere drives along them.")
    node("AI", "World")
    node("Roads", "AI")
    for i, points in enumerate(WORKER_ROADS):
        name = "WorkerRoad%d" % (i + 1)
        node(name, "Roads")
        table("curve", node=name, points=ground_curve(points))
    node("SlowRoad", "Roads")
    for name, points in WORKER_LANES:
        node(name, "SlowRoad")
        table("curve", node=name, points=ground_curve(points))


def fields_and_land():
    emit("# The fields: each a plot of land with its outline (world x, y, z) and a field the hired workers")
    emit("# work. The farm owns the first; the others are for sale at 2 a square metre. A plot reaches")
    emit("# %g m beyond its field on every side, so that a pick on the plot's border finds the plot and not" % PLOT_MARGIN)
    emit("# the field.")
    for i, (name, x0, z0, x1, z1) in enumerate(FIELDS):
        node(name, "World", ((x0 + x1) / 2.0, 0.0, (z0 + z1) / 2.0))
        table("initial_field", node=name, name="loca" + name)
        # The worked field's corners, on the first child of its node.
        node(name + "Corners", name, visible=False)
        table("curve", node=name + "Corners", points=[[x0, 0.0, z0], [x1, 0.0, z0], [x1, 0.0, z1], [x0, 0.0, z1]])
        node(name + "Plot", "World")
        node(name + "Outline", name + "Plot", visible=False)
        px0, pz0, px1, pz1 = x0 - PLOT_MARGIN, z0 - PLOT_MARGIN, x1 + PLOT_MARGIN, z1 + PLOT_MARGIN
        area = (px1 - px0) * (pz1 - pz0)
        table("land", node=name + "Plot", name="locaLand" + name[len("Field"):],
              flags=["owned", "sellable"] if i == 0 else ["sellable"], price=float(round(area * 2.0)), area=area,
              view_point=[(x0 + x1) / 2.0, 30.0, z0 - 20.0],
              outline=[[px0, 0.0, pz0], [px1, 0.0, pz0], [px1, 0.0, pz1], [px0, 0.0, pz1]])


def trade():
    emit("# What the farm grows and sells: the storage in the yard keeps it, the market buys it.")
    table("trade_item_class", name="plantproduct")
    for grain, unit_price, _ in GRAINS:
        table("trade_item_class", name="plantproduct.grain." + grain, parent="plantproduct", unit_price=unit_price)
    # The status window lists the farm's stores by these node names; the grain storage holds the door.
    node("PlayerGrainStorage", "Yard")
    node("StorageDoor", "PlayerGrainStorage", (-40.0, 0.0, 19.0))
    table("trade_storage", node="StorageDoor", type="items", player=True, classes=["plantproduct"],
          box=[[-3.0, -0.5, -2.0], [3.0, 3.0, 2.0]])
    node("MarketDock", "Market", (0.0, 0.0, -10.0))
    table("trade_storage", node="MarketDock", type="items", classes=["plantproduct"], sell_price_factor=0.8,
          box=[[-8.0, -0.5, -3.0], [8.0, 3.0, 3.0]])
    emit("# The farm stand by the yard sells what the player leaves on it, a few items a day at their")
    emit("# price, more likely as the day goes on; the takings wait on it until the player comes by.")
    box("FarmStand", "Yard", (-18.0, 0.0, 34.0), (2.0, 0.9, 1.0), "farm_red")
    table("trade_storage", node="FarmStand", type="items", kind=2, player=True, classes=["plantproduct"],
          sell_number=[2, 6], box=[[-1.2, -0.5, -0.7], [1.2, 1.5, 0.7]])
    emit("# The market's grain pit east of the hall: what a trailer tips into it is sold at its class's price.")
    node("MarketGrainPit", "Market", (18.0, 0.0, 0.0))
    table("trade_storage", node="MarketGrainPit", type="amount", flags=["pipe_target"], classes=["plantproduct"],
          capacity=1000000.0, box=[[-3.0, -1.0, -3.0], [3.0, 3.0, 3.0]], area_box=[[-3.0, -1.0, -3.0], [3.0, 3.0, 3.0]])


# A sack of grain: its size, and how much it holds.
SACK = (0.9, 0.6, 0.9)
SACK_HOLDS = 100.0
# The grains the market stall sells, with the unit prices of their classes, and the material of
# their sacks.
GRAINS = [("wheat", 0.25, "farm_yellow"), ("corn", 0.2, "farm_red")]
# How many sacks of each grain can exist at once: a full trailer's load in sacks, the unloading
# pallet's places and a few more lying about or sold into the dock.
PALLET_PLACES = 8
SACKS_LYING_ABOUT = 16
SACK_COPIES = int(TRAILER_HOLDS // SACK_HOLDS) + PALLET_PLACES + SACKS_LYING_ABOUT


def pooled_item(name, pool, item_class, size, mass, material, price, holds, copies, animal=False):
    """A carryable item of a class in a prop pool of copies the content build makes from its first; an
    animal's copies each have its controller."""
    node(name, visible=False)
    table("body", node=name, mass=mass)
    table("geometry", node=name, body=name, type="box", mask=3, size=[v / 2.0 for v in size])
    table("mesh", name=name.lower(), shape="box", size=[float(v) for v in size], node=name, material=material,
          casts_shadow=True)
    table("trade_item", node=name, **{"class": item_class}, pool=pool, flags=["carry"], price=price,
          capacity=holds, amount=holds, body=name, selection=name)
    if animal:
        table("animal", node=name, body=name)
    table("trade_pool", name=pool, template=name, count=copies)


def grain_sacks():
    emit("# Sacks of the grains the market sells: each grain's prop pool of hidden sacks (a body the")
    emit("# player can pick up and carry, holding %d units worth their class's unit price each), and" % SACK_HOLDS)
    emit("# the pooled props new sacks are shown through. Goods bought at the stall become these sacks")
    emit("# when they are unloaded. The content build makes a pool's copies from its first sack.")
    for grain, unit_price, material in GRAINS:
        pooled_item("GrainSack_" + grain, "grain_sack_" + grain, "plantproduct.grain." + grain, SACK, 50.0, material,
                    unit_price * SACK_HOLDS, SACK_HOLDS, SACK_COPIES)
    node("GrainSackNodes", "World", (0.0, -500.0, 0.0))
    table("trade_dynamic_nodes", parent="GrainSackNodes", count=len(GRAINS) * SACK_COPIES + 4)


def doors_and_lamps():
    emit("# The shed's door opens for the player on foot (the home field's land must be owned), and the yard")
    emit("# lamp glows in the evening, from a drawn hour between 18:00 and 19:30 until one between 22:00 and 23:00.")
    box("ShedDoor", "Yard", (-24.0, 0.0, 4.9), (4.0, 4.5, 0.2), "farm_red", shadow=False)
    table("door", node="ShedDoor", flags=1, land=FIELDS[0][0] + "Plot")
    emit("# A hut at the corner of the west field's plot: its door opens only once that land is the farm's.")
    box("FieldWestHut", "World", (-76.0, 0.0, -76.0), (3.0, 2.5, 3.0), "farm_blue")
    node("FieldWestHutDoor", "FieldWestHut", (0.0, -0.2, -1.55))
    table("door", node="FieldWestHutDoor", flags=1, link_on_land="FieldWestHut")
    box("YardLampPost", "Yard", (-14.0, 0.0, 20.0), (0.2, 4.0, 0.2), "farm_gravel")
    node("YardLampGlow", "Yard", (-14.0, 4.2, 20.0), visible=False)
    table("light", node="YardLampGlow", type="point", color=[1.0, 0.85, 0.6], intensity=1.0, range=12.0)
    table("day_time_node", show="YardLampGlow", start=[18.0, 19.5], end=[22.0, 23.0])


# A chicken's size, and how many can exist: the fifty the coop keeps and a brood of ten more.
CHICKEN = (0.3, 0.35, 0.4)
CHICKEN_COPIES = 60
# A vegetable of the garden's harvest, the items one bed gives and the places of the crate.
PRODUCE = (0.25, 0.2, 0.25)
GARDEN_HARVEST = 4
GARDEN_CRATE_PLACES = 16


def farm_rules():
    emit("# The farm's own buildings with their rules: the chicken coop (its house and run hold the chickens,")
    emit("# its circular menu breeds and sells them), a vegetable garden of four beds with a water tank and a")
    emit("# crate for the harvest, and the silo's upkeep (it earns every 30 days as far as its condition")
    emit("# allows and shows a repair point when worn).")
    table("texture", name="ui_circle_empty", source="textures/ui/circle_empty.png")
    for name in ("trade.chicken", "garden.bed", "building.repair"):
        table("circular_menu_item", name=name, face="ui_circle_empty", icon="ui_circle_empty")
    table("trade_item_class", name="animal.domestic.small.chicken", unit_price=15.0)
    table("trade_item_class", name="liquid.water", unit_price=0.01)
    crops = [("Onion", 0.55, 6.0, 30.0, 12.0), ("Tomato", 0.7, 8.0, 90.0, 30.0), ("Potato", 0.5, 10.0, 40.0, 18.0),
             ("Carrot", 0.6, 8.0, 35.0, 14.0), ("Lettuce", 0.65, 4.0, 25.0, 8.0)]
    for crop, *_ in crops:
        table("trade_item_class", name="plantproduct.vegetable." + crop.lower(), parent="plantproduct", unit_price=0.5)
    node("ChickenHouse", "ChickenCoop", (0.0, -1.25, 0.0))
    table("trade_storage", node="ChickenHouse", type="items", player=True, classes=["animal.domestic.small.chicken"],
          box=[[-3.0, -0.5, -2.0], [3.0, 2.5, 2.0]])
    emit("# The run holds every spot within 5 m of its middle, where hatched chicks are put.")
    node("ChickenRun", "Yard", (-44.0, 0.0, 42.0))
    table("trade_storage", node="ChickenRun", type="items", player=True, classes=["animal.domestic.small.chicken"],
          box=[[-5.5, -0.5, -5.5], [5.5, 2.0, 5.5]])
    emit("# The chickens eat the grain of the sacks the player drops into their trough.")
    box("ChickenTrough", "ChickenRun", (4.0, 0.0, 4.0), (1.2, 0.4, 0.6), "farm_blue")
    table("trade_storage", node="ChickenTrough", type="items", player=True,
          classes=["plantproduct.grain." + grain for grain, *_ in GRAINS], box=[[-0.8, -0.3, -0.5], [0.8, 1.0, 0.5]])
    table("trade_settings", chicken_inner="ChickenHouse", chicken_outer="ChickenRun", chicken_food="ChickenTrough")
    emit("# The chickens: as many as the coop keeps and a brood more.")
    pooled_item("Chicken", "chicken", "animal.domestic.small.chicken", CHICKEN, 2.0, "farm_yellow", 15.0, 1.0,
                CHICKEN_COPIES, animal=True)
    node("ChickenNodes", "World", (0.0, -500.0, 0.0))
    table("trade_dynamic_nodes", parent="ChickenNodes", count=CHICKEN_COPIES)
    node("CircularMenu_ChickenCoop", "ChickenCoop", (0.0, 0.0, -2.5))
    table("circular_menu", node="CircularMenu_ChickenCoop", icons=["trade.chicken"])
    node("Garden", "Yard", (-28.0, 0.0, 44.0))
    box("GardenCrate", "Garden", (5.0, 0.0, 0.0), (1.2, 0.8, 1.2), "farm_yellow")
    emit("# The crate's places: two layers of eight, one bed's harvest of four in each quarter of a layer.")
    places = []
    for i in range(GARDEN_CRATE_PLACES):
        place = "GardenCratePlace%d" % i
        node(place, "GardenCrate", (-0.45 + 0.3 * (i % 4), -0.2 + 0.3 * (i // 8), -0.25 + 0.5 * ((i // 4) % 2)),
             visible=False)
        places.append(place)
    table("trade_storage", node="GardenCrate", type="items", player=True, classes=["plantproduct"],
          positions=places, box=[[-1.0, -0.5, -1.0], [1.0, 1.5, 1.0]])
    cylinder("GardenTank", "Garden", (-5.0, 0.0, 0.0), 1.6, 2.0, "farm_blue")
    table("trade_storage", node="GardenTank", type="amount", player=True, classes=["liquid.water"], capacity=400.0,
          amount=400.0)
    for crop, humidity, days, price, produce in crops:
        node("GardenCrop_" + crop, "Garden")
        table("garden_crop", node="GardenCrop_" + crop, name="GardenCrop_" + crop, humidity=humidity, days=days,
              price=price, produce_price=produce, **{"class": "plantproduct.vegetable." + crop.lower()})
    beds = []
    for i in range(4):
        bed = "GardenBed%d" % i
        x, z = -2.0 + 4.0 * (i % 2), -2.0 + 4.0 * (i // 2)
        box(bed, "Garden", (x, 0.0, z), (3.0, 0.2, 3.0), "farm_soil", shadow=False)
        node(bed + "Menu", bed, (0.0, 0.6, 0.0))
        table("circular_menu", node=bed + "Menu", icons=["garden.bed"])
        node(bed + "Sprinkler", bed, (0.0, 0.4, 0.0), visible=False)
        table("garden_bed", node=bed, storage="GardenCrate", sprinkler=bed + "Sprinkler")
        beds.append(bed)
    table("garden", node="Garden", water="GardenTank", beds=beds)
    emit("# The produce a bed's harvest makes: four items of its vegetable, which the player may carry to")
    emit("# the market. Each vegetable's pool holds a full crate and a bed's harvest more.")
    for crop, *_ in crops:
        pooled_item("GardenProduce_" + crop, "garden_produce_" + crop.lower(), "plantproduct.vegetable." + crop.lower(),
                    PRODUCE, 1.0, "farm_leaf", 1.0, 1.0, GARDEN_CRATE_PLACES + GARDEN_HARVEST)
    node("GardenProduceNodes", "World", (0.0, -500.0, 0.0))
    table("trade_dynamic_nodes", parent="GardenProduceNodes", count=len(crops) * (GARDEN_CRATE_PLACES + GARDEN_HARVEST))
    table("maintenance_object", node="Silo", damage_days=[3.0, 8.0], repair_price=[500.0, 4000.0],
          repair_time=[120.0, 480.0], money=1500.0, in_service=True)
    node("SiloRepair", "Silo", (4.5, -6.0, 0.0))
    table("circular_menu", node="SiloRepair", icons=["building.repair"])


def trade_interactions():
    emit("# The market's trade interactions, east of its hall: a stall whose goods are bought in bulk (they go")
    emit("# onto the farm's parking bay in front of it, where a trailer would stand), the unloading station")
    emit("# that turns what the bay holds into goods on its pallet, and the feed shop's silo whose spout")
    emit("# pours wheat, paid as it flows, into the farm's bin under it. Each has a point of the circular")
    emit("# world menu that opens its menu, and a help point that explains it.")
    for name, source in (("ui_circle_wheat", "circle_wheat.png"), ("ui_circle_corn", "circle_corn.png")):
        table("texture", name=name, source="textures/ui/" + source)
    emit("# The menus' entries: the roots (also the points' icons), the products and the amounts.")
    descriptions = [("trade.wholesale.buy", "ui_circle_empty"), ("trade.wholesale.unload", "ui_circle_empty"),
                    ("trade.pipe", "ui_circle_empty"), ("plantproduct.grain.wheat", "ui_circle_wheat"),
                    ("plantproduct.grain.corn", "ui_circle_corn"), ("general.no", "ui_circle_empty")]
    descriptions += [("trade.amount.%s" % a, "ui_circle_empty")
                     for a in ("1", "5", "10", "20", "50", "100", "500", "1000", "2500", "5000", "full")]
    for name, face in descriptions:
        table("circular_menu_item", name=name, face=face, centre=face, icon=face)
    box("MarketStall", "Market", (16.0, 0.0, -10.0), (3.0, 1.0, 1.5), "farm_yellow")
    table("trade_storage", node="MarketStall", type="amount", kind=6, classes=["plantproduct"],
          class_items=["plantproduct.grain.wheat", "plantproduct.grain.corn"], capacity=2000.0, amount=2000.0,
          box=[[-1.5, -0.5, -0.75], [1.5, 1.5, 0.75]])
    node("MarketStallMenu", "MarketStall", (0.0, 1.0, 0.0))
    table("circular_menu", node="MarketStallMenu", icons=["trade.wholesale.buy"])
    box("MarketParking", "Market", (16.0, 0.0, -17.0), (6.0, 0.05, 8.0), "farm_gravel", shadow=False)
    table("trade_storage", node="MarketParking", type="flexible", player=True, flags=["market_parking"],
          space_capacity=2000.0, box=[[-3.0, -0.5, -4.0], [3.0, 3.0, 8.0]])
    node("MarketUnloading", "Market", (16.0, 0.0, -17.0))
    box("MarketUnloadingPallet", "MarketUnloading", (5.5, 0.0, 0.0), (2.0, 0.2, 2.0), "farm_yellow")
    emit("# The pallet's places: two layers of four sacks (hidden while free).")
    places = []
    for i in range(PALLET_PLACES):
        place = "MarketUnloadingPallet%d" % i
        node(place, "MarketUnloadingPallet", (-0.5 + (i % 2), 0.1 + SACK[1] * (0.5 + i // 4), -0.5 + (i // 2) % 2),
             visible=False)
        places.append(place)
    table("trade_storage", node="MarketUnloadingPallet", type="items", player=True, classes=["plantproduct"],
          positions=places, box=[[-1.5, -0.5, -1.5], [1.5, 2.5, 1.5]])
    table("wholesale_station", node="MarketUnloading", storages=["MarketUnloadingPallet"],
          box=[[-3.5, -1.0, -4.5], [3.5, 4.0, 4.5]])
    node("MarketUnloadingMenu", "MarketUnloading", (4.0, 1.5, 0.0))
    table("circular_menu", node="MarketUnloadingMenu", icons=["trade.wholesale.unload"])
    cylinder("ShopSilo", "Market", (24.0, 0.0, -2.0), 4.0, 10.0, "farm_red")
    table("trade_storage", node="ShopSilo", type="amount", classes=["plantproduct.grain.wheat"],
          class_items=["plantproduct.grain.wheat"], capacity=100000.0, amount=100000.0,
          box=[[-2.0, -5.0, -2.0], [2.0, 5.0, 2.0]])
    node("ShopSiloSpout", "ShopSilo", (3.0, -1.5, 0.0))
    part("ShopSiloFlow", "ShopSiloSpout", (0.0, -1.0, 0.0), (0.3, 2.0, 0.3), "farm_yellow", visible=False)
    table("trade_pipe", node="ShopSiloSpout", source="ShopSilo", flags=["needs_target", "limited"], rate=100.0,
          flow="ShopSiloFlow")
    node("ShopSiloMenu", "ShopSiloSpout", (0.0, -1.8, 0.0))
    table("circular_menu", node="ShopSiloMenu", icons=["trade.pipe"])
    box("ShopSiloBin", "Market", (27.0, 0.0, -2.0), (2.4, 1.2, 2.4), "farm_blue")
    table("trade_storage", node="ShopSiloBin", type="amount", player=True, flags=["pipe_target"],
          classes=["plantproduct"], capacity=5000.0, box=[[-1.5, -0.6, -1.5], [1.5, 3.5, 1.5]],
          area_box=[[-1.5, -0.6, -1.5], [1.5, 3.5, 1.5]])
    silo_outlet()


def silo_outlet():
    emit("# The yard silo keeps the farm's wheat and corn, each in a bin of its own inside. Its outlet on the west")
    emit("# side has a point of the circular world menu: the player picks a grain and an amount, and that")
    emit("# much runs into the farm's bin standing under the outlet (the silo's delivery area). Sacks")
    emit("# dropped into the silo are poured into the bin of their grain. A new game starts with 20000 wheat")
    emit("# and 10000 corn in it.")
    table("circular_menu_item", name="trade.storage.amount", face="ui_circle_empty", centre="ui_circle_empty",
          icon="ui_circle_empty")
    node("SiloStore", "Silo")
    bins = []
    for grain, amount in (("wheat", 20000.0), ("corn", 10000.0)):
        name = "SiloStore_" + grain
        node(name, "SiloStore")
        table("trade_storage", node=name, type="amount", player=True, flags=["start_owned"],
              classes=["plantproduct.grain." + grain], class_items=["plantproduct.grain." + grain], capacity=50000.0,
              start_amount=amount)
        bins.append(name)
    table("trade_storage", node="SiloStore", type="composite", player=True, flags=["per_class"],
          class_items=["plantproduct.grain." + grain for grain, _, _ in GRAINS], children=bins,
          box=[[-3.5, -7.0, -3.5], [3.5, 7.0, 3.5]], area_box=[[-7.0, -7.5, -1.5], [-4.0, -3.0, 1.5]])
    node("SiloOutlet", "SiloStore", (-3.6, -4.0, 0.0))
    part("SiloOutletChute", "SiloOutlet", (-0.6, -0.3, 0.0), (1.2, 0.3, 0.5), "farm_gravel")
    node("SiloOutletMenu", "SiloOutlet", (-1.0, -1.0, 0.0))
    table("circular_menu", node="SiloOutletMenu", icons=["trade.storage.amount"])
    box("SiloBin", "Yard", (-11.5, 0.0, 6.0), (2.4, 1.2, 2.4), "farm_blue")
    table("trade_storage", node="SiloBin", type="amount", player=True, classes=["plantproduct"], capacity=5000.0,
          box=[[-1.5, -0.6, -1.5], [1.5, 3.5, 1.5]])


def buildings():
    emit("# The buildings the player can buy in the administration view and place on owned land: a tool")
    emit("# shed that levels and gravels the ground under it, and a grain bin with a storage inside that")
    emit("# follows the slope. Each has a hidden template and two ready copies, each with a body of its")
    emit("# box; the terrain editor's free props carry the placed ones.")
    kinds = [("ToolShed", "building.toolshed", 12000.0, 0x2 | 0x8, "sheds", (6.0, 3.5, 5.0), "farm_blue"),
             ("GrainBin", "building.grainbin", 18000.0, 0x2 | 0x4, "silos", (4.0, 6.0, 4.0), "farm_yellow")]
    for name, prop, price, flags, category, size, material in kinds:
        node(name, "World", visible=False)
        copies = []
        for i in (1, 2):
            copy = "%s.%d" % (name, i)
            node(copy, "World", visible=False)
            box(copy + ".Body", copy, (0.0, 0.0, 0.0), size, material)
            # The building's body, of the collide bit 0x2 alone that the bodies' shapes and the ground's
            # patches carry too: placement moves that bit aside while the building follows the pointer,
            # so that its ghost meets nothing.
            table("collision_mesh", mesh=(copy + ".Body").lower(), node=copy + ".Body", type="convex", mask=2)
            copies.append(copy)
            if name == "GrainBin":
                node(copy + ".Hatch", copy, (0.0, 0.0, -size[2] / 2.0 - 1.0))
                table("trade_storage", node=copy + ".Hatch", type="items", player=True, classes=["plantproduct"],
                      box=[[-2.0, -0.5, -1.0], [2.0, 3.0, 1.0]])
        table("placeable_object", name=name, prop=prop, copies=copies, price=price, flags=flags, category=category,
              box=[-size[0] / 2.0, 0.0, -size[2] / 2.0, size[0] / 2.0, size[1], size[2] / 2.0])
    emit("# The buildings window's pictures (content/ui/building_images.py): an icon per category and for")
    emit("# all buildings, and a large picture per category for the chosen building.")
    table("texture", name="ui.buildings.general", source="textures/ui/buildings_general.png", mipmaps=False)
    for category in sorted({kind[4] for kind in kinds}):
        table("texture", name="ui.buildings." + category, source="textures/ui/buildings_%s.png" % category,
              mipmaps=False)
        table("texture", name="ui.buildings.%s.big" % category,
              source="textures/ui/buildings_%s_big.png" % category, mipmaps=False)
    emit("[editor_props]")
    emit("count = 16")
    emit()
# The pointer icon textures by pointer kind ("" none).
POINTER_ICONS = ("pointer_crosshair", "", "pointer_item", "pointer_carry", "pointer_attach", "pointer_connect",
                 "pointer_pair", "pointer_nodrag")


def help_and_locations():
    emit("# The tutorial's screen pointer (it turns toward a stage's target) and the ring drawn over it.")
    for name in ("tutorial_arrow", "tutorial_arrow_ring"):
        table("texture", name=name, source="textures/ui/%s.png" % name, mipmaps=False)
    emit("# The centre-screen pointer icons of the player on foot (content/ui/pointer_images.py).")
    for name in POINTER_ICONS:
        if name:
            table("texture", name=name, source="textures/ui/%s.png" % name, mipmaps=False)
    emit("# The help marker: a yellow exclamation mark of two boxes, spun and bobbing over every help point")
    emit("# the player has not yet come to. Its template nodes stay hidden; the game draws it over the points.")
    for name, size in (("HelpMarkerBar", (0.3, 0.9, 0.3)), ("HelpMarkerDot", (0.3, 0.3, 0.3))):
        node(name, "World", visible=False)
        table("mesh", name=name.lower(), shape="box", size=[float(v) for v in size], node=name,
              material="farm_yellow")
    table("prop_render", name="help_marker", meshes=["helpmarkerbar", "helpmarkerdot"],
          offsets=[[0.0, 0.75, 0.0], [0.0, 0.0, 0.0]])
    emit("# The level settings: help points near the yard's buildings, the market and the showroom (texts")
    emit("# \"locaHelpTitle_<name>\" and \"locaHelpText_<name>\"), the places the administration view's")
    emit("# location bar flies to, the tutorial's pointer images, the pointer icons by kind (none set, -, an")
    emit("# item in reach, carrying, an attachment, a connector, a coupling pair, no ground to drag to) and")
    emit("# the help marker and the field pole.")
    emit("[game_settings]")
    emit("point_arrow = %s" % value("tutorial_arrow"))
    emit("point_overlay_arrow = %s" % value("tutorial_arrow_ring"))
    emit("pointer_icons = %s" % value(list(POINTER_ICONS)))
    emit("help_marker = %s" % value("help_marker"))
    emit("field_pole = %s" % value("field_pole"))
    emit("locations = %s" % value(["Yard", FIELDS[0][0], FIELDS[1][0], FIELDS[2][0], "Market", "Showroom"]))
    emit()
    for name, x, z in (("Silo", -6.0, -1.0), ("Storage", -40.0, 22.0), ("Market", -140.0, 76.0),
                       ("Showroom", 110.0, -22.0), ("MarketStall", -124.0, 78.0), ("Unloading", -118.0, 72.0),
                       ("ShopSilo", -113.0, 85.0)):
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
    emit("step_total = 1")
    emit()
    for fields in (dict(node="TutorialStart", type=0, title="locaTutorialWelcomeTitle", text="locaTutorialWelcomeText"),
                   dict(node="TutorialSilo", type=2, flags=0x2, flare=1, step=0, title="locaTutorialSiloTitle",
                        text="locaTutorialSiloText", location={"kind": 1, "mode": 1, "reference": 0, "radius": 5.0}),
                   dict(node="TutorialEnd", type=0, step=1, title="locaTutorialDoneTitle", text="locaTutorialDoneText")):
        emit("[[tutorial.stages]]")
        for k, v in fields.items():
            emit("%s = %s" % (k, value(v)))
        emit()
    emit("# A second tutorial east of the first: a moment's wait while a tractor is brought, getting into it")
    emit("# (the tutorial makes the tractor at its stage's spot) and steering it left and right.")
    node("TutorialTractorStart", "Yard", (12.0, 0.0, -12.0))
    node("TutorialTractorWait", "Yard", (12.0, 0.0, -12.0))
    node("TutorialTractorEnter", "Yard", (12.0, 0.0, 0.0))
    node("TutorialTractorSpot", "TutorialTractorEnter", (0.0, 0.5, 0.0))
    node("TutorialTractorSteer", "Yard", (12.0, 0.0, 0.0))
    node("TutorialTractorEnd", "Yard", (12.0, 0.0, 0.0))
    emit("[[tutorial]]")
    emit("name = %s" % value("locaTutorialTractor"))
    emit("player_start = %s" % value([12.0, 1.0, -12.0]))
    emit("player_look = %s" % value([0.0, 0.0, 1.0]))
    emit("step_total = 3")
    emit()
    for fields in (dict(node="TutorialTractorStart", type=0, title="locaTutorialTractorTitle",
                        text="locaTutorialTractorText"),
                   dict(node="TutorialTractorWait", type=1, wait=2.0, step=0, title="locaTutorialTractorTitle",
                        text="locaTutorialTractorWaitText"),
                   dict(node="TutorialTractorEnter", type=4, flags=0x2, step=1, interaction=[7, 0],
                        machines=["Tractor110"], title="locaTutorialTractorTitle", text="locaTutorialTractorEnterText"),
                   dict(node="TutorialTractorSteer", type=256, flags=0x10, step=2, inputs=["moveleft", "moveright"],
                        title="locaTutorialTractorTitle", text="locaTutorialTractorSteerText"),
                   dict(node="TutorialTractorEnd", type=0, step=3, title="locaTutorialDoneTitle",
                        text="locaTutorialTractorDoneText")):
        emit("[[tutorial.stages]]")
        for k, v in fields.items():
            emit("%s = %s" % (k, value(v)))
        emit()


# The farm's achievements: one for every counter the game keeps, so that the counters the machines,
# fields, animals and trade count have somewhere to go. (class key, name key, counter, stage thresholds,
# and optionally the node whose nearness awards it). The land and tutorial achievements carry the names
# the game awards them by.
ACHIEVEMENTS = [
    ("locaAchievementClassGeneral", "locaAchievementMakeMoney", "general.makemoney", (10000, 100000, 1000000)),
    ("locaAchievementClassGeneral", "locaAchievementSpendMoney", "general.spendmoney", (10000, 100000, 1000000)),
    ("locaAchievementClassGeneral", "locaAchievementHireWorker", "general.hireworker", (1, 10, 100)),
    ("locaAchievementClassGeneral", "locaAchievementPaintVehicle", "general.paintvehicle", (1, 5)),
    ("locaAchievementClassGeneral", "locaLevelsTutorialsFirstStep", "levels.tutorials.finish", (1,)),
    ("locaAchievementClassMachinery", "locaAchievementBuyVehicle", "vehicle.buy", (1, 5, 10)),
    ("locaAchievementClassMachinery", "locaAchievementBuyImplement", "extension.buy", (1, 5, 10)),
    ("locaAchievementClassMachinery", "locaAchievementUpgradeVehicle", "vehicle.upgrade", (1, 5)),
    ("locaAchievementClassMachinery", "locaAchievementWashVehicle", "vehicle.wash", (1, 10)),
    ("locaAchievementClassMachinery", "locaAchievementDriveTime", "vehicle.drive.time", (60, 600)),
    ("locaAchievementClassMachinery", "locaAchievementDriveLength", "vehicle.drivelength", (10, 100, 1000)),
    ("locaAchievementClassMachinery", "locaAchievementImplementLength", "extension.drivelength", (10, 100)),
    ("locaAchievementClassMachinery", "locaAchievementBrands", "machinery.brands", (2, 4)),
    ("locaAchievementClassMachinery", "locaAchievementVehicleBrands", "machinery.brands.vehicles", (2,)),
    ("locaAchievementClassFarming", "locaFarmingLandBuy", "farming.land.buy", (1,)),
    ("locaAchievementClassFarming", "locaFarmingLandSell", "farming.land.sell", (1,)),
    ("locaAchievementClassFarming", "locaAchievementSeed", "farming.crop.seed", (1, 10, 100)),
    ("locaAchievementClassFarming", "locaAchievementHarvest", "farming.crop.harvest", (1, 10, 100)),
    ("locaAchievementClassFarming", "locaAchievementStore", "farming.crop.store", (1000, 100000)),
    ("locaAchievementClassAnimals", "locaAchievementOwnAnimals", "animals.own", (1, 10, 50)),
    ("locaAchievementClassAnimals", "locaAchievementRaiseAnimals", "animals.raise", (1, 10)),
    ("locaAchievementClassAnimals", "locaAchievementOwnPigs", "animals.ownpig", (1, 10)),
    ("locaAchievementClassTrade", "locaAchievementBuyItems", "trade.buyitem", (1, 100)),
    ("locaAchievementClassTrade", "locaAchievementSellItems", "trade.sellitem", (1, 100)),
    ("locaAchievementClassTrade", "locaAchievementSellAmount", "trade.sellamount", (1000, 100000)),
    ("locaAchievementClassChallenges", "locaAchievementCleanDriving", "challanges.drivenodirtlength", (1, 10)),
    ("locaAchievementClassChallenges", "locaAchievementFullLoad", "challanges.extensionload", (1, 10)),
    ("locaAchievementClassChallenges", "locaAchievementVisitSilo", "challanges.visit.silo", (1,), "Silo"),
]


def achievements():
    emit("# The achievements of the farm, each with its stages (points and a money award).")
    for group, name, counter, thresholds, *target in ACHIEVEMENTS:
        emit("[[achievement]]")
        emit("name = %s" % value(name))
        emit("group = %s" % value(group))
        emit("counter = %s" % value(counter))
        if target:
            emit("target = %s" % value(target[0]))
        emit()
        for i, threshold in enumerate(thresholds):
            emit("[[achievement.stages]]")
            emit("counter = %s" % value(counter))
            emit("threshold = %s" % value(float(threshold)))
            emit("points = %d" % (10 * (i + 1)))
            emit("money = %d" % (500 * (i + 1)))
            emit()


def ambient_sounds():
    emit("# Where the sound player plays its random ambient sounds around the camera.")
    node("RandomAmbientSounds", "World")
    for i in range(1, 5):
        node("AmbientSpot%d" % i, "RandomAmbientSounds")

# ---------------------------------------------------------------------------
# Exhaust smoke and wheel dust of the farm's machines. They go into the machines' tables (READY), so
# that every copy of a machine has its own nodes, node systems and emitters (the machines set the
# emitters' rates, and a driver writes an emitter's rate: node systems sharing an emitter would share
# their rates, so each wheel has one of its own).

def dust_pixel(x, y, size=32):
    """A cloud of grains: white (the emitters colour it), opaque in the middle, fading to nothing at the
    rim, speckled by a fixed hash of the pixel."""
    dx, dy = (x + 0.5) / size * 2.0 - 1.0, (y + 0.5) / size * 2.0 - 1.0
    fall = max(0.0, 1.0 - math.hypot(dx, dy))
    grain = ((x * 73856093) ^ (y * 19349663)) % 101 / 100.0
    alpha = fall * fall * (0.55 + 0.45 * grain)
    return (255, 255, 255, int(round(255 * min(alpha * 1.6, 1.0))))


# The machines' exhaust pipes (x, y, z of the pipe's top on the body node, and a pipe to draw when the
# machine has none) and their wheels (suffix, x, z, diameter) in the drive model's order, on the body
# node standing `height` above the ground.
MACHINE_SMOKE = {
    "Lynx": dict(prefix="Tractor", body="TractorChassis", height=1.2, exhaust=(0.55, 1.0, 1.2), pipe=0.7,
                 wheels=[(s, x, z, 1.3) for s in ("FR", "FL", "RR", "RL") for w, x, z in WHEELS if w == s]),
    "Ferrox": dict(prefix="Ferrox", body="FerroxChassis", height=1.3, exhaust=(0.5, 1.62, 1.0), pipe=None,
                   wheels=[("FR", 1.05, 1.6, 1.1), ("FL", -1.05, 1.6, 1.1), ("RR", 1.2, -1.2, 1.8),
                           ("RL", -1.2, -1.2, 1.8)]),
    "Corvion": dict(prefix="Corvion", body="CorvionBody", height=1.9, exhaust=(1.05, 2.05, -2.9), pipe=1.0,
                    wheels=[("FR", 1.6, 2.0, 1.8), ("FL", -1.6, 2.0, 1.8), ("RR", 1.4, -2.6, 1.2),
                            ("RL", -1.4, -2.6, 1.2)]),
}
# The trailer's wheels raise dust as it is drawn along: a driver turns the wheel nodes' speed into the
# rate (none below 0.5 m/s, full at 8 m/s). The header throws up dust while its cutter runs (the node
# shown then) and the combine moves.
TRAILER_DUST = dict(prefix="Trailer", body="TrailerChassis", height=1.0,
                    wheels=[("FL", -1.2, 0.8, 1.0), ("FR", 1.2, 0.8, 1.0), ("RL", -1.2, -0.8, 1.0),
                            ("RR", 1.2, -0.8, 1.0)])


def smoke_emitter(name):
    table("emitter", name=name, texture="smoke", blend="alpha", limit=80, rate=[20.0, 6.0], life=[1.8, 0.8],
          speed=[1.2, 0.4], spread=[0.0, 12.0], rotation_speed=[-40.0, 80.0], angle=[0.0, 360.0], size=[1.0, 0.3],
          size_keys=[0.3, 0.9, 1.8], mid_time=[0.3, 0.0],
          colors=[[0.16, 0.15, 0.14, 0.0], [0.2, 0.19, 0.18, 0.85], [0.32, 0.31, 0.3, 0.5], [0.5, 0.5, 0.5, 0.0]],
          color_times=[0.06, 0.45], gravity=-0.02, velocity_scale=0.5, depth_sorted=True)


def dust_emitter(name, rate, colour, extent=(0.25, 0.0, 0.3)):
    """Dust that starts with no rate of its own: the machine or a driver gives it one."""
    r, g, b = colour
    table("emitter", name=name, texture="dust", blend="alpha", limit=120, rate=rate, rate_scale=0.0,
          life=[1.8, 1.0], speed=[0.8, 0.6], spread=[15.0, 45.0], speed_change=[-0.6, 0.0],
          rotation_speed=[-30.0, 60.0], angle=[0.0, 360.0], size=[1.0, 0.4], size_keys=[0.5, 1.4, 2.6],
          mid_time=[0.25, 0.0],
          colors=[[r, g, b, 0.0], [r, g, b, 0.6], [r + 0.03, g + 0.03, b + 0.04, 0.3], [r + 0.06, g + 0.06, b + 0.08, 0.0]],
          color_times=[0.08, 0.5], gravity=0.01, extent=list(extent), shape="box", velocity_scale=0.3,
          depth_sorted=True)


def wheel_dust_nodes(prefix, body, height, wheels, rate, drivers=None):
    """A dust node just above the ground behind each wheel, hanging on the body (the wheels turn), with
    an emitter of its own: each wheel's rate is its own."""
    nodes = []
    for suffix, x, z, diameter in wheels:
        name = prefix + "Dust" + suffix
        node(name, body, (x, 0.1 - height, z - diameter * 0.3))
        dust_emitter(name, rate, (0.56, 0.47, 0.34))
        fields = dict(node=name, emitter=name)
        if drivers:
            fields["drivers"] = drivers
        table("particle_node_system", **fields)
        nodes.append(name)
    return nodes


def machine_tables(root):
    """The tables of the machine on that root, as the copies take them."""
    return next(lines for _, r, lines in READY if r == root)


def tables_into(lines, after, make):
    """The tables make() writes go into lines after the table that starts with `after` (its last line)."""
    mark = len(out)
    fields = make()
    made = out[mark:]
    del out[mark:]
    at = lines.index(after)
    while at < len(lines) and lines[at] != "":
        at += 1
    lines[at + 1:at + 1] = made
    return fields


def machine_smoke_and_dust():
    emit("# The machines' smoke and dust: a grainy puff that the emitters colour.")
    files[os.path.join(CONTENT, "textures", "dust.png")] = generated.png(32, dust_pixel)
    table("texture", name="dust", source="textures/dust.png")
    for root, m in MACHINE_SMOKE.items():
        lines = machine_tables(root)

        def make(m=m):
            prefix, body, height = m["prefix"], m["body"], m["height"]
            x, y, z = m["exhaust"]
            if m["pipe"]:
                part(prefix + "Exhaust", body, (x, y - m["pipe"] / 2.0, z), (0.1, m["pipe"], 0.1), "farm_gravel")
            node(prefix + "Smoke", body, (x, y + 0.05, z))
            smoke_emitter(prefix + "Smoke")
            table("particle_node_system", node=prefix + "Smoke", emitter=prefix + "Smoke")
            return wheel_dust_nodes(prefix, body, height, m["wheels"], [200.0, 40.0])

        dust = tables_into(lines, '[[game_vehicle]]', make)
        at = lines.index('[[game_vehicle]]')
        end = lines.index("", at)
        lines[end:end] = ['engine_smoke = %s' % value([m["prefix"] + "Smoke"]), 'wheel_dust = %s' % value(dust)]

    def trailer():
        t = TRAILER_DUST
        wheel_dust_nodes(t["prefix"], t["body"], t["height"], t["wheels"], [40.0, 10.0],
                         drivers=[{"source": 0, "target": 1, "input": [0.5, 8.0], "output": [0.0, 1.0]}])

    tables_into(machine_tables("Trailer"), '[[game_implement]]', trailer)

    def header():
        dust_emitter("HeaderDust", [60.0, 20.0], (0.7, 0.62, 0.42), extent=(2.8, 0.1, 0.3))
        node("HeaderDust", "HeaderFrame", (0.0, -0.3, 1.1))
        table("particle_node_system", node="HeaderDust", emitter="HeaderDust", visibility_driver="HeaderCutterOn",
              drivers=[{"source": 0, "target": 1, "input": [0.3, 4.0], "output": [0.0, 1.0]}])

    tables_into(machine_tables("Header"), '[[game_implement]]', header)

# The volumes under the farm's roofs where no rain falls, as (node, half sizes along its axes): the
# buildings' boxes stand on their middles. The rain takes the volume nearest to the camera, counting
# from each volume's reach (its half diagonal) and the first of those within their reach: so no two
# reach over the same place (the market's canopy, within the hall's reach, has none of its own).
ROOFS = [("Shed", (8.0, 3.5, 5.0)), ("Storage", (6.0, 2.5, 4.0)), ("ChickenCoop", (3.0, 1.25, 2.0)),
         ("MarketHall", (11.0, 4.0, 7.0)), ("ShowroomHall", (13.0, 3.0, 7.0)), ("FieldWestHut", (1.5, 1.25, 1.5))]


def dry_under_roofs():
    emit("# No rain falls in the sheds and the halls.")
    for name, half in ROOFS:
        table("weather_box", node=name, half_size=list(half))


def main():
    write_ground()
    write_crop_atlas()
    write_cow_model(os.path.join(CONTENT, "models", "cow.gltf"))
    header()
    textures_and_materials()
    terrain()
    terrain_settings()
    cameras_and_light()
    emit("[physics]")
    emit("gravity = [0.0, -9.81, 0.0]")
    emit()
    yard()
    market_and_showroom()
    tractor()
    player()
    implement()
    drag_links()
    showroom_machines()
    roads()
    worker_roads()
    fields_and_land()
    trade()
    crops()
    crop_imposters()
    forage()
    grain_sacks()
    doors_and_lamps()
    farm_rules()
    trade_interactions()
    buildings()
    field_pole()
    help_and_locations()
    tutorial()
    achievements()
    sky_and_weather()
    ambient_sounds()
    tyre_tracks()
    machine_smoke_and_dust()
    dry_under_roofs()
    machine_copies()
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

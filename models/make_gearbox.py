#!/usr/bin/env python3
"""Builds the demo input of the model import: a small two-shaft gearbox as a CAD tool would
export it, one glTF node per part (a split housing bolted together at four lugs, two shafts
with their gears, an oil plug and a nameplate). Plain Python, no modelling tool needed:

    models/make_gearbox.py tests/assembly/fixtures/gearbox.gltf

The game's import then turns it into levels/gearbox:

    build/tinkerfall import tests/assembly/fixtures/gearbox.gltf --out levels/gearbox
"""
import base64
import json
import math
import struct
import sys


class Mesh:
    def __init__(self):
        self.points = []
        self.triangles = []

    def add(self, other):
        base = len(self.points)
        self.points += other.points
        self.triangles += [(a + base, b + base, c + base) for a, b, c in other.triangles]
        return self


def box(lo, hi):
    m = Mesh()
    m.points = [(x, y, z) for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])]
    # Corner index = 4 * x + 2 * y + z; faces counter-clockwise seen from outside
    # (right-handed, as glTF wants them).
    quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    for a, b, c, d in quads:
        m.triangles += [(a, b, c), (a, c, d)]
    return m


def cylinder_x(radius, x0, x1, y, z, segments=32):
    """A solid cylinder along x."""
    m = Mesh()
    for x in (x0, x1):
        for i in range(segments):
            a = 2 * math.pi * i / segments
            m.points.append((x, y + radius * math.cos(a), z + radius * math.sin(a)))
    m.points += [(x0, y, z), (x1, y, z)]
    c0, c1 = 2 * segments, 2 * segments + 1
    for i in range(segments):
        j = (i + 1) % segments
        m.triangles += [(i, j, segments + j), (i, segments + j, segments + i)]
        m.triangles += [(c0, j, i), (c1, segments + i, segments + j)]
    return m


def cylinder_y(radius, y0, y1, x, z, segments=24):
    m = Mesh()
    for y in (y0, y1):
        for i in range(segments):
            a = 2 * math.pi * i / segments
            m.points.append((x + radius * math.sin(a), y, z + radius * math.cos(a)))
    m.points += [(x, y0, z), (x, y1, z)]
    c0, c1 = 2 * segments, 2 * segments + 1
    for i in range(segments):
        j = (i + 1) % segments
        m.triangles += [(i, j, segments + j), (i, segments + j, segments + i)]
        m.triangles += [(c0, j, i), (c1, segments + i, segments + j)]
    return m


def gear_x(root, tip, teeth, x0, x1, y, z):
    """A spur gear on the x axis: a disc and radial teeth."""
    m = cylinder_x(root, x0, x1, y, z, 48)
    width = 2 * math.pi * root / teeth * 0.45
    for k in range(teeth):
        a = 2 * math.pi * (k + 0.5) / teeth
        t = box((x0, -width / 2, root - 0.004), (x1, width / 2, tip))
        ca, sa = math.cos(a), math.sin(a)
        t.points = [(px, y + py * ca - pz * sa, z + py * sa + pz * ca) for px, py, pz in t.points]
        m.add(t)
    return m


def plate_with_holes(lo, hi, holes, side, axis):
    """A plate split into cells around square holes; `axis` is the plate's thin axis."""
    u, v = [k for k in range(3) if k != axis]
    us, vs = {lo[u], hi[u]}, {lo[v], hi[v]}
    for hu, hv in holes:
        us |= {hu - side / 2, hu + side / 2}
        vs |= {hv - side / 2, hv + side / 2}
    us = sorted(x for x in us if lo[u] <= x <= hi[u])
    vs = sorted(x for x in vs if lo[v] <= x <= hi[v])
    m = Mesh()
    for i in range(len(us) - 1):
        for k in range(len(vs) - 1):
            cu, cv = (us[i] + us[i + 1]) / 2, (vs[k] + vs[k + 1]) / 2
            if any(abs(cu - hu) < side / 2 and abs(cv - hv) < side / 2 for hu, hv in holes):
                continue
            a, b = list(lo), list(hi)
            a[u], b[u], a[v], b[v] = us[i], us[i + 1], vs[k], vs[k + 1]
            m.add(box(a, b))
    return m


SHAFT_Y, SHAFT_R = 0.30, 0.04
SHAFTS_Z = (-0.10, 0.10)
BOLTS = [(-0.4, -0.36), (0.4, -0.36), (-0.4, 0.36), (0.4, 0.36)]


def side_wall(x0, x1, y0, y1, hole_y):
    holes = [(hole_y, z) for z in SHAFTS_Z]
    return plate_with_holes((x0, y0, -0.24), (x1, y1, 0.24), holes, 2 * SHAFT_R, 0)


def housing_base():
    m = box((-0.5, 0.0, -0.3), (0.5, 0.08, 0.3))
    m.add(box((-0.5, 0.08, -0.3), (0.5, 0.30, -0.24)))
    m.add(box((-0.5, 0.08, 0.24), (0.5, 0.30, 0.30)))
    # The shafts' half-holes in the side walls: the bottom halves of square holes.
    m.add(side_wall(-0.5, -0.44, 0.08, 0.30, 0.30))
    m.add(side_wall(0.44, 0.5, 0.08, 0.30, 0.30))
    for z0, z1 in ((-0.42, -0.30), (0.30, 0.42)):
        m.add(plate_with_holes((-0.5, 0.26, z0), (0.5, 0.30, z1), BOLTS, 0.03, 1))
    return m


def housing_cover():
    m = plate_with_holes((-0.5, 0.5, -0.3), (0.5, 0.55, 0.3), [(0.0, 0.0)], 0.03, 1)
    m.add(box((-0.5, 0.30, -0.3), (0.5, 0.5, -0.24)))
    m.add(box((-0.5, 0.30, 0.24), (0.5, 0.5, 0.30)))
    m.add(side_wall(-0.5, -0.44, 0.30, 0.5, 0.30))
    m.add(side_wall(0.44, 0.5, 0.30, 0.5, 0.30))
    for z0, z1 in ((-0.42, -0.30), (0.30, 0.42)):
        m.add(plate_with_holes((-0.5, 0.30, z0), (0.5, 0.34, z1), BOLTS, 0.03, 1))
    return m


def shaft(z, root, tip, teeth, length):
    m = cylinder_x(SHAFT_R, -length, length, SHAFT_Y, z)
    return m.add(gear_x(root, tip, teeth, -0.03, 0.03, SHAFT_Y, z))


def bolt(x, z):
    return cylinder_y(0.028, 0.34, 0.365, x, z).add(cylinder_y(0.0149, 0.26, 0.34, x, z))


PARTS = [
    ("Housing base", housing_base(), (0.32, 0.36, 0.42)),
    ("Housing cover", housing_cover(), (0.36, 0.42, 0.52)),
    ("Input shaft", shaft(SHAFTS_Z[0], 0.1, 0.115, 20, 0.62), (0.78, 0.62, 0.30)),
    ("Output shaft", shaft(SHAFTS_Z[1], 0.07, 0.085, 14, 0.58), (0.70, 0.72, 0.75)),
    ("Oil plug", cylinder_y(0.03, 0.55, 0.57, 0, 0).add(cylinder_y(0.0149, 0.45, 0.55, 0, 0)),
     (0.85, 0.20, 0.15)),
    ("Nameplate", box((-0.2, 0.38, -0.31), (0.2, 0.46, -0.30)), (0.85, 0.80, 0.65)),
] + [("Bolt %d" % (i + 1), bolt(x, z), (0.20, 0.20, 0.22)) for i, (x, z) in enumerate(BOLTS)]


def write(path):
    buffer = bytearray()
    views, accessors, meshes, nodes, materials = [], [], [], [], []

    def put(data, target):
        while len(buffer) % 4:
            buffer.append(0)
        views.append({"buffer": 0, "byteOffset": len(buffer), "byteLength": len(data),
                      "target": target})
        buffer.extend(data)
        return len(views) - 1

    for name, mesh, colour in PARTS:
        flat = [c for p in mesh.points for c in p]
        lo = [min(p[k] for p in mesh.points) for k in range(3)]
        hi = [max(p[k] for p in mesh.points) for k in range(3)]
        accessors.append({"bufferView": put(struct.pack("<%df" % len(flat), *flat), 34962),
                          "componentType": 5126, "count": len(mesh.points), "type": "VEC3",
                          "min": lo, "max": hi})
        indices = [i for t in mesh.triangles for i in t]
        accessors.append({"bufferView": put(struct.pack("<%dI" % len(indices), *indices), 34963),
                          "componentType": 5125, "count": len(indices), "type": "SCALAR"})
        materials.append({"name": name, "pbrMetallicRoughness": {
            "baseColorFactor": list(colour) + [1], "metallicFactor": 0.3,
            "roughnessFactor": 0.5}})
        meshes.append({"name": name, "primitives": [{
            "attributes": {"POSITION": len(accessors) - 2}, "indices": len(accessors) - 1,
            "material": len(materials) - 1}]})
        nodes.append({"name": name, "mesh": len(meshes) - 1})
    # Everything under one root node, as CAD exports usually nest an assembly.
    nodes.append({"name": "Gearbox", "children": list(range(len(PARTS)))})
    doc = {"asset": {"version": "2.0", "generator": "models/make_gearbox.py"},
           "scene": 0, "scenes": [{"nodes": [len(nodes) - 1]}], "nodes": nodes,
           "meshes": meshes, "materials": materials, "accessors": accessors,
           "bufferViews": views,
           "buffers": [{"byteLength": len(buffer), "uri": "data:application/octet-stream;base64,"
                        + base64.b64encode(bytes(buffer)).decode()}]}
    with open(path, "w") as f:
        json.dump(doc, f)


if __name__ == "__main__":
    write(sys.argv[1] if len(sys.argv) > 1 else "gearbox.gltf")

"""Shared shapes for the demo models, built with Blender's Python API.

Every script models in the game's own frame: metres, y up, +z away from the player, +x to
the player's right. `export` mirrors x on the way out, so that the game, which mirrors
glTF's right-handed x as it loads, sees the model exactly as written here.

Each part is one Blender object whose mesh carries the part's name; its custom properties
become glTF extras that tell `sync_level.py` where the part sits in the level:
`level_path` (the object in the level this mesh belongs to) and `role` ("part": the mesh of
that object; "detail": a child of it that only shows).
"""

import math
import os
import sys

import bmesh
import bpy
from mathutils import Matrix, Vector

_materials = {}


def reset():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    _materials.clear()


# ---- materials ---------------------------------------------------------------------------


def material(name, color, metallic=0.0, roughness=0.5, image=None, emission=None):
    """A metallic-roughness material; `color` is sRGB as a person picks it. `image` is a
    Blender image used as the base colour picture (its colour multiplies `color`)."""
    if name in _materials:
        return _materials[name]
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    bsdf = m.node_tree.nodes["Principled BSDF"]
    lin = [srgb_to_linear(c) for c in color[:3]] + [color[3] if len(color) > 3 else 1.0]
    bsdf.inputs["Base Color"].default_value = lin
    bsdf.inputs["Metallic"].default_value = metallic
    bsdf.inputs["Roughness"].default_value = roughness
    if emission is not None:
        bsdf.inputs["Emission"].default_value = [srgb_to_linear(c) for c in emission] + [1]
        bsdf.inputs["Emission Strength"].default_value = 1.0
    if len(color) > 3 and color[3] < 1:
        m.blend_method = "BLEND"
        bsdf.inputs["Alpha"].default_value = color[3]
    if image is not None:
        tex = m.node_tree.nodes.new("ShaderNodeTexImage")
        tex.image = image
        mix = m.node_tree.nodes.new("ShaderNodeMixRGB")
        mix.blend_type = "MULTIPLY"
        mix.inputs["Fac"].default_value = 1.0
        mix.inputs["Color2"].default_value = lin
        m.node_tree.links.new(tex.outputs["Color"], mix.inputs["Color1"])
        m.node_tree.links.new(mix.outputs["Color"], bsdf.inputs["Base Color"])
        # The exporter writes a picture with the factor only through a direct link.
        m.node_tree.links.new(tex.outputs["Color"], bsdf.inputs["Base Color"])
    _materials[name] = m
    return m


def srgb_to_linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


# ---- building blocks ---------------------------------------------------------------------


def _finish(obj, mat, bevel=0.0, segments=2, smooth=True):
    if mat is not None:
        obj.data.materials.append(mat)
    if bevel > 0:
        mod = obj.modifiers.new("bevel", "BEVEL")
        mod.width = bevel
        mod.segments = segments
        mod.limit_method = "ANGLE"
        mod.angle_limit = math.radians(35)
        _apply(obj, mod)
    if smooth:
        obj.data.use_auto_smooth = True
        obj.data.auto_smooth_angle = math.radians(40)
        for p in obj.data.polygons:
            p.use_smooth = True
    return obj


def _apply(obj, mod):
    bpy.context.view_layer.objects.active = obj
    with bpy.context.temp_override(object=obj, active_object=obj):
        bpy.ops.object.modifier_apply(modifier=mod.name)


def _new_object(name, bm):
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    bm.free()
    obj = bpy.data.objects.new(name, me)
    bpy.context.scene.collection.objects.link(obj)
    return obj


def _axis_matrix(axis):
    """Turns +y (the axis shapes are built along) onto `axis`."""
    if axis in ("y", None):
        return Matrix.Identity(4)
    if axis == "x":
        return Matrix.Rotation(-math.pi / 2, 4, "Z")
    if axis == "z":
        return Matrix.Rotation(math.pi / 2, 4, "X")
    v = Vector(axis).normalized()
    return Vector((0, 1, 0)).rotation_difference(v).to_matrix().to_4x4()


def box(size, center=(0, 0, 0), mat=None, bevel=0.0, segments=2, name="box"):
    bm = bmesh.new()
    bmesh.ops.create_cube(bm, size=1.0)
    bmesh.ops.scale(bm, vec=Vector(size), verts=bm.verts)
    bmesh.ops.translate(bm, vec=Vector(center), verts=bm.verts)
    obj = _new_object(name, bm)
    return _finish(obj, mat, min(bevel, min(size) * 0.45), segments)


def lathe(profile, center=(0, 0, 0), axis="y", mat=None, segments=32, name="lathe", smooth=True,
          cap=True):
    """A solid of revolution: `profile` is a list of (radius, height) from bottom to top; a
    first or last point of radius 0 closes that end, otherwise `cap` fills it flat."""
    bm = bmesh.new()
    rings = []
    for r, h in profile:
        if r <= 1e-9:
            rings.append([bm.verts.new((0, h, 0))])
            continue
        ring = []
        for i in range(segments):
            a = 2 * math.pi * i / segments
            ring.append(bm.verts.new((r * math.cos(a), h, r * math.sin(a))))
        rings.append(ring)
    for lo, hi in zip(rings, rings[1:]):
        if len(lo) == 1 and len(hi) == 1:
            continue
        for i in range(segments):
            j = (i + 1) % segments
            if len(lo) == 1:
                bm.faces.new((lo[0], hi[j], hi[i]))
            elif len(hi) == 1:
                bm.faces.new((lo[i], lo[j], hi[0]))
            else:
                bm.faces.new((lo[i], lo[j], hi[j], hi[i]))
    if cap and len(rings[0]) > 1:
        bm.faces.new(list(reversed(rings[0])))
    if cap and len(rings[-1]) > 1:
        bm.faces.new(rings[-1])
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    bmesh.ops.transform(bm, matrix=_axis_matrix(axis), verts=bm.verts)
    bmesh.ops.translate(bm, vec=Vector(center), verts=bm.verts)
    obj = _new_object(name, bm)
    return _finish(obj, mat, smooth=smooth)


def cylinder(radius, height, center=(0, 0, 0), axis="y", mat=None, bevel=0.0, segments=32,
             name="cylinder"):
    """A cylinder centred on `center`, `height` long along `axis`, its rims rounded by `bevel`."""
    h = height / 2
    b = min(bevel, radius * 0.45, h * 0.9)
    if b > 0:
        prof = [(0, -h), (radius - b, -h)]
        for k in range(1, 4):
            a = math.pi / 2 * k / 4
            prof.append((radius - b + b * math.sin(a), -h + b - b * math.cos(a)))
        prof += [(radius, -h + b), (radius, h - b)]
        for k in range(1, 4):
            a = math.pi / 2 * k / 4
            prof.append((radius - b + b * math.cos(a), h - b + b * math.sin(a)))
        prof += [(radius - b, h), (0, h)]
    else:
        prof = [(0, -h), (radius, -h), (radius, h), (0, h)]
    return lathe(prof, center, axis, mat, segments, name)


def tube(r_outer, r_inner, height, center=(0, 0, 0), axis="y", mat=None, segments=32,
         name="tube"):
    """A hollow cylinder (a ring when short)."""
    h = height / 2
    prof = [(r_inner, -h), (r_outer, -h), (r_outer, h), (r_inner, h), (r_inner, -h)]
    return lathe(prof, center, axis, mat, segments, name, cap=False)


def sphere(radius, center=(0, 0, 0), mat=None, scale=(1, 1, 1), segments=24, name="sphere"):
    bm = bmesh.new()
    bmesh.ops.create_uvsphere(bm, u_segments=segments, v_segments=segments // 2, radius=radius)
    bmesh.ops.scale(bm, vec=Vector(scale), verts=bm.verts)
    bmesh.ops.translate(bm, vec=Vector(center), verts=bm.verts)
    obj = _new_object(name, bm)
    return _finish(obj, mat)


def screw(center, axis="z", head_radius=0.004, mat=None, slot="cross", length=0.0,
          name="screw"):
    """A pan-head screw whose head sits on `center` and faces along `axis`, with a slot or a
    cross cut into it and, when `length` is given, a shaft going back behind it."""
    r = head_radius
    hh = r * 0.55
    prof = [(0, 0), (r, 0), (r, hh * 0.45)]
    for k in range(1, 6):
        a = math.pi / 2 * k / 6
        prof.append((r * math.cos(a), hh * 0.45 + hh * 0.55 * math.sin(a)))
    prof.append((0, hh))
    head = lathe(prof, (0, 0, 0), "y", mat, 20, name)
    cuts = [box((r * 2.4, hh * 1.2, r * 0.28), (0, hh, 0))]
    if slot == "cross":
        cuts.append(box((r * 0.28, hh * 1.2, r * 2.4), (0, hh, 0)))
    for c in cuts:
        difference(head, c)
    parts = [head]
    if length > 0:
        parts.append(cylinder(r * 0.45, length, (0, -length / 2, 0), "y", mat, segments=12))
    obj = join(parts, name)
    obj.data.transform(_axis_matrix(axis))
    obj.data.transform(Matrix.Translation(Vector(center)))
    return obj


def difference(obj, cutter):
    """Cuts `cutter` out of `obj` and removes the cutter."""
    # The cut faces take the object's own material, so that no empty slot appears.
    cutter.data.materials.clear()
    if obj.data.materials:
        cutter.data.materials.append(obj.data.materials[0])
    mod = obj.modifiers.new("cut", "BOOLEAN")
    mod.operation = "DIFFERENCE"
    mod.solver = "EXACT"
    mod.material_mode = "TRANSFER"
    mod.object = cutter
    _apply(obj, mod)
    bpy.data.objects.remove(cutter, do_unlink=True)
    return obj


def array(make, count, step):
    """`count` copies of what `make(i)` builds, the i-th moved by i times `step`."""
    out = []
    for i in range(count):
        o = make(i)
        o.data.transform(Matrix.Translation(Vector(step) * i))
        out.append(o)
    return out


def transformed(obj, rotation_deg=(0, 0, 0), offset=(0, 0, 0)):
    """Turns the mesh by Euler degrees (x, then y, then z about fixed axes) and moves it."""
    rx, ry, rz = (math.radians(a) for a in rotation_deg)
    m = Matrix.Rotation(rz, 4, "Z") @ Matrix.Rotation(ry, 4, "Y") @ Matrix.Rotation(rx, 4, "X")
    obj.data.transform(m)
    obj.data.transform(Matrix.Translation(Vector(offset)))
    return obj


def join(objs, name):
    """One object of many, keeping each one's material as its own submesh."""
    objs = [o for o in objs if o is not None]
    base = objs[0]
    if len(objs) > 1:
        with bpy.context.temp_override(active_object=base, selected_editable_objects=objs,
                                       object=base):
            bpy.ops.object.join()
    base.name = name
    base.data.name = name
    return base


# ---- pictures ---------------------------------------------------------------------------


def picture(name, width, height, pixels):
    """A Blender image from rows of (r, g, b) floats in 0..1, top row first."""
    img = bpy.data.images.new(name, width, height, alpha=False)
    flat = []
    for row in reversed(pixels):
        for r, g, b in row:
            flat += [r, g, b, 1.0]
    img.pixels = flat
    img.file_format = "PNG"
    return img


# ---- parts and export -------------------------------------------------------------------


def part(level_path, objs, name=None):
    """The mesh of the level object at `level_path` (a path below the model's root)."""
    n = name or level_path.strip("/").replace("/", "_")
    obj = join(objs if isinstance(objs, list) else [objs], n)
    obj["level_path"] = level_path
    obj["role"] = "part"
    return obj


def detail(level_path, name, objs):
    """A piece that only shows, a child of the level object at `level_path`."""
    obj = join(objs if isinstance(objs, list) else [objs], name)
    obj["level_path"] = level_path
    obj["role"] = "detail"
    return obj


def export(path):
    """Writes every object as one glTF node at the origin (the level places them)."""
    for obj in list(bpy.context.scene.objects):
        if obj.type != "MESH":
            continue
        # The game mirrors x as it loads; mirror it here so that it comes out as written.
        obj.data.transform(Matrix.Scale(-1, 4, Vector((1, 0, 0))))
        obj.data.flip_normals()
        obj.data.update()
        for uv in obj.data.uv_layers:
            pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    bpy.ops.export_scene.gltf(filepath=path, export_format="GLTF_SEPARATE", export_yup=False,
                              export_extras=True, export_apply=True, export_normals=True,
                              export_texcoords=True, export_materials="EXPORT",
                              export_colors=False, export_cameras=False, export_lights=False)


def out_path(default):
    """The file to write: the argument after `--`, or `default` beside the repository."""
    if "--" in sys.argv:
        return sys.argv[sys.argv.index("--") + 1]
    return default


def helix(radius, wire, turns, height, center=(0, 0, 0), mat=None, steps_per_turn=24,
          name="helix"):
    """A coil spring along y: a wire of radius `wire` wound `turns` times over `height`."""
    bm = bmesh.new()
    sides = 8
    rings = []
    n = int(turns * steps_per_turn) + 1
    for i in range(n):
        t = i / (n - 1)
        a = 2 * math.pi * turns * t
        c = Vector((radius * math.cos(a), -height / 2 + height * t, radius * math.sin(a)))
        out = Vector((math.cos(a), 0, math.sin(a)))
        up = Vector((0, 1, 0))
        ring = []
        for k in range(sides):
            b = 2 * math.pi * k / sides
            ring.append(bm.verts.new(c + (out * math.cos(b) + up * math.sin(b)) * wire))
        rings.append(ring)
    for lo, hi in zip(rings, rings[1:]):
        for k in range(sides):
            j = (k + 1) % sides
            bm.faces.new((lo[k], lo[j], hi[j], hi[k]))
    bm.faces.new(list(reversed(rings[0])))
    bm.faces.new(rings[-1])
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    bmesh.ops.translate(bm, vec=Vector(center), verts=bm.verts)
    return _finish(_new_object(name, bm), mat)


def rings(radius, depth, count, span, center=(0, 0, 0), mat=None, segments=32):
    """`count` raised rings around a cylinder along y, spread over `span`: a knurled grip."""
    out = []
    for i in range(count):
        y = center[1] - span / 2 + span * (i + 0.5) / count
        out.append(tube(radius + depth, radius - 0.0005, span / count * 0.5,
                        (center[0], y, center[2]), "y", mat, segments))
    return out


def wire(points, radius, mat=None, closed=True, sides=8, name="wire"):
    """A round wire of `radius` through `points` (a closed loop unless `closed` is False)."""
    bm = bmesh.new()
    pts = [Vector(p) for p in points]
    n = len(pts)
    rings = []
    for i, p in enumerate(pts):
        a = pts[(i - 1) % n] if closed or i > 0 else p
        b = pts[(i + 1) % n] if closed or i < n - 1 else p
        t = (b - a).normalized()
        side = t.cross(Vector((0, 1, 0)))
        if side.length < 1e-6:
            side = t.cross(Vector((1, 0, 0)))
        side.normalize()
        up = side.cross(t).normalized()
        rings.append([bm.verts.new(p + (side * math.cos(2 * math.pi * k / sides) +
                                        up * math.sin(2 * math.pi * k / sides)) * radius)
                      for k in range(sides)])
    pairs = list(zip(rings, rings[1:])) + ([(rings[-1], rings[0])] if closed else [])
    for lo, hi in pairs:
        for k in range(sides):
            j = (k + 1) % sides
            bm.faces.new((lo[k], lo[j], hi[j], hi[k]))
    if not closed:
        bm.faces.new(list(reversed(rings[0])))
        bm.faces.new(rings[-1])
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    return _finish(_new_object(name, bm), mat)

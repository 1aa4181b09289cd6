"""Shapes the appliance models share, built with bpy only.

Every function takes the game's coordinates (metres, x right, y up, z away from the
viewer) and builds the Blender object in Blender's own axes, so that after the glTF export
and the game's import the mesh sits exactly where the numbers say. A part is modelled
around its own pivot: the level file places the part; the mesh's vertices are relative to
that pivot.

Run inside Blender: `blender -b --factory-startup -P models/<level>.py`.
"""

import math
import os

import bpy
import bmesh


def to_blender(p):
    """Game (x, y, z) to Blender (x, y, z): the game mirrors x and has y up."""
    x, y, z = p
    return (-x, -z, y)


def reset():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def _finish(obj, bevel=0.0, segments=3, smooth=True):
    if bevel > 0:
        mod = obj.modifiers.new("Bevel", "BEVEL")
        mod.width = bevel
        mod.segments = segments
        mod.limit_method = "ANGLE"
    if smooth:
        for poly in obj.data.polygons:
            poly.use_smooth = True
        obj.data.use_auto_smooth = True
        obj.data.auto_smooth_angle = math.radians(40)
    return obj


def _apply(obj):
    bpy.context.view_layer.objects.active = obj
    for o in bpy.context.selected_objects:
        o.select_set(False)
    obj.select_set(True)
    for mod in list(obj.modifiers):
        bpy.ops.object.modifier_apply(modifier=mod.name)
    bpy.ops.object.transform_apply(location=True, rotation=True, scale=True)


def box(size, center=(0, 0, 0), bevel=0.004, name="box"):
    """An axis-aligned box of game size (sx, sy, sz) around a game centre, rounded edges."""
    bpy.ops.mesh.primitive_cube_add(size=1, location=to_blender(center))
    obj = bpy.context.active_object
    obj.name = name
    sx, sy, sz = size
    obj.scale = (sx, sz, sy)
    bpy.ops.object.transform_apply(scale=True)
    _finish(obj, bevel, smooth=bevel > 0)
    _apply(obj)
    return obj


def cylinder(radius, height, center=(0, 0, 0), axis="y", vertices=32, bevel=0.002, name="cyl",
             radius_top=None):
    """A cylinder (or a cone with radius_top) along a game axis, centred on `center`."""
    if radius_top is None:
        bpy.ops.mesh.primitive_cylinder_add(vertices=vertices, radius=radius, depth=height)
    else:
        bpy.ops.mesh.primitive_cone_add(vertices=vertices, radius1=radius, radius2=radius_top,
                                        depth=height)
    obj = bpy.context.active_object
    obj.name = name
    if axis == "z":  # towards the viewer's depth: Blender's y
        obj.rotation_euler = (math.radians(90), 0, 0)
    elif axis == "x":
        obj.rotation_euler = (0, math.radians(90), 0)
    obj.location = to_blender(center)
    _finish(obj, bevel)
    _apply(obj)
    return obj


def lathe(profile, center=(0, 0, 0), segments=48, name="lathe"):
    """A solid of revolution about the game's y axis: profile is [(radius, y), ...]."""
    mesh = bpy.data.meshes.new(name)
    bm = bmesh.new()
    rings = []
    for r, y in profile:
        ring = []
        for i in range(segments):
            a = 2 * math.pi * i / segments
            ring.append(bm.verts.new((r * math.cos(a), r * math.sin(a), y)))
        rings.append(ring)
    for a, b in zip(rings, rings[1:]):
        for i in range(segments):
            j = (i + 1) % segments
            bm.faces.new((a[i], a[j], b[j], b[i]))
    bm.faces.new(list(reversed(rings[0])))
    bm.faces.new(rings[-1])
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    bm.to_mesh(mesh)
    bm.free()
    obj = bpy.data.objects.new(name, mesh)
    bpy.context.collection.objects.link(obj)
    obj.location = to_blender(center)
    _finish(obj, 0)
    _apply(obj)
    return obj


def cut(target, tool):
    """Boolean difference; the tool is removed."""
    mod = target.modifiers.new("Cut", "BOOLEAN")
    mod.operation = "DIFFERENCE"
    mod.object = tool
    mod.solver = "EXACT"
    _apply(target)
    bpy.data.objects.remove(tool, do_unlink=True)
    return target


def array(obj, count, offset):
    """`count` copies of obj, each moved by the game offset from the last."""
    mod = obj.modifiers.new("Array", "ARRAY")
    mod.count = count
    mod.use_relative_offset = False
    mod.use_constant_offset = True
    mod.constant_offset_displace = to_blender(offset)
    _apply(obj)
    return obj


def join(name, *objs):
    """One mesh (named `name`, mesh data too) from several objects."""
    objs = [o for o in objs if o is not None]
    for o in bpy.context.selected_objects:
        o.select_set(False)
    for o in objs:
        o.select_set(True)
    bpy.context.view_layer.objects.active = objs[0]
    if len(objs) > 1:
        bpy.ops.object.join()
    obj = bpy.context.active_object
    obj.name = name
    obj.data.name = name
    return obj


def material(obj, rgba, metallic=0.0, roughness=0.5):
    mat = bpy.data.materials.new(obj.name + "Mat")
    mat.use_nodes = True
    bsdf = mat.node_tree.nodes.get("Principled BSDF")
    bsdf.inputs["Base Color"].default_value = rgba
    bsdf.inputs["Metallic"].default_value = metallic
    bsdf.inputs["Roughness"].default_value = roughness
    obj.data.materials.clear()
    obj.data.materials.append(mat)
    return obj


def export(folder, file_name):
    os.makedirs(folder, exist_ok=True)
    bpy.ops.export_scene.gltf(filepath=os.path.join(folder, file_name), export_format="GLB",
                              export_apply=True, export_yup=True)


# ---- level files ----------------------------------------------------------------------------
# The scene.json of a level is written by its model script from the same numbers.

_model = [""]


def use_model(file_name):
    """The glTF file whose meshes the objects below name."""
    _model[0] = file_name


def mesh_ref(name):
    return _model[0] + "#" + name


def renderer(look, **extra):
    r = {"type": "MeshRenderer", "modelMaterials": False}
    r.update(look)
    r.update(extra)
    return r


def obj(name, position, mesh=None, look=None, behaviours=(), children=(), **extra):
    o = {"name": name, "position": [round(v, 4) for v in position]}
    if mesh:
        o["mesh"] = mesh_ref(mesh)
    b = []
    if look is not None:
        b.append(renderer(look))
    b.extend(behaviours)
    if b:
        o["behaviours"] = b
    # Taps and drags pick this layer: every part and switch is on it.
    if any(x.get("type") == "TouchAnim" for x in b):
        o["layer"] = "ConcaveRehit"
    if children:
        o["children"] = list(children)
    o.update(extra)
    return o


def box_collider(size, center=(0, 0, 0), trigger=False):
    c = {"type": "BoxCollider", "size": list(size)}
    if any(center):
        c["center"] = list(center)
    if trigger:
        c["isTrigger"] = True
    return c


def part(mass=0.2, **fields):
    d = {"type": "Disassemble"}
    d.update(fields)
    return [{"type": "TouchAnim"}, {"type": "PrepRigidbody", "mass": mass}, d]

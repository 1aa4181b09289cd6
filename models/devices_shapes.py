# Shapes and scene-file helpers shared by the scripts that build the driving, flying and
# opening demo models (toy_car.py, runway_plane.py, lift_lobby.py). Run inside Blender:
#   blender -b --factory-startup -P models/<level>.py
# Every coordinate here is in the game's axes (x right, y up, z forward, metres); the
# helpers turn them into Blender's before building, so that the exported glTF reads back
# in the game exactly as written in the scene file.
import json
import math
import os

import bmesh
import bpy

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def reset():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def B(p):
    """A game point or offset in Blender's axes."""
    x, y, z = p
    return (-x, -z, y)


MATERIALS = {}


def mat(name, rgb, metallic=0.0, roughness=0.5):
    m = bpy.data.materials.get(name)
    if m:
        return m
    MATERIALS[name] = (rgb, metallic, roughness)
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    bsdf = m.node_tree.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = (rgb[0], rgb[1], rgb[2], 1.0)
    bsdf.inputs["Metallic"].default_value = metallic
    bsdf.inputs["Roughness"].default_value = roughness
    m.diffuse_color = (rgb[0], rgb[1], rgb[2], 1.0)
    return m


def _finish(obj, m, bevel=0.0, segments=2, smooth=False):
    obj.data.materials.clear()
    obj.data.materials.append(m)
    if bevel > 0:
        mod = obj.modifiers.new("bevel", "BEVEL")
        mod.width = bevel
        mod.segments = segments
        mod.limit_method = "ANGLE"
    if smooth:
        for poly in obj.data.polygons:
            poly.use_smooth = True
    apply_all(obj)
    return obj


def apply_all(obj):
    bpy.context.view_layer.objects.active = obj
    for o in bpy.context.selected_objects:
        o.select_set(False)
    obj.select_set(True)
    for mod in list(obj.modifiers):
        bpy.ops.object.modifier_apply(modifier=mod.name)
    bpy.ops.object.transform_apply(location=True, rotation=True, scale=True)


def _axis_rotation(axis):
    # Blender primitives stand along Blender z, which is the game's y.
    if axis == "x":
        return (0.0, math.pi / 2, 0.0)
    if axis == "z":
        return (math.pi / 2, 0.0, 0.0)
    return (0.0, 0.0, 0.0)


def box(size, m, at=(0, 0, 0), bevel=0.0, segments=2):
    bpy.ops.mesh.primitive_cube_add(size=1, location=B(at))
    o = bpy.context.active_object
    o.scale = (size[0], size[2], size[1])
    apply_all(o)
    return _finish(o, m, bevel, segments)


def cyl(radius, depth, m, at=(0, 0, 0), axis="y", verts=32, bevel=0.0, smooth=True):
    bpy.ops.mesh.primitive_cylinder_add(vertices=verts, radius=radius, depth=depth,
                                        location=B(at), rotation=_axis_rotation(axis))
    o = bpy.context.active_object
    apply_all(o)
    return _finish(o, m, bevel, 2, smooth)


def cone(r1, r2, depth, m, at=(0, 0, 0), axis="y", verts=32):
    bpy.ops.mesh.primitive_cone_add(vertices=verts, radius1=r1, radius2=r2, depth=depth,
                                    location=B(at), rotation=_axis_rotation(axis))
    o = bpy.context.active_object
    apply_all(o)
    return _finish(o, m, 0, 2, True)


def sphere(radius, m, at=(0, 0, 0), scale=(1, 1, 1)):
    bpy.ops.mesh.primitive_uv_sphere_add(segments=32, ring_count=16, radius=radius,
                                         location=B(at))
    o = bpy.context.active_object
    o.scale = (scale[0], scale[2], scale[1])
    apply_all(o)
    return _finish(o, m, 0, 2, True)


def torus(major, minor, m, at=(0, 0, 0), axis="y"):
    bpy.ops.mesh.primitive_torus_add(major_radius=major, minor_radius=minor, major_segments=40,
                                     minor_segments=14, location=B(at),
                                     rotation=_axis_rotation(axis))
    o = bpy.context.active_object
    apply_all(o)
    return _finish(o, m, 0, 2, True)


def lathe(profile, m, at=(0, 0, 0), axis="y", steps=40):
    """Turns a profile of (radius, height) points about the axis (a lathe)."""
    mesh = bpy.data.meshes.new("lathe")
    bm = bmesh.new()
    verts = [bm.verts.new((r, 0.0, h)) for r, h in profile]
    edges = [bm.edges.new((verts[i], verts[i + 1])) for i in range(len(verts) - 1)]
    bmesh.ops.spin(bm, geom=verts + edges, cent=(0, 0, 0), axis=(0, 0, 1),
                   angle=2 * math.pi, steps=steps, use_duplicate=False)
    bmesh.ops.remove_doubles(bm, verts=bm.verts, dist=1e-5)
    bm.to_mesh(mesh)
    bm.free()
    o = bpy.data.objects.new("lathe", mesh)
    bpy.context.collection.objects.link(o)
    o.location = B(at)
    o.rotation_euler = _axis_rotation(axis)
    apply_all(o)
    return _finish(o, m, 0, 2, True)


def cut(obj, cutter):
    """Boolean difference; the cutter is removed."""
    mod = obj.modifiers.new("cut", "BOOLEAN")
    mod.operation = "DIFFERENCE"
    mod.object = cutter
    apply_all(obj)
    bpy.data.objects.remove(cutter, do_unlink=True)
    return obj


def array(obj, count, offset):
    mod = obj.modifiers.new("array", "ARRAY")
    mod.count = count
    mod.use_relative_offset = False
    mod.use_constant_offset = True
    mod.constant_offset_displace = B(offset)
    apply_all(obj)
    return obj


def part(name, pieces):
    """Joins pieces into one object whose mesh is named `name` (the game's mesh name)."""
    for o in bpy.context.selected_objects:
        o.select_set(False)
    for p in pieces:
        p.select_set(True)
    bpy.context.view_layer.objects.active = pieces[0]
    if len(pieces) > 1:
        bpy.ops.object.join()
    o = bpy.context.active_object
    o.name = name
    o.data.name = name
    o.select_set(False)
    return o


def model(name, groups):
    """A part made of one mesh per material: [(material, [pieces])]. The first group is the
    part's own mesh (named `name`), the others become child meshes "<name>_<material>"."""
    built = []
    for i, (m, pieces) in enumerate(groups):
        mesh_name = name if i == 0 else name + "_" + m.name
        built.append((part(mesh_name, pieces), m))
    return built


def renderer(m):
    rgb, metallic, roughness = MATERIALS[m.name]
    return b("MeshRenderer", modelMaterials=False, color=[round(c, 3) for c in rgb], metallic=metallic,
             smoothness=round(1 - roughness, 3))


def visual(file_name, name, built, behaviours=(), children=(), collider=True, trigger=False,
           **kw):
    """The scene object of a built model: its mesh and look, a box collider round all its
    meshes, the given behaviours, and child objects for its other materials."""
    main, m0 = built[0]
    beh = [renderer(m0)]
    if collider:
        beh.append(box_collider([o for o, _ in built], trigger))
    beh.extend(behaviours)
    kids = [obj(m.name.capitalize() + " trim", mesh=file_name + "#" + o.data.name,
                behaviours=[renderer(m)]) for o, m in built[1:]]
    kids.extend(children)
    return obj(name, behaviours=beh, children=kids or None, mesh=file_name + "#" + main.data.name,
               **kw)


def touch_part(file_name, name, built, position, mass=0.1, prerequisites=(), children=(),
               behaviours=(), collider=True, **disassemble):
    """A part the player can select and take off: its look, a collider, prepared body
    settings and the part component with the given settings."""
    return visual(file_name, name, built, position=position, children=list(children),
                  collider=collider, layer="ConcaveRehit", behaviours=[
                      b("TouchAnim"),
                      b("PrepRigidbody", mass=mass, useGravity=True),
                      b("Disassemble", prerequisites=list(prerequisites), rigidbodyDieTime=4,
                        **disassemble),
                  ] + list(behaviours))


def bounds(objs):
    """Centre and size of a part (one or more meshes) in the game's axes."""
    if not isinstance(objs, (list, tuple)):
        objs = [objs]
    xs, ys, zs = [], [], []
    for v in [v for o in objs for v in o.data.vertices]:
        bx, by, bz = v.co
        xs.append(-bx)
        ys.append(bz)
        zs.append(-by)
    lo = (min(xs), min(ys), min(zs))
    hi = (max(xs), max(ys), max(zs))
    centre = [round((a + b) / 2, 4) for a, b in zip(lo, hi)]
    size = [round(max(b - a, 0.002), 4) for a, b in zip(lo, hi)]
    return centre, size


def export(level, file_name):
    folder = os.path.join(ROOT, "levels", level)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, file_name)
    for o in bpy.data.objects:
        o.select_set(True)
    bpy.ops.export_scene.gltf(filepath=path, export_format="GLB", export_yup=True,
                              export_apply=True, use_selection=False, export_normals=True,
                              export_materials="EXPORT")
    return path


# ---- scene-file pieces -----------------------------------------------------------------


def obj(name, behaviours=None, children=None, position=None, rotation=None, scale=None,
        mesh=None, layer=None, tag=None, active=None):
    o = {"name": name}
    if tag:
        o["tag"] = tag
    if layer:
        o["layer"] = layer
    if active is not None:
        o["active"] = active
    if position is not None:
        o["position"] = [round(v, 4) for v in position]
    if rotation is not None:
        o["rotation"] = [round(v, 4) for v in rotation]
    if scale is not None:
        o["scale"] = scale
    if mesh:
        o["mesh"] = mesh
    o["behaviours"] = behaviours or []
    if children:
        o["children"] = children
    return o


def b(type_name, **fields):
    d = {"type": type_name}
    d.update(fields)
    return d


def box_collider(part_obj, trigger=False):
    centre, size = bounds(part_obj)
    c = b("BoxCollider", center=centre, size=size)
    if trigger:
        c["isTrigger"] = True
    return c


def player_capsule(drop):
    """A switched-off capsule reaching `drop` metres below the camera: the camera flies
    free, and weapons placed from it are scaled by drop / 1.7."""
    return b("CapsuleMover", enabled=False, height=0.2, radius=0.1,
             center=[0, round(-(drop - 0.1), 4), 0])


def camera(position, rotation, strafe=0.15, far=60, drop=0.5):
    return obj("Main Camera", tag="MainCamera", position=position, rotation=rotation,
               behaviours=[b("Camera", fieldOfView=45, nearClipPlane=0.05, farClipPlane=far),
                           b("AudioListener"), player_capsule(drop),
                           b("MouseOrbit", strafeSpeed=strafe, listeners=["/HUD", "/WeaponUI"]),
                           b("GlowController"), b("GlowComposite")])


def lights():
    return [
        obj("Sun", rotation=[50, -30, 0],
            behaviours=[b("Light", lightType="Directional", color=[1, 0.96, 0.88],
                          intensity=1.2, shadows="Soft")]),
        obj("Fill light", position=[-1.5, 2.5, -1.5],
            behaviours=[b("Light", lightType="Point", color=[0.85, 0.9, 1], intensity=0.5,
                          range=8)]),
    ]


def hud(level_no, title, movie_recorder=True):
    # The movie recorder's K and L keys also drive the models that ride on I, J, K and L.
    behaviours = [b("LevelUI", level=level_no, levelName=title)]
    if movie_recorder:
        behaviours.append(b("MovieRecorder"))
    return obj("HUD", behaviours=behaviours)


def arrow_controls(listener, keys=("i", "k", "j", "l")):
    """The on-screen arrows at the bottom right; each also answers to a key (I, K, J, L:
    the arrow keys fly the camera)."""
    # An upside-down T above the HUD's bottom bar (interface y grows downwards).
    names = [("Forward", "ForwardArrow", keys[0], [-110, -198], "\u25b2"),
             ("Back", "BackArrow", keys[1], [-110, -96], "\u25bc"),
             ("Left", "LeftArrow", keys[2], [-212, -96], "\u25c0"),
             ("Right", "RightArrow", keys[3], [-8, -96], "\u25b6")]
    children = []
    for name, message, key, pos, glyph in names:
        children.append(obj(name + " arrow", behaviours=[
            b("UiRect", anchorMin=[1, 1], anchorMax=[1, 1], pivot=[1, 1],
              anchoredPosition=[pos[0] - 16, pos[1]], sizeDelta=[96, 96]),
            b("Image", color=[0.1, 0.12, 0.16, 0.55]),
            b("ControlUI", buttonName=message, buttonKeyCode=key, listeners=[listener]),
        ], children=[obj("Label", behaviours=[
            b("UiRect", anchorMin=[0, 0], anchorMax=[1, 1], sizeDelta=[0, 0]),
            b("Text", text=glyph, fontSize=44, alignment="MiddleCenter",
              color=[1, 1, 1, 0.9])])]))
    return obj("ControlUI", behaviours=[
        b("Canvas", sortOrder=2, scaleMode="ScaleWithScreenSize",
          referenceResolution=[1280, 720], matchWidthOrHeight=0.5)], children=children)


def write_scene(level, objects, layers=None):
    folder = os.path.join(ROOT, "levels", level)
    os.makedirs(folder, exist_ok=True)
    # Parts and switches are picked on the ConcaveRehit layer.
    data = {"layers": dict({"8": "ConcaveRehit"}, **(layers or {}))}
    # The weapon bar and its catalogue are shared by every level.
    data["include"] = [{"file": "common/level_rig.json"}]
    data["objects"] = objects
    path = os.path.join(folder, "scene.json")
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(data, f, indent=1, ensure_ascii=False)
        f.write("\n")
    os.replace(tmp, path)
    return path

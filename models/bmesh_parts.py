# Pieces built into one bmesh, for the model scripts that make each object from boxes,
# cylinders and bars: a material, the pieces with the index of their material, and the mesh
# object made from the bmesh at the end.
import math

import bmesh
import bpy
from mathutils import Euler, Vector


def material(name, rgb, rough=0.8, metal=0.0):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    p = m.node_tree.nodes["Principled BSDF"]
    p.inputs["Base Color"].default_value = (*rgb, 1)
    p.inputs["Roughness"].default_value = rough
    p.inputs["Metallic"].default_value = metal
    return m


def _paint(r, mat_index):
    for f in {f for v in r["verts"] for f in v.link_faces}:
        f.material_index = mat_index


def add_box(bm, centre, size, mat_index=0):
    r = bmesh.ops.create_cube(bm, size=1.0)
    for v in r["verts"]:
        v.co.x = v.co.x * size[0] + centre[0]
        v.co.y = v.co.y * size[1] + centre[1]
        v.co.z = v.co.z * size[2] + centre[2]
    _paint(r, mat_index)


def add_cylinder(bm, centre, radius, depth, axis, segments=24, mat_index=0, radius2=None):
    # radius2: the radius at the far end, for a cone; the same as radius when not given.
    r = bmesh.ops.create_cone(bm, cap_ends=True, segments=segments, radius1=radius,
                              radius2=radius if radius2 is None else radius2, depth=depth)
    rot = {"x": (0, math.pi / 2, 0), "y": (math.pi / 2, 0, 0), "z": (0, 0, 0)}[axis]
    m = Euler(rot).to_matrix()
    for v in r["verts"]:
        v.co = m @ v.co
        v.co.x += centre[0]
        v.co.y += centre[1]
        v.co.z += centre[2]
    _paint(r, mat_index)


def add_beam(bm, a, b, thickness, mat_index=0):
    # A square bar from point a to point b.
    a, b = Vector(a), Vector(b)
    d = b - a
    r = bmesh.ops.create_cube(bm, size=1.0)
    rot = d.to_track_quat("Z", "Y").to_matrix()
    for v in r["verts"]:
        v.co = rot @ Vector((v.co.x * thickness, v.co.y * thickness, v.co.z * d.length)) + (a + b) / 2
    _paint(r, mat_index)


def finish(name, bm, mats):
    mesh = bpy.data.meshes.new(name)
    bm.normal_update()
    bm.to_mesh(mesh)
    bm.free()
    for m in mats:
        mesh.materials.append(m)
    obj = bpy.data.objects.new(name, mesh)
    bpy.context.scene.collection.objects.link(obj)
    return obj

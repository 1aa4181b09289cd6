#!/usr/bin/env python3
"""Points a level at the meshes of a generated model.

    sync_level.py LEVEL_FOLDER MODEL.gltf ROOT_PATH

Every glTF node carries `level_path` (below ROOT_PATH) and `role` in its extras:
- "part": the level object at that path draws the node's mesh. An object that drew a scaled
  built-in primitive is brought to unit scale first: the model is made at true size, so its
  colliders and children are scaled to keep their place and size. Its MeshRenderer's own
  colour, smoothness and metallic go, so that the model's materials show, unless the node's
  extras say `keep_look` (the look is then driven by the level, e.g. a lamp or a display).
- "detail": a child object named after the node, under the object at that path, that only
  draws the mesh.
Details that the model no longer has are removed; everything else in the level stays.
Runs with the system's python3 (no Blender needed), and is safe to run again.
"""

import json
import os
import sys

PRIMITIVES = {"box", "sphere", "cylinder", "capsule", "plane"}


def find(objects, path):
    node = None
    for name in path.strip("/").split("/"):
        found = [o for o in objects if o.get("name") == name]
        if not found:
            raise SystemExit(f"sync_level: no object {path} in the level (stuck at {name})")
        node = found[0]
        objects = node.setdefault("children", [])
    return node


def mul(a, b):
    return [x * y for x, y in zip(a, b)]


def unit_scale(obj, path):
    s = obj.get("scale")
    if not s or s == [1, 1, 1]:
        return
    for b in obj.get("behaviours", []):
        if b["type"] == "BoxCollider":
            b["size"] = [round(v, 6) for v in mul(b.get("size", [1, 1, 1]), s)]
            if "center" in b:
                b["center"] = [round(v, 6) for v in mul(b["center"], s)]
        elif b["type"] in ("SphereCollider", "CapsuleCollider", "MeshCollider"):
            raise SystemExit(f"sync_level: {path}: cannot rescale a {b['type']}")
    uniform = abs(s[0] - s[1]) < 1e-9 and abs(s[1] - s[2]) < 1e-9
    for c in obj.get("children", []):
        if "position" in c:
            c["position"] = [round(v, 6) for v in mul(c["position"], s)]
        turned = any(abs(a) > 1e-9 for a in c.get("rotation", [0, 0, 0]))
        if turned and not uniform:
            # An uneven scale cannot pass through a turn; such a child (an effect's
            # emitter) keeps its own scale and only its place.
            print(f"sync_level: {path}/{c['name']}: turned, keeps its own scale")
            continue
        c["scale"] = [round(v, 6) for v in mul(c.get("scale", [1, 1, 1]), s)]
        if c["scale"] == [1, 1, 1]:
            del c["scale"]
    del obj["scale"]


def renderer(obj):
    for b in obj.setdefault("behaviours", []):
        if b["type"] == "MeshRenderer":
            return b
    r = {"type": "MeshRenderer"}
    obj["behaviours"].append(r)
    return r


def main():
    folder, model, root = sys.argv[1], sys.argv[2], sys.argv[3]
    scene_file = os.path.join(folder, "scene.json")
    level = json.load(open(scene_file))
    gltf = json.load(open(model))
    file = os.path.basename(model)
    details = {}
    part_meshes = set()
    for node in gltf["nodes"]:
        extras = node.get("extras", {})
        if "mesh" not in node or "level_path" not in extras:
            continue
        mesh = gltf["meshes"][node["mesh"]]["name"]
        path = root.rstrip("/") + "/" + extras["level_path"].strip("/")
        obj = find(level["objects"], path)
        ref = f"{file}#{mesh}"
        if extras.get("role") == "part":
            part_meshes.add(mesh)
            if obj.get("mesh") in PRIMITIVES or "scale" in obj and obj.get("mesh"):
                unit_scale(obj, path)
            obj["mesh"] = ref
            r = renderer(obj)
            if not extras.get("keep_look"):
                for key in ("color", "smoothness", "metallic", "modelMaterials"):
                    r.pop(key, None)
            else:
                r["modelMaterials"] = False
        else:
            details.setdefault(path, []).append((node["name"], ref, extras))
    # Details: replace the generated children of each object by this model's.
    def walk(objects, prefix):
        for o in objects:
            p = prefix + "/" + o["name"]
            kids = o.get("children", [])
            kept = [c for c in kids if not (c.get("mesh", "").startswith(file + "#")
                                            and c["mesh"][len(file) + 1:] not in part_meshes)]
            for name, ref, extras in details.get(p, []):
                d = {"name": name, "mesh": ref,
                     "behaviours": [{"type": "MeshRenderer"}]}
                if extras.get("no_shadow"):
                    d["behaviours"][0]["castShadows"] = False
                kept.append(d)
            if kept:
                o["children"] = kept
            elif "children" in o:
                del o["children"]
            walk(o.get("children", []), p)
    walk(level["objects"], "")
    tmp = scene_file + ".tmp"
    with open(tmp, "w") as f:
        json.dump(level, f, indent=1)
        f.write("\n")
    os.replace(tmp, scene_file)


if __name__ == "__main__":
    main()

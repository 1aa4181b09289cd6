// Meshes: vertex data in plain arrays plus triangle lists, and the built-in primitives.
//
// Conventions every mesh in the game keeps:
// - Positions are in the mesh's local space, in metres, left-handed with y up and +z forward.
// - Triangles are lists of three indices. A front face is clockwise when seen from outside,
//   so the geometric normal cross(b - a, c - a) of triangle (a, b, c) points outwards,
//   the same way as its stored vertex normals.
// - Tangents point along +u; w is the handedness: cross(normal, tangent.xyz) * w points
//   along +v. Unmirrored mappings have w = -1.
// - Every per-vertex array is either empty or exactly as long as `positions`.
//
// A Mesh is a plain value: copy it to edit it. Assets shared between renderers are held as
// std::shared_ptr<const Mesh> by their owners and copied before being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/math.h"

namespace tf {

// An axis-aligned box; an empty mesh has zero center and extents.
struct Bounds {
    Vec3 center{0};
    Vec3 extents{0};  // half the size on each axis, never negative

    Vec3 Min() const { return center - extents; }
    Vec3 Max() const { return center + extents; }
    Vec3 Size() const { return extents * 2.0f; }
    // Inside or on the faces.
    bool Contains(Vec3 p) const {
        const Vec3 d = glm::abs(p - center);
        return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
    }
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

// One material's triangles; the indices point into the mesh's vertex arrays.
struct SubMesh {
    std::vector<std::uint32_t> indices;
};

struct Mesh {
    std::string name;
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;   // unit length
    std::vector<Vec4> tangents;  // xyz unit length, w = +1 or -1
    std::vector<Vec2> uv;
    std::vector<Color> colors;
    std::vector<SubMesh> submeshes;
    // Changes whenever the mesh may have been written (SceneObject::MutableMesh bumps it);
    // the renderer uploads again when it differs.
    std::uint64_t version = 0;

    std::size_t VertexCount() const { return positions.size(); }
    // Whole triangles over all submeshes.
    std::size_t TriangleCount() const;
    // Box around all positions (also those no triangle uses); computed on each call, O(n).
    tf::Bounds Bounds() const;

    // Area-weighted normals from the triangles, per vertex (vertices are not merged by
    // position, so hard edges stay hard). A vertex no triangle uses gets a zero normal.
    // Triangles with an index out of range are skipped and reported.
    void RecalculateNormals();
    // Tangents from the normals and uv; needs both at full size, else reports and keeps the
    // tangents as they were. Triangles with no uv area are skipped; a vertex with no usable
    // triangle gets some unit vector perpendicular to its normal.
    void RecalculateTangents();

    // True when every per-vertex array is empty or as long as `positions`, every submesh
    // holds whole triangles and every index is in range. On failure `why` (if given) says
    // what is wrong.
    bool Validate(std::string* why = nullptr) const;
};

// Built-in primitives. Each has positions, normals, tangents, uv and one submesh, no colors;
// the name is the primitive's name.

// Unit cube centred at the origin: 24 vertices (4 per face, flat normals), 12 triangles.
Mesh MakeBox();
// Sphere of diameter 1 centred at the origin: 24 segments by 16 rings, the seam at +z
// duplicated and each pole split into one vertex per segment: 423 vertices, 720 triangles.
Mesh MakeSphere();
// Cylinder along y, height 2, diameter 1, centred at the origin. Side: 2 rows of 25 vertices
// (seam duplicated), 48 triangles; each cap: a centre and 24 rim vertices with flat normals,
// 24 triangles. 100 vertices, 96 triangles.
Mesh MakeCylinder();
// Capsule along y, height 2 from tip to tip, diameter 1: two hemispheres of 8 rings joined
// by a straight band between y = -0.5 and 0.5, 24 segments: 448 vertices, 768 triangles.
Mesh MakeCapsule();
// Plane of 10 x 10 in x and z at y = 0, facing +y: 11 x 11 vertices, 200 triangles; u runs
// along +x and v along +z.
Mesh MakePlane();

// The primitive with this exact name: "box", "sphere", "cylinder", "capsule" or "plane";
// nullopt for any other name (the caller reports it with its own context).
std::optional<Mesh> MakePrimitive(std::string_view name);

}  // namespace tf

// Small assemblies built in code from boxes, cylinders, tubes and rings, and the writers that
// put them into model files the way a modelling tool would (glTF and OBJ).
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/render/mesh.h"
#include "platform/scenes/model_import.h"

namespace tf::test {

// Shapes come either from stretching a stock mesh with Placed or from laying out vertices by hand,
// and Merged joins several of them into one part. Positions are baked where the part belongs in
// the assembly, so ToModel can give each part an identity matrix and WriteObj can print them as
// they stand, apart from the mirrored x. The order of an Assembly becomes the order of the model's
// meshes and parts. Triangles have to face outwards, because the import tests check the signed
// volume of a mesh before they use it.
struct NamedMesh {
    std::string name;
    Mesh mesh;
};
using Assembly = std::vector<NamedMesh>;

// Scales first, then rotates, then moves, so `scale` is measured along the shape's own axes and
// not the turned ones. The mesh is taken by value, which leaves the caller's copy alone.
inline Mesh Placed(Mesh m, Vec3 scale, Vec3 position, Quat rotation = Identity()) {
    for (Vec3& p : m.positions)
        p = rotation * (p * scale) + position;
    // An uneven scale tilts the surfaces, so the old normals no longer fit.
    m.RecalculateNormals();
    return m;
}

// Puts the triangles of all submeshes into a single submesh. Vertices at the same place are not
// joined, so each input stays a shell of its own inside the result.
inline Mesh Merged(const std::vector<Mesh>& meshes) {
    Mesh out;
    SubMesh all;
    for (const Mesh& m : meshes) {
        // Indices count from the start of their own mesh and must be shifted: after a first mesh
        // of 8 positions, index 0 of the second becomes 8.
        const auto base = static_cast<std::uint32_t>(out.positions.size());
        out.positions.insert(out.positions.end(), m.positions.begin(), m.positions.end());
        for (const SubMesh& sm : m.submeshes) {
            for (std::uint32_t i : sm.indices)
                all.indices.push_back(base + i);
        }
    }
    out.submeshes.push_back(std::move(all));
    out.RecalculateNormals();
    return out;
}

// A box from `lo` to `hi`.
inline Mesh Box(Vec3 lo, Vec3 hi) {
    // The size is the scale and the midpoint the position: from (-0.5, 0, -0.3) to (0.5, 0.4, 0.3)
    // gives scale (1, 0.4, 0.6) at (0, 0.2, 0).
    return Placed(MakeBox(), hi - lo, (lo + hi) * 0.5f);
}

// A solid cylinder along y of `radius` from y0 to y1, at (x, z).
inline Mesh Cylinder(float radius, float y0, float y1, float x = 0, float z = 0) {
    // The factors suit a stock cylinder of radius 0.5 and height 2: radius 0.05 from -0.4 to 0.4
    // becomes a scale of (0.1, 0.4, 0.1).
    return Placed(MakeCylinder(), Vec3(2 * radius, 0.5f * (y1 - y0), 2 * radius),
                  Vec3(x, 0.5f * (y0 + y1), z));
}

// A closed tube along y: `inner` to `outer` radius, from y0 to y1.
inline Mesh Tube(float inner, float outer, float y0, float y1, int segments = 24) {
    Mesh m;
    SubMesh sm;
    // Adds one circle of vertices, starting at +z and turning towards +x, and returns the index of
    // its first vertex.
    auto ring = [&](float r, float y) {
        const auto base = static_cast<std::uint32_t>(m.positions.size());
        for (int i = 0; i < segments; ++i) {
            const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
            m.positions.push_back({r * std::sin(a), y, r * std::cos(a)});
        }
        return base;
    };
    // The four circles lie one after another; with 24 segments they start at 0, 24, 48 and 72.
    const std::uint32_t ob = ring(outer, y0), ot = ring(outer, y1), ib = ring(inner, y0),
                        it = ring(inner, y1);
    // Splits along the a-c diagonal, so the corners have to be given in order round the quad.
    auto quad = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        sm.indices.insert(sm.indices.end(), {a, b, c, a, c, d});
    };
    const auto n = static_cast<std::uint32_t>(segments);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Wraps round, so the last segment closes onto the first vertices instead of needing a
        // second seam.
        const std::uint32_t j = (i + 1) % n;
        quad(ob + i, ot + i, ot + j, ob + j);  // outside, facing out
        quad(ib + j, it + j, it + i, ib + i);  // inside, facing the axis
        quad(ot + i, it + i, it + j, ot + j);  // top
        quad(ob + j, ib + j, ib + i, ob + i);  // bottom
    }
    m.submeshes.push_back(std::move(sm));
    // Make sure the faces point out whichever way the quads came round.
    Vec3 c(0);
    for (const Vec3& p : m.positions)
        c += p;
    c /= static_cast<float>(m.positions.size());
    const Vec3 a = m.positions[ob], b = m.positions[ot], d = m.positions[ot + 1];
    // a, b and d are the first triangle, and a without its height points away from the axis. All
    // quads are wound alike, so this one test decides for the whole tube. With y1 above y0 the
    // product is negative, and the swap below is what gives the facings noted beside the quads.
    if (glm::dot(glm::cross(b - a, d - a), a - Vec3(0, a.y, 0)) < 0) {
        for (std::size_t k = 0; k + 2 < m.submeshes[0].indices.size(); k += 3)
            std::swap(m.submeshes[0].indices[k + 1], m.submeshes[0].indices[k + 2]);
    }
    m.RecalculateNormals();
    return m;
}

// A ring (torus) round the y axis: `radius` to the tube's centre, `thickness` its radius.
inline Mesh Ring(float radius, float thickness, int segments = 32, int sides = 12) {
    Mesh m;
    SubMesh sm;
    for (int i = 0; i < segments; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
        for (int k = 0; k < sides; ++k) {
            // At b = 0 the vertex is the outermost point of the tube, at radius + thickness and
            // height 0.
            const float b = 2 * kPi * static_cast<float>(k) / static_cast<float>(sides);
            const float r = radius + thickness * std::cos(b);
            m.positions.push_back({r * std::sin(a), thickness * std::sin(b), r * std::cos(a)});
        }
    }
    // Both counts wrap, so the surface closes on itself: with 32 segments of 12 sides, at(32, 0)
    // and at(0, 12) are both vertex 0.
    auto at = [&](int i, int k) {
        return static_cast<std::uint32_t>((i % segments) * sides + (k % sides));
    };
    for (int i = 0; i < segments; ++i) {
        for (int k = 0; k < sides; ++k)
            sm.indices.insert(sm.indices.end(), {at(i, k), at(i, k + 1), at(i + 1, k + 1), at(i, k),
                                                 at(i + 1, k + 1), at(i + 1, k)});
    }
    m.submeshes.push_back(std::move(sm));
    const Vec3 p0 = m.positions[at(0, 0)], p1 = m.positions[at(0, 1)], p2 = m.positions[at(1, 1)];
    // Vertex (0, 0) is the outermost point on the +z side, so outwards is +z there and the first
    // triangle settles the winding of the rest.
    if (glm::dot(glm::cross(p1 - p0, p2 - p0), Vec3(0, 0, 1)) < 0) {
        for (std::size_t k = 0; k + 2 < m.submeshes[0].indices.size(); k += 3)
            std::swap(m.submeshes[0].indices[k + 1], m.submeshes[0].indices[k + 2]);
    }
    m.RecalculateNormals();
    return m;
}

// A plate from `lo` to `hi` with square holes of side `side` at the (x, z) points given.
inline Mesh PlateWithHoles(Vec3 lo, Vec3 hi, const std::vector<Vec2>& holes, float side) {
    // The edges of the plate and of the holes cut it into a grid, and each cell outside the holes
    // becomes a box.
    std::vector<float> xs{lo.x, hi.x}, zs{lo.z, hi.z};
    for (const Vec2& h : holes) {
        xs.insert(xs.end(), {h.x - side / 2, h.x + side / 2});
        zs.insert(zs.end(), {h.y - side / 2, h.y + side / 2});
    }
    // Cuts beyond the plate are dropped, so a hole that crosses the edge is trimmed to the plate.
    std::erase_if(xs, [&](float x) { return x < lo.x || x > hi.x; });
    std::erase_if(zs, [&](float z) { return z < lo.z || z > hi.z; });
    std::sort(xs.begin(), xs.end());
    std::sort(zs.begin(), zs.end());
    std::vector<Mesh> cells;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        for (std::size_t k = 0; k + 1 < zs.size(); ++k) {
            // Holes in one row or column give the same cut twice, which would make a box without
            // width.
            if (xs[i + 1] - xs[i] < 1e-6f || zs[k + 1] - zs[k] < 1e-6f) continue;
            const Vec2 c(0.5f * (xs[i] + xs[i + 1]), 0.5f * (zs[k] + zs[k + 1]));
            bool hole = false;
            // Testing the centre is enough, because hole edges are cuts and no cell lies partly in
            // a hole.
            for (const Vec2& h : holes)
                hole = hole || (std::abs(c.x - h.x) < side / 2 && std::abs(c.y - h.y) < side / 2);
            if (!hole) cells.push_back(Box({xs[i], lo.y, zs[k]}, {xs[i + 1], hi.y, zs[k + 1]}));
        }
    }
    return Merged(cells);
}

inline ModelFile ToModel(const Assembly& assembly) {
    ModelFile model;
    for (const NamedMesh& part : assembly) {
        Mesh m = part.mesh;
        m.name = part.name;
        model.meshes.push_back(
            {part.name, std::make_shared<const Mesh>(std::move(m)), {Color{0.7f, 0.7f, 0.7f, 1}}});
        // The index is that of the mesh just added, so meshes and parts run in step.
        model.parts.push_back({part.name, static_cast<int>(model.meshes.size()) - 1, Mat4(1)});
    }
    return model;
}

inline void WriteGltf(const Assembly& assembly, const std::filesystem::path& file) {
    std::string error;
    const ModelFile model = ToModel(assembly);
    // Passing the meshes without the parts loses nothing, as the part matrices are all identity.
    WriteGltfMeshes(file, model.meshes, &error);
}

// OBJ is right-handed: x is mirrored and the triangles turned round, as a tool would write.
inline void WriteObj(const Assembly& assembly, const std::filesystem::path& file) {
    std::ofstream out(file);
    // OBJ counts vertices from 1 and on through the whole file: after a part of 8 vertices the
    // next one starts at 9.
    std::size_t base = 1;
    for (const NamedMesh& part : assembly) {
        out << "o " << part.name << "\n";
        for (const Vec3& p : part.mesh.positions)
            out << "v " << -p.x << " " << p.y << " " << p.z << "\n";
        for (const SubMesh& sm : part.mesh.submeshes) {
            for (std::size_t i = 0; i + 2 < sm.indices.size(); i += 3)
                out << "f " << base + sm.indices[i] << " " << base + sm.indices[i + 2] << " "
                    << base + sm.indices[i + 1] << "\n";
        }
        base += part.mesh.positions.size();
    }
}

}  // namespace tf::test

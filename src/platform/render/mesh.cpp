#include "platform/render/mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>

#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {
namespace {

// Unit vector along `v`, or zero when `v` is zero. Scales first so that the tiny sums of
// small triangles still normalise.
Vec3 UnitOrZero(Vec3 v) {
    float m = std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
    if (!(m > 0) || !std::isfinite(m)) return Vec3(0);
    v /= m;
    return v / glm::length(v);
}

// Some unit vector perpendicular to `n` (which may be zero).
Vec3 AnyPerpendicular(Vec3 n) {
    Vec3 axis = std::abs(n.y) < 0.9f ? kUp : kRight;
    Vec3 t = UnitOrZero(glm::cross(axis, n));
    return t == Vec3(0) ? kRight : t;
}

bool TriangleInRange(const std::uint32_t* tri, std::size_t vertexCount) {
    return tri[0] < vertexCount && tri[1] < vertexCount && tri[2] < vertexCount;
}

std::uint32_t Index(std::size_t i) {
    return static_cast<std::uint32_t>(i);
}

void AddTriangle(std::vector<std::uint32_t>& out, std::size_t a, std::size_t b, std::size_t c) {
    out.push_back(Index(a));
    out.push_back(Index(b));
    out.push_back(Index(c));
}

void AddVertex(Mesh& m, Vec3 position, Vec3 normal, Vec4 tangent, Vec2 uv) {
    m.positions.push_back(position);
    m.normals.push_back(normal);
    m.tangents.push_back(tangent);
    m.uv.push_back(uv);
}

constexpr int kSegments = 24;
constexpr float kRadius = 0.5f;

// Direction around the y axis for u in [0, 1]: u = 0 and 1 at +z (the seam, away from a
// camera looking down +z), u = 0.5 at -z, increasing towards +x as seen from -z, so that
// textures read unmirrored from outside.
Vec3 Around(double u) {
    double a = 2.0 * std::numbers::pi * (u >= 1.0 ? 0.0 : u);
    return Vec3(static_cast<float>(-std::sin(a)), 0, static_cast<float>(std::cos(a)));
}
// d/du of Around, normalised: the tangent of a surface of revolution.
Vec3 AroundTangent(double u) {
    double a = 2.0 * std::numbers::pi * (u >= 1.0 ? 0.0 : u);
    return Vec3(static_cast<float>(-std::cos(a)), 0, static_cast<float>(-std::sin(a)));
}

// One ring of a surface of revolution, listed from the top down. A ring of radius 0 is a
// pole: it gets one vertex per segment, at the middle of that segment's u range.
struct LatheRing {
    float y;
    float radius;
    float normalOut;  // normal = Around(u) * normalOut + up * normalUp
    float normalUp;
    float v;
};

void AddLathe(Mesh& m, std::span<const LatheRing> rings, int segments) {
    std::vector<std::size_t> starts;
    for (const LatheRing& ring : rings) {
        starts.push_back(m.positions.size());
        bool pole = ring.radius == 0;
        int columns = pole ? segments : segments + 1;
        for (int j = 0; j < columns; ++j) {
            double u = (j + (pole ? 0.5 : 0.0)) / segments;
            Vec3 out = Around(u);
            Vec3 position = out * ring.radius + Vec3(0, ring.y, 0);
            Vec3 normal = UnitOrZero(out * ring.normalOut + Vec3(0, ring.normalUp, 0));
            m.positions.push_back(position);
            m.normals.push_back(normal);
            m.tangents.push_back(Vec4(AroundTangent(u), -1.0f));
            m.uv.push_back(Vec2(static_cast<float>(u), ring.v));
        }
    }
    std::vector<std::uint32_t>& out = m.submeshes.front().indices;
    for (std::size_t r = 0; r + 1 < rings.size(); ++r) {
        bool topPole = rings[r].radius == 0;
        bool bottomPole = rings[r + 1].radius == 0;
        for (int j = 0; j < segments; ++j) {
            // Quad a b over c d, with u increasing from a to b; clockwise from outside.
            std::size_t a = starts[r] + j, b = starts[r] + (topPole ? j : j + 1);
            std::size_t c = starts[r + 1] + j, d = starts[r + 1] + (bottomPole ? j : j + 1);
            if (!topPole) AddTriangle(out, a, b, d);
            if (!bottomPole) AddTriangle(out, a, d, c);
        }
    }
}

// A cap of the cylinder: a centre and a rim of `segments` vertices, flat normal up or down.
void AddCap(Mesh& m, float y, bool up, int segments) {
    std::vector<std::uint32_t>& out = m.submeshes.front().indices;
    Vec3 normal = up ? kUp : -kUp;
    // Seen from outside, u runs along +x on the top cap and along -x on the bottom one.
    float uSign = up ? 1.0f : -1.0f;
    Vec4 tangent(uSign, 0, 0, -1);
    auto uvOf = [&](Vec3 p) { return Vec2(0.5f + uSign * p.x, 0.5f + p.z); };
    std::size_t centre = m.positions.size();
    AddVertex(m, Vec3(0, y, 0), normal, tangent, Vec2(0.5f));
    for (int k = 0; k < segments; ++k) {
        Vec3 p = Around(static_cast<double>(k) / segments) * kRadius + Vec3(0, y, 0);
        AddVertex(m, p, normal, tangent, uvOf(p));
    }
    for (int k = 0; k < segments; ++k) {
        std::size_t p = centre + 1 + k, q = centre + 1 + (k + 1) % segments;
        if (up) {
            AddTriangle(out, centre, q, p);
        } else {
            AddTriangle(out, centre, p, q);
        }
    }
}

Mesh NewMesh(std::string name) {
    Mesh m;
    m.name = std::move(name);
    m.submeshes.emplace_back();
    return m;
}

}  // namespace

std::size_t Mesh::TriangleCount() const {
    std::size_t n = 0;
    for (const SubMesh& s : submeshes)
        n += s.indices.size() / 3;
    return n;
}

tf::Bounds Mesh::Bounds() const {
    if (positions.empty()) return {};
    Vec3 lo = positions.front(), hi = positions.front();
    for (const Vec3& p : positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

void Mesh::RecalculateNormals() {
    const std::size_t n = positions.size();
    std::vector<Vec3> sum(n, Vec3(0));
    std::size_t skipped = 0;
    for (const SubMesh& s : submeshes) {
        for (std::size_t t = 0; t + 2 < s.indices.size(); t += 3) {
            const std::uint32_t* tri = &s.indices[t];
            if (!TriangleInRange(tri, n)) {
                ++skipped;
                continue;
            }
            const Vec3& a = positions[tri[0]];
            // Twice the area along the face normal, so bigger faces weigh more.
            Vec3 face = glm::cross(positions[tri[1]] - a, positions[tri[2]] - a);
            for (int k = 0; k < 3; ++k)
                sum[tri[k]] += face;
        }
    }
    if (skipped > 0) {
        Log::Error("mesh '" + name + "': " + std::to_string(skipped) +
                   " triangles with an index out of range skipped in RecalculateNormals");
    }
    normals.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        normals[i] = UnitOrZero(sum[i]);
}

void Mesh::RecalculateTangents() {
    const std::size_t n = positions.size();
    if (normals.size() != n || uv.size() != n) {
        Log::Error("mesh '" + name + "': RecalculateTangents needs normals and uv for all " +
                   std::to_string(n) + " vertices (has " + std::to_string(normals.size()) +
                   " normals, " + std::to_string(uv.size()) + " uv); tangents kept");
        return;
    }
    // Per vertex, the sums of dP/du and dP/dv over its triangles.
    std::vector<Vec3> alongU(n, Vec3(0)), alongV(n, Vec3(0));
    std::size_t skipped = 0;
    for (const SubMesh& s : submeshes) {
        for (std::size_t t = 0; t + 2 < s.indices.size(); t += 3) {
            const std::uint32_t* tri = &s.indices[t];
            if (!TriangleInRange(tri, n)) {
                ++skipped;
                continue;
            }
            Vec3 e1 = positions[tri[1]] - positions[tri[0]];
            Vec3 e2 = positions[tri[2]] - positions[tri[0]];
            Vec2 d1 = uv[tri[1]] - uv[tri[0]];
            Vec2 d2 = uv[tri[2]] - uv[tri[0]];
            float det = d1.x * d2.y - d2.x * d1.y;
            if (!(std::abs(det) > 0)) continue;
            Vec3 du = (e1 * d2.y - e2 * d1.y) / det;
            Vec3 dv = (e2 * d1.x - e1 * d2.x) / det;
            if (!IsFinite(du) || !IsFinite(dv)) continue;
            for (int k = 0; k < 3; ++k) {
                alongU[tri[k]] += du;
                alongV[tri[k]] += dv;
            }
        }
    }
    if (skipped > 0) {
        Log::Error("mesh '" + name + "': " + std::to_string(skipped) +
                   " triangles with an index out of range skipped in RecalculateTangents");
    }
    tangents.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Vec3 normal = normals[i];
        Vec3 t = UnitOrZero(alongU[i] - normal * glm::dot(normal, alongU[i]));
        if (t == Vec3(0)) t = AnyPerpendicular(normal);
        // Without evidence of a mirrored mapping, take the unmirrored handedness.
        float w = glm::dot(glm::cross(normal, t), alongV[i]) > 0 ? 1.0f : -1.0f;
        tangents[i] = Vec4(t, w);
    }
}

bool Mesh::Validate(std::string* why) const {
    auto fail = [&](std::string text) {
        if (why) *why = "mesh '" + name + "': " + std::move(text);
        return false;
    };
    const std::size_t n = positions.size();
    const std::pair<const char*, std::size_t> arrays[] = {{"normals", normals.size()},
                                                          {"tangents", tangents.size()},
                                                          {"uv", uv.size()},
                                                          {"colors", colors.size()}};
    for (const auto& [what, size] : arrays) {
        if (size != 0 && size != n) {
            return fail(std::string(what) + " has " + std::to_string(size) + " entries for " +
                        std::to_string(n) + " positions");
        }
    }
    for (std::size_t s = 0; s < submeshes.size(); ++s) {
        const std::vector<std::uint32_t>& indices = submeshes[s].indices;
        if (indices.size() % 3 != 0) {
            return fail("submesh " + std::to_string(s) + " has " + std::to_string(indices.size()) +
                        " indices, not whole triangles");
        }
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (indices[i] >= n) {
                return fail("submesh " + std::to_string(s) + " index " + std::to_string(i) +
                            " is " + std::to_string(indices[i]) + ", out of range for " +
                            std::to_string(n) + " vertices");
            }
        }
    }
    return true;
}

Mesh MakeBox() {
    Mesh m = NewMesh("box");
    struct Face {
        Vec3 normal, up;
    };
    const Face faces[] = {{kRight, kUp},     {-kRight, kUp},  {kUp, kForward},
                          {-kUp, -kForward}, {kForward, kUp}, {-kForward, kUp}};
    for (const Face& f : faces) {
        // Seen from outside with `up` up, `right` is to the right; the texture reads unmirrored.
        Vec3 right = glm::cross(f.normal, f.up);
        Vec3 centre = f.normal * 0.5f;
        Vec4 tangent(right, -1.0f);
        std::size_t first = m.positions.size();
        AddVertex(m, centre - (right + f.up) * 0.5f, f.normal, tangent, Vec2(0, 0));
        AddVertex(m, centre + (f.up - right) * 0.5f, f.normal, tangent, Vec2(0, 1));
        AddVertex(m, centre + (right + f.up) * 0.5f, f.normal, tangent, Vec2(1, 1));
        AddVertex(m, centre + (right - f.up) * 0.5f, f.normal, tangent, Vec2(1, 0));
        std::vector<std::uint32_t>& out = m.submeshes.front().indices;
        AddTriangle(out, first, first + 1, first + 2);
        AddTriangle(out, first, first + 2, first + 3);
    }
    return m;
}

Mesh MakeSphere() {
    constexpr int kRings = 16;
    Mesh m = NewMesh("sphere");
    std::vector<LatheRing> rings;
    for (int i = 0; i <= kRings; ++i) {
        double polar = std::numbers::pi * i / kRings;
        float s = (i == 0 || i == kRings) ? 0.0f : static_cast<float>(std::sin(polar));
        float c = static_cast<float>(std::cos(polar));
        rings.push_back({kRadius * c, kRadius * s, s, c, 1.0f - static_cast<float>(i) / kRings});
    }
    AddLathe(m, rings, kSegments);
    return m;
}

Mesh MakeCylinder() {
    Mesh m = NewMesh("cylinder");
    const LatheRing side[] = {{1.0f, kRadius, 1, 0, 1.0f}, {-1.0f, kRadius, 1, 0, 0.0f}};
    AddLathe(m, side, kSegments);
    AddCap(m, 1.0f, true, kSegments);
    AddCap(m, -1.0f, false, kSegments);
    return m;
}

Mesh MakeCapsule() {
    constexpr int kHemisphereRings = 8;
    constexpr float kHalfStraight = 0.5f;
    Mesh m = NewMesh("capsule");
    std::vector<LatheRing> rings;
    // Top hemisphere from the pole to its equator, then the bottom one from its equator
    // down; the band between the two equators is the straight part. v follows height.
    for (int half = 0; half < 2; ++half) {
        float centreY = half == 0 ? kHalfStraight : -kHalfStraight;
        for (int i = 0; i <= kHemisphereRings; ++i) {
            int step = half * kHemisphereRings + i;  // 0 at the top pole, 16 at the bottom one
            double polar = std::numbers::pi * step / (2 * kHemisphereRings);
            bool pole = step == 0 || step == 2 * kHemisphereRings;
            bool equator = step == kHemisphereRings;
            float s = pole ? 0.0f : (equator ? 1.0f : static_cast<float>(std::sin(polar)));
            float c = equator ? 0.0f : static_cast<float>(std::cos(polar));
            float y = centreY + kRadius * c;
            rings.push_back({y, kRadius * s, s, c, (y + 1.0f) * 0.5f});
        }
    }
    AddLathe(m, rings, kSegments);
    return m;
}

Mesh MakePlane() {
    constexpr int kCells = 10;
    constexpr float kSize = 10.0f;
    Mesh m = NewMesh("plane");
    for (int i = 0; i <= kCells; ++i) {
        for (int j = 0; j <= kCells; ++j) {
            float u = static_cast<float>(j) / kCells, v = static_cast<float>(i) / kCells;
            AddVertex(m, Vec3((u - 0.5f) * kSize, 0, (v - 0.5f) * kSize), kUp, Vec4(kRight, -1.0f),
                      Vec2(u, v));
        }
    }
    std::vector<std::uint32_t>& out = m.submeshes.front().indices;
    auto at = [](int i, int j) { return static_cast<std::size_t>(i * (kCells + 1) + j); };
    for (int i = 0; i < kCells; ++i) {
        for (int j = 0; j < kCells; ++j) {
            // Seen from above: (i, j) bottom left, (i + 1, j) top left; clockwise.
            AddTriangle(out, at(i, j), at(i + 1, j), at(i + 1, j + 1));
            AddTriangle(out, at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
    return m;
}

std::optional<Mesh> MakePrimitive(std::string_view name) {
    using Maker = Mesh (*)();
    static constexpr std::pair<std::string_view, Maker> kPrimitives[] = {{"box", MakeBox},
                                                                         {"sphere", MakeSphere},
                                                                         {"cylinder", MakeCylinder},
                                                                         {"capsule", MakeCapsule},
                                                                         {"plane", MakePlane}};
    for (const auto& [known, make] : kPrimitives) {
        if (known == name) return make();
    }
    return std::nullopt;
}

// The object's own copy, made on the first write: meshes are shared until written.
Mesh* SceneObject::MutableMesh() {
    if (!mesh_) return nullptr;
    if (!ownsMesh_) {
        mesh_ = std::make_shared<Mesh>(*mesh_);
        ownsMesh_ = true;
        TellWatchers();
    }
    Mesh* mesh = const_cast<Mesh*>(mesh_.get());
    ++mesh->version;  // the caller is about to write it
    return mesh;
}

}  // namespace tf

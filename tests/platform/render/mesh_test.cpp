/*
 * Checks the built-in primitive meshes and the Mesh operations for bounds, normals, tangents and
 * validation. The PrimitiveTest fixture builds one primitive per table row and runs the same
 * geometric checks on each, covering size, winding, tangent frames and edge pairing. The remaining
 * tests use small handmade meshes whose results can be worked out on paper. Triangle,
 * WindingNormal and ExpectNear are the shared tools, and the winding rule cross(b - a, c - a) ties
 * the checks together.
 */
#include "platform/render/mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/scene/log.h"

namespace tf {
namespace {

constexpr float kEps = 1e-5f;

// Returns the vertex indices of triangle t: t = 2 reads entries 6, 7 and 8. There is no range
// check, so t must be below the triangle count.
std::array<std::uint32_t, 3> Triangle(const SubMesh& s, std::size_t t) {
    return {s.indices[3 * t], s.indices[3 * t + 1], s.indices[3 * t + 2]};
}

// The normal the winding gives: cross(b - a, c - a), twice the area long.
Vec3 WindingNormal(const Mesh& m, const std::array<std::uint32_t, 3>& tri) {
    const Vec3& a = m.positions[tri[0]];
    return glm::cross(m.positions[tri[1]] - a, m.positions[tri[2]] - a);
}

// The caller's text tells which check failed, since the reported source line is the one in here.
// An eps of 0 demands equal values.
void ExpectNear(Vec3 actual, Vec3 expected, float eps, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, eps) << what;
    EXPECT_NEAR(actual.y, expected.y, eps) << what;
    EXPECT_NEAR(actual.z, expected.z, eps) << what;
}

// One row of expectations. The extents are half sizes, measured from the centre.
struct PrimitiveCase {
    const char* name;
    std::size_t vertices;
    std::size_t triangles;
    Vec3 extents;
    // Edges with no twin running the other way; the mesh cutter needs closed meshes (0).
    std::size_t openEdges;
};

// The box has 6 faces of 4 vertices and 2 triangles. The plane's numbers are those of a 10 x 10
// grid: 11 * 11 = 121 vertices, 200 triangles and 4 * 10 = 40 border edges.
const PrimitiveCase kPrimitives[] = {
    {"box", 24, 12, Vec3(0.5f), 0},
    {"sphere", 423, 720, Vec3(0.5f), 0},
    {"cylinder", 100, 96, Vec3(0.5f, 1, 0.5f), 0},
    {"capsule", 448, 768, Vec3(0.5f, 1, 0.5f), 0},
    {"plane", 121, 200, Vec3(5, 0, 5), 40},
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const PrimitiveCase& c, std::ostream* os) {
    *os << c.name;
}

class PrimitiveTest : public ::testing::TestWithParam<PrimitiveCase> {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests may rely on a valid
    // mesh with exactly one submesh.
    void SetUp() override {
        std::optional<Mesh> made = MakePrimitive(GetParam().name);
        ASSERT_TRUE(made.has_value());
        mesh = std::move(*made);
        ASSERT_TRUE(mesh.Validate());
        ASSERT_EQ(mesh.submeshes.size(), 1u);
    }
    const SubMesh& Triangles() const { return mesh.submeshes.front(); }

    Mesh mesh;
};

TEST_P(PrimitiveTest, HasDocumentedSizeAndArrays) {
    const PrimitiveCase& c = GetParam();
    std::string why;
    EXPECT_TRUE(mesh.Validate(&why)) << why;
    EXPECT_EQ(mesh.name, c.name);
    EXPECT_EQ(mesh.VertexCount(), c.vertices);
    EXPECT_EQ(mesh.TriangleCount(), c.triangles);
    EXPECT_EQ(mesh.normals.size(), c.vertices);
    EXPECT_EQ(mesh.tangents.size(), c.vertices);
    EXPECT_EQ(mesh.uv.size(), c.vertices);
    EXPECT_TRUE(mesh.colors.empty());
    tf::Bounds b = mesh.Bounds();
    ExpectNear(b.center, Vec3(0), kEps, "center");
    ExpectNear(b.extents, c.extents, kEps, "extents");
}

// Compares the winding with the stored normals first, and then with the direction away from the
// origin, so that winding and normals cannot both be inverted unnoticed.
TEST_P(PrimitiveTest, WindingAgreesWithOutwardNormals) {
    for (std::size_t t = 0; t < mesh.TriangleCount(); ++t) {
        auto tri = Triangle(Triangles(), t);
        Vec3 face = WindingNormal(mesh, tri);
        // Must come before the normalize below, which would divide by zero for a triangle without
        // area.
        ASSERT_GT(glm::length(face), 1e-6f) << "degenerate triangle " << t;
        for (std::uint32_t v : tri) {
            // A dot product above 0.5 allows up to 60 degrees between the face and a vertex
            // normal, which leaves room for smooth shading on curved shapes.
            EXPECT_GT(glm::dot(glm::normalize(face), mesh.normals[v]), 0.5f)
                << "triangle " << t << " vertex " << v;
        }
        // Outward: the face points away from the centre (every primitive is convex).
        if (GetParam().openEdges == 0) {
            Vec3 centroid =
                (mesh.positions[tri[0]] + mesh.positions[tri[1]] + mesh.positions[tri[2]]) / 3.0f;
            EXPECT_GT(glm::dot(face, centroid), 0) << "triangle " << t;
        }
    }
}

TEST_P(PrimitiveTest, NormalsAndTangentsAreUnitAndFollowTheUvs) {
    for (std::size_t i = 0; i < mesh.VertexCount(); ++i) {
        Vec3 n = mesh.normals[i];
        Vec4 t = mesh.tangents[i];
        EXPECT_NEAR(glm::length(n), 1.0f, kEps) << "vertex " << i;
        EXPECT_NEAR(glm::length(Vec3(t)), 1.0f, kEps) << "vertex " << i;
        EXPECT_NEAR(glm::dot(n, Vec3(t)), 0.0f, kEps) << "vertex " << i;
        EXPECT_TRUE(t.w == 1.0f || t.w == -1.0f) << "vertex " << i;
    }
    // Per triangle, the tangent runs along +u and the bitangent along +v.
    for (std::size_t t = 0; t < mesh.TriangleCount(); ++t) {
        auto tri = Triangle(Triangles(), t);
        Vec3 e1 = mesh.positions[tri[1]] - mesh.positions[tri[0]];
        Vec3 e2 = mesh.positions[tri[2]] - mesh.positions[tri[0]];
        Vec2 d1 = mesh.uv[tri[1]] - mesh.uv[tri[0]];
        Vec2 d2 = mesh.uv[tri[2]] - mesh.uv[tri[0]];
        // Solves e1 = du * d1.x + dv * d1.y and e2 = du * d2.x + dv * d2.y for the directions in
        // which u and v grow. With e1 = (0, 0, 1), e2 = (1, 0, 1), d1 = (0, 1) and d2 = (1, 1),
        // det is -1, du is (1, 0, 0) and dv is (0, 0, 1).
        float det = d1.x * d2.y - d2.x * d1.y;
        ASSERT_NE(det, 0.0f) << "triangle " << t << " has no uv area";
        Vec3 du = (e1 * d2.y - e2 * d1.y) / det;
        Vec3 dv = (e2 * d1.x - e1 * d2.x) / det;
        for (std::uint32_t v : tri) {
            Vec3 tangent(mesh.tangents[v]);
            // The tangent's w holds only the sign that picks one of the two directions
            // perpendicular to normal and tangent.
            Vec3 bitangent = glm::cross(mesh.normals[v], tangent) * mesh.tangents[v].w;
            EXPECT_GT(glm::dot(tangent, du), 0) << "triangle " << t << " vertex " << v;
            EXPECT_GT(glm::dot(bitangent, dv), 0) << "triangle " << t << " vertex " << v;
        }
    }
}

TEST_P(PrimitiveTest, RecalculatedTangentsMatchBuiltIn) {
    Mesh copy = mesh;
    // Cleared first, so that the comparison cannot pass on the tangents copied from the original.
    copy.tangents.clear();
    copy.RecalculateTangents();
    ASSERT_EQ(copy.tangents.size(), mesh.VertexCount());
    for (std::size_t i = 0; i < mesh.VertexCount(); ++i) {
        // A dot product of 0.99 allows about 8 degrees of difference, while the handedness must
        // match exactly.
        EXPECT_GT(glm::dot(Vec3(copy.tangents[i]), Vec3(mesh.tangents[i])), 0.99f)
            << "vertex " << i;
        EXPECT_EQ(copy.tangents[i].w, mesh.tangents[i].w) << "vertex " << i;
    }
}

TEST_P(PrimitiveTest, EdgesPairUpWithOppositeDirections) {
    // Vertices are split along seams and hard edges, so edges are matched by position.
    auto key = [](Vec3 p) {
        // Rounds to steps of 0.0001, so 0.5 becomes 5000. Points that should coincide at a seam
        // but differ in the last bits of their floats then share a key.
        auto q = [](float x) { return static_cast<long>(std::lround(x * 1e4f)); };
        return std::tuple(q(p.x), q(p.y), q(p.z));
    };
    std::map<std::tuple<decltype(key(Vec3())), decltype(key(Vec3()))>, int> directed;
    for (std::size_t t = 0; t < mesh.TriangleCount(); ++t) {
        auto tri = Triangle(Triangles(), t);
        for (int k = 0; k < 3; ++k) {
            ++directed[{key(mesh.positions[tri[k]]), key(mesh.positions[tri[(k + 1) % 3]])}];
        }
    }
    std::size_t open = 0;
    for (const auto& [edge, count] : directed) {
        // Two triangles sharing an edge run along it in opposite directions. The same direction
        // twice means a flipped or doubled triangle.
        EXPECT_EQ(count, 1) << "edge used twice the same way";
        if (!directed.contains({std::get<1>(edge), std::get<0>(edge)})) ++open;
    }
    EXPECT_EQ(open, GetParam().openEdges);
}

INSTANTIATE_TEST_SUITE_P(Mesh, PrimitiveTest, ::testing::ValuesIn(kPrimitives),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeshPrimitives, SphereVerticesLieAtRadiusHalf) {
    Mesh m = MakeSphere();
    for (std::size_t i = 0; i < m.VertexCount(); ++i) {
        EXPECT_NEAR(glm::length(m.positions[i]), 0.5f, kEps) << "vertex " << i;
        ExpectNear(m.normals[i], m.positions[i] * 2.0f, kEps, "normal is radial");
    }
}

TEST(MeshPrimitives, CapsuleLiesHalfAwayFromItsAxisSegment) {
    Mesh m = MakeCapsule();
    float lowest = 0, highest = 0;
    for (std::size_t i = 0; i < m.VertexCount(); ++i) {
        Vec3 p = m.positions[i];
        // The nearest point on the segment from y = -0.5 to 0.5. On the side wall it is level with
        // p; for the top point (0, 1, 0) it is (0, 0.5, 0). Either way the distance is the radius
        // 0.5, and doubling the offset gives the unit normal.
        Vec3 onAxis(0, std::clamp(p.y, -0.5f, 0.5f), 0);
        EXPECT_NEAR(glm::length(p - onAxis), 0.5f, kEps) << "vertex " << i;
        ExpectNear(m.normals[i], (p - onAxis) * 2.0f, kEps, "normal points away from the axis");
        lowest = std::min(lowest, p.y);
        highest = std::max(highest, p.y);
    }
    EXPECT_FLOAT_EQ(lowest, -1.0f);
    EXPECT_FLOAT_EQ(highest, 1.0f);
}

// Names must match exactly: a capital letter, a trailing space or an added letter yields no mesh.
TEST(MeshPrimitives, UnknownNamesGiveNothing) {
    for (const char* name : {"", "Box", "cube", "box ", "spheres", "quad"}) {
        EXPECT_FALSE(MakePrimitive(name).has_value()) << '"' << name << '"';
    }
}

TEST(MeshBounds, CoverAllPositionsAndAreZeroWhenEmpty) {
    EXPECT_EQ(Mesh{}.Bounds(), tf::Bounds{});
    Mesh m;
    // Per axis the values run over x 1 to 3, y -2 to 2 and z 3 to 5. The centre is the middle of
    // each range and the extents are half its length.
    m.positions = {{1, 2, 3}, {3, -2, 5}, {2, 0, 4}};
    tf::Bounds b = m.Bounds();
    ExpectNear(b.center, Vec3(2, 0, 4), kEps, "center");
    ExpectNear(b.extents, Vec3(1, 2, 1), kEps, "extents");
    ExpectNear(b.Min(), Vec3(1, -2, 3), kEps, "min");
    ExpectNear(b.Max(), Vec3(3, 2, 5), kEps, "max");
}

TEST(MeshNormals, RecalculatedOnTheBoxGiveFaceNormals) {
    Mesh box = MakeBox();
    Mesh copy = box;
    copy.normals.clear();
    copy.RecalculateNormals();
    ASSERT_EQ(copy.normals.size(), box.VertexCount());
    for (std::size_t i = 0; i < box.VertexCount(); ++i) {
        ExpectNear(copy.normals[i], box.normals[i], kEps, "vertex " + std::to_string(i));
    }
}

// Vertex 0 is shared by a triangle of area 2 facing -z and one of area 0.5 facing -x;
// vertex 5 is used by no triangle; the last triangle points past the end.
Mesh SharedCornerFixture() {
    Mesh m;
    m.name = "corner";
    m.positions = {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}, {0, 0, 1}, {0, 1, 0}, {7, 7, 7}};
    // By the winding rule the first triangle gives (0, 0, -4) and the second (-1, 0, 0). Their
    // unnormalized sum at vertex 0 is (-1, 0, -4), the direction the normal tests expect there.
    m.submeshes.push_back({{0, 1, 2, 0, 3, 4}});
    return m;
}

TEST(MeshNormals, WeightedByTriangleArea) {
    Mesh m = SharedCornerFixture();
    m.RecalculateNormals();
    ExpectNear(m.normals[0], glm::normalize(Vec3(-1, 0, -4)), kEps, "shared corner");
    ExpectNear(m.normals[1], Vec3(0, 0, -1), kEps, "big triangle only");
    ExpectNear(m.normals[3], Vec3(-1, 0, 0), kEps, "small triangle only");
    ExpectNear(m.normals[5], Vec3(0), 0, "unused vertex");
}

// The cross product here is only 1e-8 long, so a normalization that treats short vectors as zero
// would fail this test.
TEST(MeshNormals, TinyTrianglesStillGetUnitNormals) {
    Mesh m;
    m.positions = {{0, 0, 0}, {0, 1e-4f, 0}, {1e-4f, 0, 0}};
    m.submeshes.push_back({{0, 1, 2}});
    m.RecalculateNormals();
    ExpectNear(m.normals[0], Vec3(0, 0, -1), kEps, "tiny triangle");
}

TEST(MeshNormals, BadIndicesAreSkippedAndReported) {
    Log::SetEcho(false);
    // Old entries are removed so that the count below covers just the two calls in this test: one
    // report for the bad index and one for the missing uv.
    Log::Clear();
    Mesh m = SharedCornerFixture();
    // The mesh has six vertices, so index 99 spoils the whole triangle. Its good corners 0 and 1
    // must gain nothing from it.
    m.submeshes.front().indices.insert(m.submeshes.front().indices.end(), {0, 1, 99});
    m.RecalculateNormals();
    m.RecalculateTangents();  // no uv: reported, tangents left alone
    Log::SetEcho(true);
    EXPECT_EQ(Log::Count("corner", true), 2u);
    ExpectNear(m.normals[0], glm::normalize(Vec3(-1, 0, -4)), kEps, "good triangles still count");
    EXPECT_TRUE(m.tangents.empty());
}

// In the plain case cross(+y, +x) is -z while v grows along +z, so w must be -1. Mirroring u turns
// the tangent to -x, the cross product becomes +z and w becomes 1.
TEST(MeshTangents, HandednessFollowsMirroredUvs) {
    struct Case {
        const char* label;
        bool mirrored;
        Vec3 tangent;
        float w;
    };
    const Case cases[] = {{"plain", false, Vec3(1, 0, 0), -1},
                          {"mirrored", true, Vec3(-1, 0, 0), 1}};
    for (const Case& c : cases) {
        // One quad at y = 0 facing +y, clockwise seen from above, v along +z.
        Mesh m;
        m.positions = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}};
        m.normals.assign(4, kUp);
        for (const Vec3& p : m.positions)
            m.uv.push_back({c.mirrored ? 1 - p.x : p.x, p.z});
        m.submeshes.push_back({{0, 1, 2, 0, 2, 3}});
        m.RecalculateTangents();
        ASSERT_EQ(m.tangents.size(), 4u);
        for (const Vec4& t : m.tangents) {
            ExpectNear(Vec3(t), c.tangent, kEps, c.label);
            EXPECT_EQ(t.w, c.w) << c.label;
        }
    }
}

TEST(MeshValidate, CatchesEachKindOfBadData) {
    struct Case {
        const char* label;
        std::function<void(Mesh&)> spoil;
        const char* reason;  // fragment of the explanation; nullptr when the mesh stays valid
    };
    // Every entry spoils a fresh box, which has 24 vertices, so index 24 is the first one out of
    // range and 24 colours are the right number.
    const Case cases[] = {
        {"untouched", [](Mesh&) {}, nullptr},
        {"optional arrays empty",
         [](Mesh& m) {
             m.normals.clear();
             m.tangents.clear();
             m.uv.clear();
         },
         nullptr},
        {"colors for every vertex", [](Mesh& m) { m.colors.assign(24, Color{}); }, nullptr},
        {"index out of range", [](Mesh& m) { m.submeshes[0].indices[5] = 24; }, "out of range"},
        {"index out of range in a later submesh",
         [](Mesh& m) {
             m.submeshes.push_back({{0, 1, 100}});
         },
         "submesh 1"},
        {"normals short by one", [](Mesh& m) { m.normals.pop_back(); }, "normals"},
        {"tangents too many", [](Mesh& m) { m.tangents.push_back({}); }, "tangents"},
        {"uv short", [](Mesh& m) { m.uv.resize(3); }, "uv"},
        {"colors short", [](Mesh& m) { m.colors.resize(3); }, "colors"},
        {"broken triangle", [](Mesh& m) { m.submeshes[0].indices.pop_back(); }, "whole triangles"},
        {"positions dropped", [](Mesh& m) { m.positions.clear(); }, "normals"},
    };
    for (const Case& c : cases) {
        Mesh m = MakeBox();
        c.spoil(m);
        std::string why;
        bool valid = m.Validate(&why);
        if (c.reason == nullptr) {
            EXPECT_TRUE(valid) << c.label << ": " << why;
        } else {
            EXPECT_FALSE(valid) << c.label;
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.label << ": " << why;
            // Runs the check again without a string to write to, since callers may leave the
            // explanation out.
            EXPECT_FALSE(m.Validate()) << c.label << " without a reason wanted";
        }
    }
    // A mesh without vertices and submeshes counts as valid.
    EXPECT_TRUE(Mesh{}.Validate());
}

}  // namespace
}  // namespace tf

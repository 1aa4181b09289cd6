/*
 * Cuts closed meshes with SplitHull and checks that both halves are closed again, add up to the
 * source's volume and have caps lying flat on the plane. Small builders make the input,
 * MakeCutHull appends a cap submesh to it, and SplitHull returns a front half on the side the
 * normal points to and a back half on the other. Unclosed and CapArea judge the results, CapArea
 * relying on the cap being the last submesh. Further tests cover the scheduler that spreads split
 * tasks over frames and the polygon triangulation that MakePrism also builds on.
 */
#include "platform/render/mesh_cut.h"

#include <gtest/gtest.h>

#include "platform/render/gltf.h"
#include "platform/render/split_scheduler.h"
#include "platform/scene/scene.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace tf {
namespace {

// A torus around the y axis: ring radius R, tube radius r, vertices shared all round (one
// closed surface with no seams).
Mesh MakeTorus(float R, float r, int rings, int sides) {
    // Vertex (i, j) is stored at i * sides + j. The index lambda below and the saddle lookup in
    // Cases both depend on this layout.
    Mesh m;
    m.name = "torus";
    for (int i = 0; i < rings; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(rings);
        const Vec3 out(std::cos(a), 0, std::sin(a));
        for (int j = 0; j < sides; ++j) {
            const float b = 2 * kPi * static_cast<float>(j) / static_cast<float>(sides);
            const Vec3 n = out * std::cos(b) + kUp * std::sin(b);
            m.positions.push_back(out * R + n * r);
            m.normals.push_back(n);
        }
    }
    m.submeshes.emplace_back();
    // The modulo joins the last ring and side to the first: with 48 rings, at(48, j) is at(0, j).
    // Without it the last indices would run past the vertex array and the surface would not close.
    auto at = [&](int i, int j) {
        return static_cast<std::uint32_t>((i % rings) * sides + (j % sides));
    };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < sides; ++j) {
            const std::uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1),
                                d = at(i, j + 1);
            // Outward by the winding rule cross(b - a, c - a).
            m.submeshes[0].indices.insert(m.submeshes[0].indices.end(), {a, c, b, a, d, c});
        }
    }
    return m;
}

// A prism along z from -h to h over an outline with holes (outline counter-clockwise,
// holes clockwise, seen from +z); the end faces are triangulated by the cap triangulation.
Mesh MakePrism(const std::vector<std::vector<Vec2>>& loops, float h) {
    Mesh m;
    m.name = "prism";
    m.submeshes.emplace_back();
    // A reference into the submesh list, so no submesh may be added while it is in use.
    auto& out = m.submeshes[0].indices;
    auto add = [&](Vec2 p, float z) {
        m.positions.emplace_back(p.x, p.y, z);
        return static_cast<std::uint32_t>(m.positions.size() - 1);
    };
    std::vector<Vec2> flat;
    std::vector<std::vector<std::uint32_t>> ids;
    for (const auto& loop : loops) {
        ids.emplace_back();
        for (std::size_t i = 0; i < loop.size(); ++i) {
            // Every outline edge gets four vertices of its own, so RecalculateNormals cannot blend
            // neighbouring walls. The wall faces to the right of the direction from p to q, which
            // is outward for a counter-clockwise outline and into the opening for a clockwise
            // hole.
            const Vec2 p = loop[i], q = loop[(i + 1) % loop.size()];
            const std::uint32_t a = add(p, -h), b = add(q, -h), c = add(q, h), d = add(p, h);
            out.insert(out.end(), {a, b, c, a, c, d});
            // The ids index flat and run on across the loops: for the bracket the outline has 0 to
            // 7 and the hole 8 to 11.
            ids.back().push_back(static_cast<std::uint32_t>(flat.size()));
            flat.push_back(p);
        }
    }
    std::vector<std::uint32_t> tris;
    TriangulatePolygons(flat, ids, tris);
    for (float z : {-h, h}) {
        // The end faces use new copies of the flat points, again to keep their normals apart from
        // the walls. Adding first turns an index into flat into an index into the mesh.
        const auto first = static_cast<std::uint32_t>(m.positions.size());
        for (Vec2 p : flat)
            add(p, z);
        for (std::size_t i = 0; i < tris.size(); i += 3) {
            // The triangles come out counter-clockwise seen from +z, so they face +z unchanged. At
            // -h the last two corners are swapped to make them face -z.
            if (z > 0) {
                out.insert(out.end(), {first + tris[i], first + tris[i + 1], first + tris[i + 2]});
            } else {
                out.insert(out.end(), {first + tris[i], first + tris[i + 2], first + tris[i + 1]});
            }
        }
    }
    m.RecalculateNormals();
    return m;
}

// A C-shaped outline (concave) around a square hole.
Mesh MakeBracket() {
    // The notch spans x 0.6 to 1 and y -0.4 to 0.4, the hole x -0.6 to 0 and y -0.3 to 0.3. The
    // cap areas in Cases are worked out from these numbers, so they must change together.
    const std::vector<Vec2> outline = {{-1, -1},     {1, -1},   {1, -0.4f}, {0.6f, -0.4f},
                                       {0.6f, 0.4f}, {1, 0.4f}, {1, 1},     {-1, 1}};
    const std::vector<Vec2> hole = {{-0.6f, -0.3f}, {-0.6f, 0.3f}, {0.0f, 0.3f}, {0.0f, -0.3f}};
    return MakePrism({outline, hole}, 0.5f);
}

// uv and colours that are affine in the position, so that an interpolated vertex can be
// checked exactly.
Vec2 UvAt(Vec3 p) {
    // The gradients of u and v are (0.5, 0, 0.25) and (-0.2, 0.3, 0). Their cross product (-0.075,
    // -0.05, 0.15) has no zero component, so axis-aligned faces such as the box's keep some uv
    // area for the tangents.
    return Vec2(0.5f * p.x + 0.25f * p.z + 0.1f, 0.3f * p.y - 0.2f * p.x);
}
Color ColorAt(Vec3 p) {
    return Color{0.5f + 0.2f * p.x, 0.5f + 0.2f * p.y, 0.5f + 0.2f * p.z, 1};
}
// Works on its own copy of the mesh. The tangents depend on the uv, so they are recomputed once
// the new uv is complete.
Mesh WithAffineAttributes(Mesh m) {
    m.uv.clear();
    m.colors.clear();
    for (const Vec3& p : m.positions) {
        m.uv.push_back(UvAt(p));
        m.colors.push_back(ColorAt(p));
    }
    m.tangents.clear();
    m.RecalculateTangents();
    return m;
}

// Every edge (by position) used by exactly two triangles, once each way.
std::string Unclosed(const Mesh& m) {
    std::map<std::tuple<float, float, float>, int> ids;
    // Numbers the distinct positions from 0 in order of first use. Positions match only when their
    // floats compare equal, so even a tiny crack between a cap and the surface shows up as
    // unpaired edges.
    auto id = [&](std::uint32_t i) {
        const Vec3 p = m.positions[i];
        return ids.try_emplace({p.x, p.y, p.z}, static_cast<int>(ids.size())).first->second;
    };
    std::map<std::pair<int, int>, int> edges;
    for (const SubMesh& sm : m.submeshes) {
        for (std::size_t i = 0; i < sm.indices.size(); i += 3) {
            // Going through position ids lets vertices that were duplicated for hard edges or
            // seams count as one corner.
            const int t[3] = {id(sm.indices[i]), id(sm.indices[i + 1]), id(sm.indices[i + 2])};
            for (int e = 0; e < 3; ++e)
                ++edges[{t[e], t[(e + 1) % 3]}];
        }
    }
    int bad = 0;
    for (const auto& [e, count] : edges) {
        // An edge between two corners at the same position has no direction to pair, so slivers
        // with such an edge do not count against the mesh.
        if (e.first == e.second) continue;
        auto back = edges.find({e.second, e.first});
        // The key is a directed edge, so both directions are visited and a bad pair can count
        // twice. A lone triangle gives "3 of 3 edges unpaired"; a mesh without triangles passes.
        if (count != 1 || back == edges.end() || back->second != 1) ++bad;
    }
    return bad ? std::to_string(bad) + " of " + std::to_string(edges.size()) + " edges unpaired"
               : "";
}

// Sums unsigned triangle areas of the last submesh, so winding has no influence. The mesh must
// have at least one submesh.
float CapArea(const Mesh& m) {
    float area = 0;
    const auto& idx = m.submeshes.back().indices;
    for (std::size_t i = 0; i < idx.size(); i += 3) {
        const Vec3 a = m.positions[idx[i]], b = m.positions[idx[i + 1]],
                   c = m.positions[idx[i + 2]];
        area += 0.5f * glm::length(glm::cross(b - a, c - a));
    }
    return area;
}

// One mesh and plane for SplitTable. A positive capArea is compared within 4 percent, 0 demands an
// empty cap, and a negative one leaves the cap's size unchecked.
struct CutCase {
    const char* name;
    Mesh mesh;
    Vec3 point;
    Vec3 normal;
    bool frontEmpty = false;
    bool backEmpty = false;
    float capArea = 0;  // expected area of each half's cap; 0 when there is no cap
};

// GoogleTest prints the parameter of a failing case through this operator.
std::ostream& operator<<(std::ostream& o, const CutCase& c) {
    return o << c.name;
}

const float kTorusR = 1, kTorusTube = 0.35f;

// The areas follow from the shapes. The bracket gives 4 - 0.32 - 0.36 = 3.32; the annulus between
// radii 1.35 and 0.65 gives pi * (1.35^2 - 0.65^2) = 4 * pi * 0.35, about 4.40; the cube cut
// through two edges gives a rectangle of 1 by the square root of 2.
std::vector<CutCase> Cases() {
    // The bracket's cut face: the outline less the notch and the hole.
    const float bracketCap = 4.0f - 0.4f * 0.8f - 0.6f * 0.6f;
    // A 48 x 24 torus cut through its hole: an annulus, the polygon a little inside it.
    const float annulus = 4 * kPi * kTorusR * kTorusTube;
    // The innermost point at the top of the ring: a plane through it along z meets the
    // surface in two loops that touch there.
    const Mesh torus = MakeTorus(kTorusR, kTorusTube, 48, 24);
    // Ring 12 of 48 is a quarter turn, which points along +z, and side 12 of 24 is half way round
    // the tube, which points back to the axis. The vertex is therefore at about (0, 0, 0.65).
    const Vec3 saddle = torus.positions[12 * 24 + 12];
    return {
        {"CubeThroughTheMiddle", MakeBox(), Vec3(0, 0.1f, 0), Vec3(0, 1, 0), false, false, 1.0f},
        {"CubeSlanted", MakeBox(), Vec3(0.1f, 0, 0), Normalized(Vec3(1, 0.5f, 0.3f)), false, false,
         -1},
        {"CubeThroughTwoEdges", MakeBox(), Vec3(0), Normalized(Vec3(1, 0, 1)), false, false,
         std::sqrt(2.0f)},
        {"SphereThroughItsEquatorVertices", MakeSphere(), Vec3(0), Vec3(0, 1, 0), false, false, -1},
        {"SphereOffCentre", MakeSphere(), Vec3(0.2f, 0.13f, 0), Normalized(Vec3(1, 2, -0.5f)),
         false, false, -1},
        {"TorusThroughItsHole", MakeTorus(kTorusR, kTorusTube, 48, 24), Vec3(0, 0.01f, 0),
         Vec3(0, 1, 0), false, false, annulus},
        {"TorusAcrossItsRing", MakeTorus(kTorusR, kTorusTube, 48, 24), Vec3(0.01f, 0, 0),
         Vec3(1, 0, 0), false, false, -1},
        {"TorusThroughItsSaddle", torus, saddle, Vec3(0, 0, 1), false, false, -1},
        {"BracketAcrossItsHole", MakeBracket(), Vec3(0, 0, 0.1f), Vec3(0, 0, 1), false, false,
         bracketCap},
        {"BracketThroughItsNotch", MakeBracket(), Vec3(0.8f, 0, 0), Vec3(1, 0, 0), false, false,
         2 * 0.6f},
        // The notch's floor lies in the plane: it closes the lower half, the cap the rest.
        {"BracketAlongItsNotchFloor", MakeBracket(), Vec3(0, -0.4f, 0), Vec3(0, 1, 0), false, false,
         1.6f},
        {"AMiss", MakeSphere(), Vec3(0, 2, 0), Vec3(0, 1, 0), true, false, 0},
        {"AlongATopFace", MakeBox(), Vec3(0, 0.5f, 0), Vec3(0, 1, 0), true, false, 0},
        {"AlongABottomFace", MakeBox(), Vec3(0, -0.5f, 0), Vec3(0, 1, 0), false, true, 0},
    };
}

class SplitTable : public testing::TestWithParam<CutCase> {};

// Runs each case through the whole path, then checks the two halves together for volume and one by
// one for closure, cap, side of the plane and interpolated attributes.
TEST_P(SplitTable, HalvesAreClosedAndAddUp) {
    const CutCase& c = GetParam();
    const Mesh source = WithAffineAttributes(c.mesh);
    // An open source could not give closed halves, so the test stops here instead of blaming the
    // cut.
    ASSERT_EQ(Unclosed(source), "");
    const CutHull hull = MakeCutHull(source);
    ASSERT_EQ(hull.mesh.submeshes.size(), source.submeshes.size() + 1);
    const CutHalves halves = SplitHull(hull, c.point, c.normal);
    EXPECT_EQ(halves.front.Empty(), c.frontEmpty);
    EXPECT_EQ(halves.back.Empty(), c.backEmpty);

    const float volume = EnclosedVolume(source);
    EXPECT_NEAR(EnclosedVolume(halves.front.mesh) + EnclosedVolume(halves.back.mesh), volume,
                1e-4f * std::abs(volume));
    // With a unit normal, dot(n, p) - d is the signed distance of p from the plane, so the
    // tolerances below are lengths.
    const Vec3 n = Normalized(c.normal);
    const float d = glm::dot(n, c.point);
    for (const CutHull* half : {&halves.front, &halves.back}) {
        if (half->Empty()) continue;
        const Mesh& m = half->mesh;
        std::string why;
        ASSERT_TRUE(m.Validate(&why)) << why;
        EXPECT_EQ(m.submeshes.size(), hull.mesh.submeshes.size());
        EXPECT_EQ(Unclosed(m), "") << (half == &halves.front ? "front" : "back");
        EXPECT_GT(EnclosedVolume(m), 0);
        // Flips the sign for the back half, so that one comparison serves both: s * side is not
        // negative for a point on the half's own side.
        const float side = half == &halves.front ? 1.0f : -1.0f;
        // Caps flat on the plane, facing out of their half.
        std::vector<char> onCap(m.positions.size(), 0);
        // Cap vertices are found through the indices of the last submesh. They are marked because
        // their normals are the plane's and the affine uv and colour checks are not applied to
        // them.
        for (std::uint32_t i : m.submeshes.back().indices)
            onCap[i] = 1;
        for (std::size_t i = 0; i < m.positions.size(); ++i) {
            const float s = glm::dot(n, m.positions[i]) - d;
            EXPECT_GE(s * side, -1e-5f);
            EXPECT_NEAR(glm::length(m.normals[i]), 1, 1e-4f);
            EXPECT_NEAR(glm::length(Vec3(m.tangents[i])), 1, 1e-4f);
            if (onCap[i]) {
                EXPECT_NEAR(s, 0, 1e-5f);
                // The front half lies along +n, so its cap faces -n and the dot product is -1; for
                // the back half it is +1.
                EXPECT_NEAR(glm::dot(m.normals[i], n), -side, 1e-5f);
                continue;
            }
            // Cut-edge vertices carry what the edge's ends had, in proportion.
            const Vec2 uv = UvAt(m.positions[i]);
            EXPECT_NEAR(m.uv[i].x, uv.x, 1e-4f);
            EXPECT_NEAR(m.uv[i].y, uv.y, 1e-4f);
            const Color col = ColorAt(m.positions[i]);
            EXPECT_NEAR(m.colors[i].r, col.r, 1e-4f);
            EXPECT_NEAR(m.colors[i].b, col.b, 1e-4f);
        }
        // A negative capArea takes neither branch.
        if (c.capArea > 0) {
            EXPECT_NEAR(CapArea(m), c.capArea, 0.04f * c.capArea);
        } else if (c.capArea == 0) {
            EXPECT_TRUE(m.submeshes.back().indices.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, SplitTable, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixed seed makes a failing plane repeatable, and the index printed on failure tells which
// one it was. A plane may also miss the mesh: a half without triangles has no unpaired edges, and
// the other must then hold the full volume.
TEST(SplitHullTest, ManyRandomPlanesGiveClosedHalvesThatAddUp) {
    std::minstd_rand random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    const Mesh meshes[] = {MakeSphere(), MakeTorus(kTorusR, kTorusTube, 24, 12), MakeBracket(),
                           MakeCylinder()};
    for (const Mesh& mesh : meshes) {
        SCOPED_TRACE(mesh.name);
        const CutHull hull = MakeCutHull(mesh);
        const float volume = EnclosedVolume(hull.mesh);
        for (int i = 0; i < 90; ++i) {
            Vec3 point = Vec3(unit(random), unit(random), unit(random)) * 0.6f;
            Vec3 normal = Normalized(Vec3(unit(random), unit(random), unit(random)));
            if (i % 3 == 0) {
                // Through a vertex along an axis: whole rings of vertices on the plane.
                point = mesh.positions[random() % mesh.positions.size()];
                normal = Vec3(0);
                // i / 3 % 3 steps through the axes: i = 0 gives x, 3 gives y, 6 gives z and 9
                // gives x again, so each axis gets ten of the 90 planes.
                normal[i / 3 % 3] = 1;
            }
            const CutHalves halves = SplitHull(hull, point, normal);
            ASSERT_EQ(Unclosed(halves.front.mesh), "") << i;
            ASSERT_EQ(Unclosed(halves.back.mesh), "") << i;
            ASSERT_NEAR(EnclosedVolume(halves.front.mesh) + EnclosedVolume(halves.back.mesh),
                        volume, 1e-4f * std::abs(volume))
                << i;
        }
    }
}

// A half is itself a hull and goes straight back into SplitHull. The second cut must add to the
// existing cap submesh, so the count stays at 2, the surface and the caps.
TEST(SplitHullTest, CutsAgainAndKeepsEveryCapInTheLastSubmesh) {
    CutHull hull = MakeCutHull(MakeSphere());
    const CutHalves first = SplitHull(hull, Vec3(0), Vec3(1, 0, 0));
    const CutHalves second = SplitHull(first.front, Vec3(0), Vec3(0, 0, 1));
    for (const CutHull* quarter : {&second.front, &second.back}) {
        ASSERT_FALSE(quarter->Empty());
        EXPECT_EQ(quarter->mesh.submeshes.size(), 2u);
        EXPECT_EQ(Unclosed(quarter->mesh), "");
        // Two flat half discs of diameter 1, one from each cut.
        EXPECT_NEAR(CapArea(quarter->mesh), kPi * 0.25f, 0.03f);
    }
    // The quarters come from the first front half only, so their sum is compared with that half
    // and not with the sphere.
    EXPECT_NEAR(EnclosedVolume(second.front.mesh) + EnclosedVolume(second.back.mesh),
                EnclosedVolume(first.front.mesh), 1e-5f);
}

TEST(SplitHullTest, MissingArraysArePaddedAndOpenCutsStayOpen) {
    Mesh bare = MakeBox();
    bare.normals.clear();
    bare.tangents.clear();
    // The box has 24 vertices, so three uv entries are too few for Validate to accept unless they
    // are padded.
    bare.uv.resize(3);  // short
    const CutHull hull = MakeCutHull(bare);
    std::string why;
    EXPECT_TRUE(hull.mesh.Validate(&why)) << why;
    EXPECT_EQ(hull.mesh.normals.size(), hull.mesh.positions.size());
    EXPECT_EQ(hull.mesh.tangents.size(), hull.mesh.positions.size());

    // A hull made by hand without the arrays is padded for the cut, not read past its end.
    CutHull raw;
    raw.mesh.positions = bare.positions;
    raw.mesh.submeshes = bare.submeshes;
    // The last submesh is the place for the cap, so a hull made by hand needs this empty one in
    // addition to the mesh's own.
    raw.mesh.submeshes.emplace_back();
    // The last argument turns the cap off. The cap submesh then stays empty and the edges along
    // the cut keep no partner, which is why Unclosed must report something below.
    const CutHalves halves = SplitHull(raw, Vec3(0), Vec3(0, 1, 0), false);
    EXPECT_TRUE(halves.front.mesh.Validate(&why)) << why;
    EXPECT_EQ(halves.front.mesh.normals.size(), halves.front.mesh.positions.size());
    EXPECT_TRUE(halves.front.mesh.submeshes.back().indices.empty());
    EXPECT_NE(Unclosed(halves.front.mesh), "");
}

// A zero or NaN normal defines no plane. The whole hull, all 12 triangles of the box, must then
// come back as the front half, with nothing in the back.
TEST(SplitHullTest, ABadPlaneLeavesTheHullWhole) {
    const CutHull hull = MakeCutHull(MakeBox());
    for (Vec3 normal : {Vec3(0), Vec3(NAN, 0, 0)}) {
        const CutHalves halves = SplitHull(hull, Vec3(0), normal);
        EXPECT_EQ(halves.front.mesh.TriangleCount(), 12u);
        EXPECT_TRUE(halves.back.Empty());
    }
}

TEST(SplitHullTest, TheBundledUrnIsClosedAndCutsIntoClosedPieces) {
    // Made by the crates model script; the blasts of the crates level shatter it.
    std::string error;
    const auto model = LoadGltf(
        std::filesystem::path(TINKERFALL_SOURCE_DIR) / "levels/crates/crates.gltf", &error);
    ASSERT_TRUE(model) << error;
    const GltfMesh* urn = model->FindMesh("Urn");
    ASSERT_NE(urn, nullptr);
    ASSERT_EQ(Unclosed(*urn->mesh), "");
    const CutHull hull = MakeCutHull(*urn->mesh);
    // The volume is checked to be positive, so it can scale the tolerance below without an
    // absolute value.
    const float volume = EnclosedVolume(hull.mesh);
    EXPECT_GT(volume, 0);
    // Across the belly, and down through the neck and the hollow.
    for (const auto& [point, normal] : {std::pair{Vec3(0.02f, 0, 0), Vec3(0.2f, 1, 0.1f)},
                                        std::pair{Vec3(0.01f, 0, 0), Vec3(1, 0, 0)}}) {
        const CutHalves halves = SplitHull(hull, point, normal);
        EXPECT_EQ(Unclosed(halves.front.mesh), "");
        EXPECT_EQ(Unclosed(halves.back.mesh), "");
        EXPECT_NEAR(EnclosedVolume(halves.front.mesh) + EnclosedVolume(halves.back.mesh), volume,
                    1e-3f * volume);
    }
}

// Writes down the frame and plane count of each "Split" it hears.
class SplitLog : public Behaviour {
public:
    std::vector<std::pair<std::uint64_t, std::size_t>> heard;
    void Split(std::span<const Plane> planes) {
        // Handlers run inside a frame, so the scene's frame count tells in which frame the
        // scheduler sent the message.
        heard.emplace_back(GetScene().GetTime().frameCount, planes.size());
    }
    // Registers the method for the "Split" message; it is called through this entry, not directly
    // by the test.
    static void Reflect(TypeBuilder& t) { t.Handler<&SplitLog::Split>(MessageName("Split")); }
};
TF_BEHAVIOUR(SplitLog);

// Four tasks wait when "Gone" is destroyed. The first frame serves A and B, passing over the dead
// one, and the second frame serves A again. If the dead task used up a slot, B would be served a
// frame later than A's first.
TEST(SplitSchedulerTest, SpreadsItsTasksOverFramesAndDropsThoseWhoseObjectWent) {
    Scene scene;
    SplitScheduler& queue = scene.CreateObject("Cutter").AddBehaviour<SplitScheduler>();
    queue.tasksPerFrame = 2;
    SplitLog& a = scene.CreateObject("A").AddBehaviour<SplitLog>();
    SplitLog& b = scene.CreateObject("B").AddBehaviour<SplitLog>();
    SceneObject& gone = scene.CreateObject("Gone");
    gone.AddBehaviour<SplitLog>();
    queue.Queue(a.Owner(), {Plane{}});
    queue.Queue(gone, {Plane{}});
    queue.Queue(b.Owner(), {Plane{}, Plane{}});
    queue.Queue(a.Owner(), {Plane{}});
    queue.Queue(b.Owner(), {});  // nothing to cut: not queued
    // Counted before the object is destroyed, so its task is still among the four.
    EXPECT_EQ(queue.Pending(), 4u);
    scene.Destroy(gone);
    scene.RunFrame(0.02f);
    scene.RunFrame(0.02f);
    EXPECT_EQ(queue.Pending(), 0u);
    ASSERT_EQ(a.heard.size(), 2u);
    ASSERT_EQ(b.heard.size(), 1u);
    EXPECT_EQ(b.heard[0].second, 2u);
    EXPECT_EQ(b.heard[0].first, a.heard[0].first) << "two tasks a frame; the gone one is skipped";
    EXPECT_EQ(a.heard[1].first, a.heard[0].first + 1);
}

TEST(TriangulatePolygonsTest, NestedIslandsAndStraightStretchesKeepEveryPoint) {
    // A square with points along its bottom edge, a square hole, and an island in the hole.
    std::vector<Vec2> pts = {{0, 0},       {1, 0},       {2, 0},       {3, 0},
                             {4, 0},       {4, 4},       {0, 4},                       // outer
                             {1, 1},       {1, 3},       {3, 3},       {3, 1},         // hole
                             {1.5f, 1.5f}, {2.5f, 1.5f}, {2.5f, 2.5f}, {1.5f, 2.5f}};  // island
    // Nesting shows in the winding: the outer square and the island run counter-clockwise, the
    // hole clockwise.
    const std::vector<std::vector<std::uint32_t>> loops = {
        {0, 1, 2, 3, 4, 5, 6}, {7, 8, 9, 10}, {11, 12, 13, 14}};
    std::vector<std::uint32_t> tris;
    TriangulatePolygons(pts, loops, tris);
    double area = 0;
    std::vector<int> used(pts.size(), 0);
    for (std::size_t i = 0; i < tris.size(); i += 3) {
        const Vec2 a = pts[tris[i]], b = pts[tris[i + 1]], c = pts[tris[i + 2]];
        // Twice the signed area. It is positive for a counter-clockwise triangle and 0 for a flat
        // one, which is allowed here.
        const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        EXPECT_GE(cross, 0);
        area += cross / 2;
        for (int k = 0; k < 3; ++k)
            ++used[tris[i + k]];
    }
    // The outer square has area 16, the hole takes away 4 and the island gives back 1, so 13 is
    // expected. Together with the sign check this catches a filled hole or a lost island.
    EXPECT_NEAR(area, 16 - 4 + 1, 1e-5);
    // Points 1 to 3 lie on a straight edge and add no area, so the sum cannot show that they were
    // dropped. Skipping one would leave a long edge beside a neighbour's shorter ones, and the
    // mesh would not close.
    for (std::size_t i = 0; i < pts.size(); ++i)
        EXPECT_GT(used[i], 0) << i;
}

}  // namespace
}  // namespace tf

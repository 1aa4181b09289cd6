// The import: synthetic assemblies written as model files, planned, written as levels and
// taken apart by the self-player.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "assemblies.h"
#include "assembly/model_importer.h"
#include "core/packed_array.h"
#include "platform/scene/log.h"
#include "platform/storage/storage.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

namespace fs = std::filesystem;
using test::Assembly;

// Each test turns a small assembly into a model, lets the importer plan how it comes apart and
// checks the order, directions, prerequisites and flags of the plan. ImportAndPlay takes the full
// path through a glTF file, the written level and the self-player, while other tests call
// BuildImportedLevel or RunImport directly. Summarise then files the plan under part names, so the
// expectations do not depend on part indices. SignedVolume guards the input: it is positive for a
// closed mesh whose faces point outwards, so an inside-out shape is reported as such and not as a
// planning error.
float SignedVolume(const Mesh& m) {
    double v = 0;
    for (const SubMesh& sm : m.submeshes) {
        for (std::size_t i = 0; i + 2 < sm.indices.size(); i += 3) {
            const Vec3 a = m.positions[sm.indices[i]], b = m.positions[sm.indices[i + 1]],
                       c = m.positions[sm.indices[i + 2]];
            // This is the volume of the tetrahedron between the triangle and the origin. Faces
            // turned away from the origin add and faces turned towards it subtract, so for a
            // closed mesh the sum is right wherever the mesh lies.
            v += glm::dot(a, glm::cross(b, c)) / 6.0;
        }
    }
    return static_cast<float>(v);
}

// ---- the assemblies

// A box with a lid held by four screws through holes in the lid.
Assembly ScrewedBox() {
    Assembly a;
    // The box and the lid share these points, which lines their holes up. The second component is
    // z, as in PlateWithHoles.
    const std::vector<Vec2> corners{{-0.4f, -0.22f}, {0.4f, -0.22f}, {-0.4f, 0.22f}, {0.4f, 0.22f}};
    // A solid block up to 0.4 with a holed plate on top up to 0.5 makes four blind holes, each 0.1
    // deep.
    a.push_back({"Box", test::Merged({test::Box({-0.5f, 0, -0.3f}, {0.5f, 0.4f, 0.3f}),
                                      test::PlateWithHoles({-0.5f, 0.4f, -0.3f}, {0.5f, 0.5f, 0.3f},
                                                           corners, 0.03f)})});
    a.push_back(
        {"Lid", test::PlateWithHoles({-0.5f, 0.5f, -0.3f}, {0.5f, 0.55f, 0.3f}, corners, 0.03f)});
    // The head, of radius 0.04, rests on the lid at 0.55 and is wider than the 0.03 hole, so it
    // holds the lid down. The shank reaches through the lid to the bottom of the blind hole at
    // 0.40. Its diameter of 0.0298 leaves 0.0001 on either side, so up is the only way out.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vec2 c = corners[i];
        a.push_back({"Screw" + std::to_string(i + 1),
                     test::Merged({test::Cylinder(0.04f, 0.55f, 0.575f, c.x, c.y),
                                   test::Cylinder(0.0149f, 0.40f, 0.55f, c.x, c.y)})});
    }
    return a;
}

// An open-bottomed cover from lo to hi with walls of `wall`.
Mesh Cover(Vec3 lo, Vec3 hi, float wall) {
    // The walls stop under the top plate, and the two z walls fit between the two x walls, so the
    // five boxes touch without overlapping.
    return test::Merged(
        {test::Box({lo.x, hi.y - wall, lo.z}, {hi.x, hi.y, hi.z}),
         test::Box({lo.x, lo.y, lo.z}, {lo.x + wall, hi.y - wall, hi.z}),
         test::Box({hi.x - wall, lo.y, lo.z}, {hi.x, hi.y - wall, hi.z}),
         test::Box({lo.x + wall, lo.y, lo.z}, {hi.x - wall, hi.y - wall, lo.z + wall}),
         test::Box({lo.x + wall, lo.y, hi.z - wall}, {hi.x - wall, hi.y - wall, hi.z})});
}

// A block under two covers, each over the last.
Assembly NestedBoxes() {
    // The covers fit without a gap: Middle has walls of 0.05 inside a half width of 0.25 and a
    // height of 0.35, which leaves a hollow of 0.2 by 0.3, just the size of Inner. Outer fits
    // Middle in the same way. The planner therefore has to let touching faces slide past each
    // other.
    return {{"Inner", test::Box({-0.2f, 0, -0.2f}, {0.2f, 0.3f, 0.2f})},
            {"Middle", Cover({-0.25f, 0, -0.25f}, {0.25f, 0.35f, 0.25f}, 0.05f)},
            {"Outer", Cover({-0.3f, 0, -0.3f}, {0.3f, 0.4f, 0.3f}, 0.05f)}};
}

// Lays the shapes' y axis along x; the flange end of the shaft points along FlangeEnd().
const Quat alongX = AngleAxis(90, Vec3(0, 0, 1));
// Asking the rotation where +y ends up keeps the expected directions in step with the shapes,
// without writing down a sign by hand.
Vec3 FlangeEnd() {
    return alongX * kUp;
}

// A shaft with a flange at one end through two bearings, kept on by a collar.
Assembly ShaftAndBearings() {
    // Turns the finished part about the origin and then lifts it, so that the common axis lies at
    // height 0.2.
    auto along = [&](Mesh m) {
        return test::Placed(std::move(m), Vec3(1), Vec3(0, 0.2f, 0), alongX);
    };
    // Numbers along y are places on the shaft. The flange, of radius 0.1, starts at 0.4 and cannot
    // pass the 0.05 bores, so the rings have to leave over the other end. Counted from that end
    // come Collar at -0.34, Bearing2 at 0.02 and Bearing1 at 0.32, which is the order the test
    // expects.
    return {{"Shaft", along(test::Merged({test::Cylinder(0.05f, -0.4f, 0.4f),
                                          test::Cylinder(0.1f, 0.4f, 0.45f)}))},
            {"Bearing1", along(test::Tube(0.05f, 0.12f, 0.32f, 0.4f))},
            {"Bearing2", along(test::Tube(0.05f, 0.12f, 0.02f, 0.1f))},
            {"Collar", along(test::Tube(0.05f, 0.08f, -0.34f, -0.3f))}};
}

// Two rings linked like a chain, over a block they hang above.
Assembly LinkedRings() {
    // RingA stands upright round (0, 0.4, 0) and RingB lies flat round (0.2, 0.4, 0). With a
    // radius of 0.2 each tube runs through the middle of the other ring, so they are linked
    // without touching. The lowest point of RingA is 0.4 - 0.23 = 0.17, clear of the stand's top
    // at 0.1.
    return {{"Stand", test::Box({-0.5f, 0, -0.2f}, {0.5f, 0.1f, 0.2f})},
            {"RingA", test::Placed(test::Ring(0.2f, 0.03f), Vec3(1), Vec3(0, 0.4f, 0),
                                   AngleAxis(90, Vec3(1, 0, 0)))},
            {"RingB", test::Placed(test::Ring(0.2f, 0.03f), Vec3(1), Vec3(0.2f, 0.4f, 0),
                                   AngleAxis(0, Vec3(1, 0, 0)))}};
}

// A block resting on a bigger one.
Assembly Stacked() {
    // Both blocks have a face at height 0.3, so they touch without overlapping.
    return {{"Bottom", test::Box({-0.4f, 0, -0.4f}, {0.4f, 0.3f, 0.4f})},
            {"Top", test::Box({-0.2f, 0.3f, -0.2f}, {0.2f, 0.5f, 0.2f})}};
}

// ---- what the tests look at

struct Planned {
    // Part names in the order they come off.
    std::vector<std::string> order;
    std::map<std::string, Vec3> direction;
    std::map<std::string, std::vector<std::string>> prerequisites;
    std::map<std::string, bool> turn, optional;
    // The planner's own words about a part; the ring test looks for the name of the other ring in
    // them.
    std::map<std::string, std::string> reason;
};

// The entries of plan.order are indices into level.parts, and plan.parts runs parallel to it. Part
// names have to be unique, since a second part of the same name would replace the first in the
// maps.
Planned Summarise(const ImportedLevel& level) {
    Planned p;
    for (int i : level.plan.order)
        p.order.push_back(level.level.parts[i].name);
    for (std::size_t i = 0; i < level.level.parts.size(); ++i) {
        const LevelPart& part = level.level.parts[i];
        p.direction[part.name] = part.direction;
        std::vector<std::string> pre = part.prerequisites;
        // Sorted, so that tests compare which parts are named and not the order in which the
        // planner lists them.
        std::sort(pre.begin(), pre.end());
        p.prerequisites[part.name] = pre;
        p.turn[part.name] = part.turn;
        p.optional[part.name] = part.optional;
        p.reason[part.name] = level.plan.parts[i].reason;
    }
    return p;
}

// A name that is not in the order gives the order's size, as if it came after everything. A
// missing part could then pass as a late one, which is why the tests that compare places assert
// the size first.
std::size_t Place(const Planned& p, const std::string& name) {
    return static_cast<std::size_t>(std::find(p.order.begin(), p.order.end(), name) -
                                    p.order.begin());
}

// Expects unit vectors; a dot product above 0.99 means they are within about 8 degrees of each
// other.
bool Along(Vec3 d, Vec3 want) {
    return glm::dot(d, want) > 0.99f;
}

class ImportTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        dir = fs::path(::testing::TempDir()) /
              ("tf-import-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by an earlier run may still be here.
        fs::remove_all(dir);
        fs::create_directories(dir / "levels");
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, with the base fixture last.
        fs::remove_all(dir);
        SceneFixture::TearDown();
    }

    // Writes the assembly as a glTF file, imports it into dir/levels/<name>, and plays it.
    ImportedLevel ImportAndPlay(const Assembly& assembly, const std::string& name) {
        for (const auto& part : assembly)
            EXPECT_GT(SignedVolume(part.mesh), 0) << part.name << " is inside out";
        const fs::path file = dir / (name + ".gltf");
        test::WriteGltf(assembly, file);
        std::string error;
        std::optional<ModelFile> model = ReadModelFile(file, &error);
        EXPECT_TRUE(model) << error;
        // EXPECT_TRUE records the failure but carries on, and ASSERT_TRUE cannot be used in a
        // function that returns a value. Without this return the next line would read an empty
        // optional.
        if (!model) return {};
        std::optional<ImportedLevel> level = BuildImportedLevel(*model, name, name, &error);
        EXPECT_TRUE(level) << error;
        if (!level) return {};
        EXPECT_TRUE(
            WriteImportedLevel(*level, dir / "levels" / name, file.filename().string(), &error))
            << error;
        // The self-player finds the level by its folder name, so `name` has to be the folder
        // written just above.
        const SelfPlayResult played = SelfPlayLevel(dir / "levels", name);
        EXPECT_TRUE(played.loaded);
        // Every assembly that comes through here has to be completable, the linked rings included,
        // so parts made optional must not hold up the end of a level.
        EXPECT_TRUE(played.completed) << name << ": " << played.summary;
        EXPECT_EQ(LoggedUnexpectedErrors(), "");
        return std::move(*level);
    }

    fs::path dir;
};

TEST_F(ImportTest, ScrewsComeOutFirstWithATurnThenTheLidThenTheBox) {
    const Planned p = Summarise(ImportAndPlay(ScrewedBox(), "screwed_box"));
    // Stops here on a wrong count, because Place and back() below rely on a full order.
    ASSERT_EQ(p.order.size(), 6u);
    const std::vector<std::string> screws{"Screw1", "Screw2", "Screw3", "Screw4"};
    for (const std::string& s : screws) {
        EXPECT_LT(Place(p, s), Place(p, "Lid")) << s;
        EXPECT_TRUE(p.turn.at(s)) << s;
        EXPECT_TRUE(Along(p.direction.at(s), kUp)) << s;
        EXPECT_TRUE(p.prerequisites.at(s).empty()) << s;
    }
    EXPECT_EQ(p.order.back(), "Box");
    EXPECT_FALSE(p.turn.at("Lid"));
    EXPECT_TRUE(Along(p.direction.at("Lid"), kUp));
    // Exactly the four screws: the prerequisites were sorted by Summarise, and `screws` is written
    // in sorted order.
    EXPECT_EQ(p.prerequisites.at("Lid"), screws);
    // The box may wait for the screws as well, so the test asks only that the lid is among its
    // prerequisites.
    const auto& underLid = p.prerequisites.at("Box");
    EXPECT_NE(std::find(underLid.begin(), underLid.end(), "Lid"), underLid.end());
}

TEST_F(ImportTest, NestedCoversComeOffFromTheOutsideIn) {
    const Planned p = Summarise(ImportAndPlay(NestedBoxes(), "nested"));
    EXPECT_EQ(p.order, (std::vector<std::string>{"Outer", "Middle", "Inner"}));
    EXPECT_TRUE(p.prerequisites.at("Outer").empty());
    EXPECT_EQ(p.prerequisites.at("Middle"), std::vector<std::string>{"Outer"});
    // Inner waits for both covers and not just for the nearest one, as both lie over it on the way
    // up.
    EXPECT_EQ(p.prerequisites.at("Inner"), (std::vector<std::string>{"Middle", "Outer"}));
    for (const char* part : {"Outer", "Middle", "Inner"})
        EXPECT_TRUE(Along(p.direction.at(part), kUp)) << part;
}

TEST_F(ImportTest, BearingsLeaveAlongTheShaftAfterTheCollar) {
    const Planned p = Summarise(ImportAndPlay(ShaftAndBearings(), "shaft"));
    // Lists the direction of every part for the failure message, since a wrong order here usually
    // starts with a wrong direction.
    std::string said;
    for (const auto& [name, d] : p.direction)
        said += name + " " + std::to_string(d.x) + " " + std::to_string(d.y) + " " +
                std::to_string(d.z) + "\n";
    EXPECT_EQ(p.order, (std::vector<std::string>{"Collar", "Bearing2", "Bearing1", "Shaft"}))
        << said;
    // Away from the flange, the only end the rings can pass.
    for (const char* part : {"Collar", "Bearing1", "Bearing2"})
        EXPECT_TRUE(Along(p.direction.at(part), -FlangeEnd())) << part;
    EXPECT_EQ(p.prerequisites.at("Bearing2"), std::vector<std::string>{"Collar"});
    EXPECT_EQ(p.prerequisites.at("Bearing1"), (std::vector<std::string>{"Bearing2", "Collar"}));
    EXPECT_FALSE(p.turn.at("Collar"));
}

TEST_F(ImportTest, LinkedRingsAreReportedAndMadeOptional) {
    const ImportedLevel level = ImportAndPlay(LinkedRings(), "rings");
    const Planned p = Summarise(level);
    // Both rings count as interlocked; the stand does not, although they hang over it.
    EXPECT_EQ(level.plan.interlocked.size(), 2u);
    EXPECT_TRUE(p.optional.at("RingA"));
    EXPECT_TRUE(p.optional.at("RingB"));
    EXPECT_FALSE(p.optional.at("Stand"));
    EXPECT_NE(p.reason.at("RingA").find("RingB"), std::string::npos) << p.reason.at("RingA");
    EXPECT_NE(p.reason.at("RingB").find("RingA"), std::string::npos) << p.reason.at("RingB");
    // The rings do not touch the stand, so it need not wait for parts that cannot be freed.
    EXPECT_EQ(p.order.front(), "Stand");
}

TEST_F(ImportTest, APartRestingOnAnotherIsFreeUpwards) {
    const Planned p = Summarise(ImportAndPlay(Stacked(), "stacked"));
    EXPECT_EQ(p.order, (std::vector<std::string>{"Top", "Bottom"}));
    EXPECT_TRUE(Along(p.direction.at("Top"), kUp));
    EXPECT_TRUE(p.prerequisites.at("Top").empty());
    EXPECT_EQ(p.prerequisites.at("Bottom"), std::vector<std::string>{"Top"});
}

TEST_F(ImportTest, InstancedScrewsPlanAsCopiesAndShareOneMesh) {
    // The screws as one mesh at the origin, placed four times by their nodes' transforms.
    const Assembly copies = ScrewedBox();
    // Takes the box and the lid as meshes 0 and 1, so the screw added below is mesh 2, the number
    // its four parts refer to.
    ModelFile model = test::ToModel(Assembly(copies.begin(), copies.begin() + 2));
    Mesh screw = copies[2].mesh;
    // Centres the screw in x and z only. Its height stays in the mesh, so the transforms below
    // have no y to add.
    const Vec3 at = screw.Bounds().center;
    for (Vec3& p : screw.positions)
        p -= Vec3(at.x, 0, at.z);
    model.meshes.push_back({"Screw", std::make_shared<const Mesh>(screw), {}});
    for (int i = 0; i < 4; ++i) {
        // Recovers where each screw stood; Screw1, for one, goes back to x = -0.4 and z = -0.22.
        const Vec3 c = copies[2 + i].mesh.Bounds().center;
        model.parts.push_back(
            {"Screw" + std::to_string(i + 1), 2, glm::translate(Mat4(1), Vec3(c.x, 0, c.z))});
    }
    std::string error;
    std::optional<ImportedLevel> instanced = BuildImportedLevel(model, "box", "Box", &error);
    ASSERT_TRUE(instanced) << error;
    // The same assembly with six separate meshes and identity transforms, as the plan to compare
    // with.
    std::optional<ImportedLevel> baked =
        BuildImportedLevel(test::ToModel(copies), "box", "Box", &error);
    ASSERT_TRUE(baked) << error;
    const Planned a = Summarise(*instanced), b = Summarise(*baked);
    EXPECT_EQ(a.order, b.order);
    EXPECT_EQ(a.prerequisites, b.prerequisites);
    EXPECT_EQ(a.turn, b.turn);
    std::set<std::string> screwMeshes;
    for (const LevelPart& part : instanced->level.parts) {
        // rfind from position 0 matches at the start of the name only, so this picks the parts
        // whose names begin with "Screw".
        if (part.name.rfind("Screw", 0) == 0) screwMeshes.insert(part.mesh);
    }
    // The four parts name one mesh between them, so the copies were not written out separately.
    EXPECT_EQ(screwMeshes.size(), 1u);
}

// Welds the vertices at one place, making the boxes of a merged mesh one shell.
Mesh Welded(const Mesh& m) {
    Mesh out;
    std::map<std::tuple<float, float, float>, std::uint32_t> at;
    std::vector<std::uint32_t> to;
    for (const Vec3& p : m.positions) {
        // Vertices are joined only when their coordinates are equal as floats; there is no
        // tolerance. For a known place emplace keeps the earlier index, and `to` maps each old
        // vertex to its new one.
        auto [it, added] = at.emplace(std::make_tuple(p.x, p.y, p.z),
                                      static_cast<std::uint32_t>(out.positions.size()));
        if (added) out.positions.push_back(p);
        to.push_back(it->second);
    }
    out.submeshes.resize(1);
    // Reads the first submesh alone, which is enough for a mesh from Merged, since that has just
    // one.
    for (std::uint32_t i : m.submeshes[0].indices)
        out.submeshes[0].indices.push_back(to[i]);
    out.RecalculateNormals();
    return out;
}

TEST_F(ImportTest, APartInTheHollowOfAOnePieceCupIsTappedThroughTheCupsHull) {
    // An open cup as one shell: its convex hull covers the block inside it.
    const Mesh cup = Welded(test::Merged({test::Box({-0.3f, 0, -0.3f}, {0.3f, 0.05f, 0.3f}),
                                          test::Box({-0.3f, 0.05f, -0.3f}, {-0.25f, 0.4f, 0.3f}),
                                          test::Box({0.25f, 0.05f, -0.3f}, {0.3f, 0.4f, 0.3f}),
                                          test::Box({-0.25f, 0.05f, -0.3f}, {0.25f, 0.4f, -0.25f}),
                                          test::Box({-0.25f, 0.05f, 0.25f}, {0.25f, 0.4f, 0.3f})}));
    // The block stands on the cup's floor at 0.05 and ends at 0.2, well below the rim at 0.4. It
    // can be lifted straight out, yet lies wholly inside the cup's hull.
    const ImportedLevel level = ImportAndPlay(
        {{"Cup", cup}, {"Block", test::Box({-0.1f, 0.05f, -0.1f}, {0.1f, 0.2f, 0.1f})}}, "cup");
    const Planned p = Summarise(level);
    EXPECT_EQ(p.order, (std::vector<std::string>{"Block", "Cup"}));
    ASSERT_EQ(level.level.parts.size(), 2u);
    // Parts keep the order of the assembly, so 0 is the cup and 1 the block. Only the cup needs
    // its real shell for picking; a hull would take the taps meant for the block.
    EXPECT_TRUE(level.level.parts[0].pickShell);
    EXPECT_TRUE(level.level.parts[0].colliderPieces.empty());
    EXPECT_FALSE(level.level.parts[1].pickShell);
}

TEST_F(ImportTest, GltfAndObjOfOneAssemblyGiveTheSamePlan) {
    const Assembly assembly = ScrewedBox();
    test::WriteGltf(assembly, dir / "box.gltf");
    test::WriteObj(assembly, dir / "box.obj");
    std::vector<Planned> plans;
    for (const char* file : {"box.gltf", "box.obj"}) {
        std::string error;
        std::optional<ModelFile> model = ReadModelFile(dir / file, &error);
        ASSERT_TRUE(model) << file << ": " << error;
        std::optional<ImportedLevel> level = BuildImportedLevel(*model, "box", "Box", &error);
        ASSERT_TRUE(level) << file << ": " << error;
        plans.push_back(Summarise(*level));
    }
    EXPECT_EQ(plans[0].order, plans[1].order);
    EXPECT_EQ(plans[0].prerequisites, plans[1].prerequisites);
    EXPECT_EQ(plans[0].turn, plans[1].turn);
    // Directions are compared with Along and not for equality, because the OBJ text holds rounded
    // positions.
    for (const auto& [name, d] : plans[0].direction)
        EXPECT_TRUE(Along(plans[1].direction.at(name), d)) << name;
}

}  // namespace
}  // namespace tf

namespace tf {
namespace {

// A one-node glTF file around a tetrahedron, with `nodes` as the node list and the scene's
// roots; `bad` changes the bytes of the mesh.
std::string TetraGltf(const std::string& nodes, const std::string& roots,
                      const std::string& bad = "") {
    // Four corners and four triangles, wound to face outwards.
    std::vector<float> p{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<std::uint32_t> idx{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    // p[4] is the y of the second corner. One value changes and the sizes stay, so the file is
    // well formed apart from this.
    if (bad == "nan") p[4] = std::nanf("");
    // With four vertices the highest valid index is 3.
    if (bad == "index") idx[5] = 9;
    // 12 floats make 48 bytes and 12 indices another 48. The offsets and lengths in the JSON below
    // are written out to match, so a change to either array has to be made there too.
    std::string bytes(reinterpret_cast<const char*>(p.data()), p.size() * 4);
    bytes.append(reinterpret_cast<const char*>(idx.data()), idx.size() * 4);
    const std::string b64 = EncodeBase64(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": )" + roots +
           R"(}], "nodes": )" + nodes +
           R"(, "meshes": [{"name": "Tetra", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"},
                {"bufferView": 1, "componentType": 5125, "count": 12, "type": "SCALAR"}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 48}],
  "buffers": [{"byteLength": 96, "uri": "data:application/octet-stream;base64,)" +
           b64 + R"("}]})";
}

// Sorted, because a directory is listed in no particular order and the results are compared.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ImportTest, BadModelFilesGiveAClearErrorAndLeaveTheLevelsAlone) {
    // Two nodes share one mesh, the second moved by 2 along x. The tetrahedron is 1 wide, so the
    // parts stand clear of each other.
    const std::string two =
        R"([{"name": "A", "mesh": 0}, {"name": "B", "mesh": 0, "translation": [2, 0, 0]}])";
    const std::string good = TetraGltf(two, "[0, 1]");
    struct Case {
        const char* file;
        std::string text;  // empty: no file at all
        const char* error;
    };
    const Case cases[] = {
        {"missing.gltf", "", "no such file"},
        {"truncated.gltf", good.substr(0, good.size() / 2), "tinkerfall import: "},
        {"empty.gltf", TetraGltf(R"([{"name": "A"}])", "[0]"), "has no meshes"},
        {"nan.gltf", TetraGltf(two, "[0, 1]", "nan"), "not numbers"},
        {"index.gltf", TetraGltf(two, "[0, 1]", "index"), "indices out of range"},
        {"cycle.gltf",
         TetraGltf(
             R"([{"name": "A", "mesh": 0, "children": [1]}, {"name": "B", "mesh": 0, "children": [0]}])",
             "[0]"),
         "cyclic"},
        {"single.gltf", TetraGltf(R"([{"name": "A", "mesh": 0}])", "[0]"), "only one part"},
        {"garbage.obj", "v 0 0 0\nv 1 0\nf 1 2 7 9 x\n", "tinkerfall import: "},
    };
    // Stands for a level that is already there, so the comparison below would show if a failed
    // import removed it.
    fs::create_directories(dir / "levels" / "kept");
    const std::vector<std::string> before = Listing(dir / "levels");
    for (const Case& c : cases) {
        const fs::path file = dir / c.file;
        // With an empty text no file is written, which is the case of the missing model.
        if (!c.text.empty()) std::ofstream(file) << c.text;
        ImportOptions options;
        options.model = file;
        options.out = dir / "levels" / "broken";
        // Leaves the self-player out, as this test is about reading and writing files.
        options.selfPlay = false;
        const fs::path errFile = dir / "err.txt";
        std::FILE* err = std::fopen(errFile.c_str(), "w");
        std::FILE* out = std::fopen((dir / "out.txt").c_str(), "w");
        const int status = RunImport(options, out, err);
        // Closing writes out what is still buffered; the file is read straight after.
        std::fclose(err);
        std::fclose(out);
        std::ifstream in(errFile);
        const std::string said((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        EXPECT_EQ(status, 1) << c.file;
        EXPECT_NE(said.find("tinkerfall import: " + file.string() + ": "), std::string::npos)
            << said;
        EXPECT_NE(said.find(c.error), std::string::npos) << c.file << ": " << said;
        // One line end means the whole message is a single line.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // Neither the target folder nor a temporary one may be left among the levels.
        EXPECT_EQ(Listing(dir / "levels"), before) << c.file;
    }
    // The good file goes through, into place.
    std::ofstream(dir / "good.gltf") << good;
    // Shows that the failures above come from the changes made to each file, since the unchanged
    // text imports with the same options.
    ImportOptions options;
    options.model = dir / "good.gltf";
    options.out = dir / "levels" / "good";
    options.selfPlay = false;
    std::FILE* sink = std::fopen("/dev/null", "w");
    EXPECT_EQ(RunImport(options, sink, sink), 0);
    std::fclose(sink);
    for (const char* file : {"imported.txt", "model.gltf", "scene.json"})
        EXPECT_TRUE(fs::exists(dir / "levels" / "good" / file)) << file;
}

// The demo input: a gearbox as a CAD tool exports it, nested under one root node.
TEST_F(ImportTest, TheDemoGearboxComesApartBoltsCoverShaftsBase) {
    std::string error;
    std::optional<ModelFile> model = ReadModelFile(
        fs::path(TINKERFALL_SOURCE_DIR) / "tests/assembly/fixtures/gearbox.gltf", &error);
    ASSERT_TRUE(model) << error;
    // Plans the model without writing or playing the level.
    std::optional<ImportedLevel> level = BuildImportedLevel(*model, "gearbox", "Gearbox", &error);
    ASSERT_TRUE(level) << error;
    const Planned p = Summarise(*level);
    // Checked first, because a part missing from the order would count as a late one in the
    // comparisons below.
    ASSERT_EQ(p.order.size(), 10u);
    EXPECT_TRUE(level->plan.interlocked.empty());
    for (const char* bolt : {"Bolt 1", "Bolt 2", "Bolt 3", "Bolt 4"}) {
        EXPECT_LT(Place(p, bolt), Place(p, "Housing cover")) << bolt;
        EXPECT_TRUE(p.turn.at(bolt)) << bolt;
    }
    EXPECT_TRUE(p.turn.at("Oil plug"));
    EXPECT_LT(Place(p, "Housing cover"), Place(p, "Input shaft"));
    EXPECT_LT(Place(p, "Housing cover"), Place(p, "Output shaft"));
    // The base carries everything else, so it has to be the last to go.
    EXPECT_EQ(p.order.back(), "Housing base");
    for (const auto& [name, d] : p.direction)
        EXPECT_TRUE(Along(d, kUp)) << name;
}

}  // namespace
}  // namespace tf

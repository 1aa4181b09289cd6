// Shattering: an object cut into convex pieces by a blast, generation by generation, and by
// the mouse stroke.
#include "weapons/fracturer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "camera/mouse_split.h"
#include "camera/touch_anim.h"
#include "core/game_manager.h"
#include "messaging/messages.h"
#include "parts/demolish.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_cut.h"
#include "platform/render/renderer.h"
#include "platform/render/split_scheduler.h"
#include "support/scene_fixture.h"
#include "weapons/bomb.h"
#include "weapons/weapon.h"

namespace tf {
namespace {

// Cuts objects along planes and checks the pieces for number, mass, mesh, materials, components
// and their effect on the game's part count. Most tests build a vase, send it a blast or a Split
// with planes of their own, and run a frame, after which the source is gone and its pieces sit on
// the layer numbered here. Pieces finds them by that layer, so SetUp has to name the layer before
// anything is cut. The later tests call the splitting and mesh merging directly, or drive them
// with a scripted mouse stroke.
constexpr int kFracturerLayer = 9;

// A hit point holder with nothing of its own, so that a test can put plain hit points on a vase.
class Points : public HitPointsBase {
public:
    static void Reflect(TypeBuilder&) {}
};
TF_BEHAVIOUR(Points);

// Hears the split messages of its own object.
class SplitListener : public Behaviour {
public:
    // Stays 0 until the object is told of its planes, so it also shows whether the message came at
    // all.
    std::size_t planes = 0;
    std::vector<Ref<SceneObject>> pieces;
    void PreSplit(std::span<const Plane> p) { planes = p.size(); }
    // Copies the references out, because a span does not own what it points to.
    void PostSplit(std::span<const Ref<SceneObject>> p) { pieces.assign(p.begin(), p.end()); }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&SplitListener::PreSplit>(msg::PreSplit);
        t.Handler<&SplitListener::PostSplit>(msg::PostSplit);
    }
};
TF_BEHAVIOUR(SplitListener);

class FracturerTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        scene.SetLayerName(kFracturerLayer, "Fracturer");
        // Tests compare this material by pointer, so all vases of a test share the one instance.
        clay = std::make_shared<Material>();
        clay->name = "Clay";
    }

    // A clay vase of 6 kg: a sphere mesh with a box collider, a highlight, prepared body
    // settings, a part component and then the shattering behaviour.
    Fracturer& Vase(const std::string& name = "Vase", Vec3 at = Vec3(0, 1, 0)) {
        SceneObject& o = scene.CreateObject(name);
        o.GetTransform().SetPosition(at);
        o.SetSharedMesh(std::make_shared<const Mesh>(MakeSphere()));
        o.AddBehaviour<BoxCollider>();
        o.AddBehaviour<MeshRenderer>().SetSharedMaterial(clay, 0);
        o.AddBehaviour<TouchAnim>();
        o.AddBehaviour<PrepRigidbody>().mass = 6;
        o.AddBehaviour<Disassemble>();
        return o.AddBehaviour<Fracturer>();
    }
    // The bomb is never set off here. Its explosionPos is therefore filled in by hand, for the
    // target to read when Blast hands it the bomb.
    Bomb& MakeBomb(Vec3 at, float power = 10) {
        SceneObject& o = scene.CreateObject("Charge");
        o.GetTransform().SetPosition(at);
        Bomb& bomb = o.AddBehaviour<Bomb>();
        bomb.power = power;
        bomb.explosionPos = at;
        return bomb;
    }
    // Goes straight to one target, past the bomb's own search for objects in reach and its pacing
    // over frames, so other objects in the scene are not hit.
    void Blast(SceneObject& target, Bomb& bomb) { Send(target, msg::OnExplode, Ref<Bomb>(&bomb)); }
    // A whole vase has a Fracturer too; the layer is what tells a piece from it. The pointers are
    // good while the pieces live, so they are fetched anew after each frame.
    std::vector<Fracturer*> Pieces() {
        std::vector<Fracturer*> out;
        for (Fracturer* f : scene.FindAll<Fracturer>()) {
            if (f->Owner().Layer() == kFracturerLayer) out.push_back(f);
        }
        return out;
    }
    // Returns 0 for a piece without a body, which then fails the callers' checks on its mass.
    static float MassOf(const Fracturer& f) {
        const Rigidbody* body = f.GetBehaviour<Rigidbody>();
        return body ? body->mass.Get() : 0;
    }

    std::shared_ptr<Material> clay;
};

TEST_F(FracturerTest, GenerationsCutUpToTheirLimitAndShareTheMass) {
    // With two planes a cut gives at most 4 pieces, and a second generation 4 * 4 = 16. The least
    // of 5 in that row is more than one cut can give, so it proves that the pieces were cut again.
    struct Case {
        int generation, limit;
        std::size_t most;  // pieces at most: four a cut with two planes
        std::size_t least;
        int pieceGeneration;
    };
    const Case cases[] = {
        {1, 2, 4, 3, 2},   // one cut, the pieces are only thrown
        {1, 3, 16, 5, 3},  // the pieces are cut again in the same blast
        {3, 3, 0, 0, 3},   // at the limit: nothing is cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit - c.generation);
        Scene& s = scene;
        // Loops over a copy of the root list, since destroying objects may change the list itself.
        for (SceneObject* root : std::vector<SceneObject*>(s.Roots()))
            s.Destroy(*root);
        // Lets the objects of the previous case go before the next vase is built, so their pieces
        // are not counted again.
        s.RunFrame(kFrameStep);
        Fracturer& vase = Vase();
        vase.generation = c.generation;
        vase.generationLimit = c.limit;
        // A reference that turns false once the object is gone, which makes it possible to ask
        // after the source later.
        const Ref<SceneObject> source(&vase.Owner());
        s.RunFrame(kFrameStep);
        // Inside the vase's bounds: the planes go through the bomb itself.
        Blast(vase.Owner(), MakeBomb(Vec3(0.1f, 1.05f, 0.05f)));
        s.RunFrame(kFrameStep);
        const std::vector<Fracturer*> pieces = Pieces();
        EXPECT_LE(pieces.size(), c.most);
        EXPECT_GE(pieces.size(), c.least);
        if (c.most == 0) {
            EXPECT_TRUE(source) << "an object at its limit stays whole";
            continue;
        }
        EXPECT_FALSE(source) << "the source goes";
        float mass = 0;
        for (Fracturer* piece : pieces) {
            EXPECT_EQ(piece->generation, c.pieceGeneration);
            EXPECT_TRUE(piece->IsIntact());
            EXPECT_TRUE(piece->HasHull());
            const Disassemble* part = piece->GetBehaviour<Disassemble>();
            ASSERT_NE(part, nullptr);
            EXPECT_TRUE(part->isOptional);
            EXPECT_TRUE(part->GetDisassembled());
            EXPECT_EQ(piece->GetBehaviour<BoxCollider>(), nullptr);
            const MeshCollider* collider = piece->GetBehaviour<MeshCollider>();
            ASSERT_NE(collider, nullptr);
            EXPECT_TRUE(collider->convex);
            ASSERT_TRUE(collider->mesh);
            // The collider uses a simpler hull, not the drawn mesh, so it must have fewer
            // vertices.
            EXPECT_LT(collider->mesh->positions.size(), piece->Owner().SharedMesh()->VertexCount());
            const float m = MassOf(*piece);
            EXPECT_TRUE(std::isfinite(m) && m > 0);
            mass += m;
            // Closed pieces whose caps sit in the last submesh, drawn with the clay.
            const Mesh& mesh = *piece->Owner().SharedMesh();
            EXPECT_EQ(mesh.submeshes.size(), 2u);
            EXPECT_FALSE(mesh.submeshes.back().indices.empty());
            // A positive volume needs caps that close the piece and triangles that face outwards.
            EXPECT_GT(EnclosedVolume(mesh), 0);
        }
        // Holds after one generation and after two: the pieces share out the vase's 6 kg without
        // losing or adding any.
        EXPECT_NEAR(mass, 6, 1e-3f);
    }
}

TEST_F(FracturerTest, APieceScoresItsVerticesButNeverCounts) {
    Fracturer& vase = Vase();
    vase.generationLimit = 2;
    // A second vase that is never hit, so that the part count goes from 2 to 1.
    Vase("Other", Vec3(5, 1, 0));
    GameManager& game = GameManager::GetInstance();
    // Comes after both vases are made, because the parts are counted from the scene as it stands
    // at this call.
    game.OnLoadLevel(0, scene);
    ASSERT_EQ(game.GetParts(), 2);
    scene.RunFrame(kFrameStep);
    Blast(vase.Owner(), MakeBomb(Vec3(0, 2, 0)));
    scene.RunFrame(kFrameStep);
    int vertices = 0;
    for (Fracturer* piece : Pieces())
        vertices += static_cast<int>(piece->Owner().SharedMesh()->VertexCount());
    ASSERT_GT(vertices, 0);
    EXPECT_EQ(game.GetParts(), 1) << "the vase counts once, its pieces never";
    // The score is the vertices of the whole sphere plus those of all its pieces, while the part
    // count drops by just one.
    EXPECT_EQ(game.GetScore(), static_cast<int>(MakeSphere().VertexCount()) + vertices);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

TEST_F(FracturerTest, FirstCutFreesChildPartsAndWeaponsAndFoldsInLinkedMeshes) {
    Fracturer& vase = Vase();
    vase.generationLimit = 2;
    SceneObject& self = vase.Owner();
    // A lid that is a part of its own, a painted band that only glows along, a placed charge.
    SceneObject& lid = scene.CreateObject("Lid", &self);
    lid.GetTransform().SetLocalPosition(Vec3(0, 0.5f, 0));
    lid.AddBehaviour<BoxCollider>().size = Vec3(0.3f, 0.05f, 0.3f);
    // Body settings and a part component make the lid a part of its own, which is freed, unlike
    // the band, which goes with the vase.
    lid.AddBehaviour<PrepRigidbody>();
    lid.AddBehaviour<Disassemble>();
    SceneObject& band = scene.CreateObject("Band", &self);
    band.GetTransform().SetLocalRotation(Euler(0, 0, 90));
    Mesh ring = MakeBox();
    ring.name = "band";
    band.SetSharedMesh(std::make_shared<const Mesh>(ring));
    auto paint = std::make_shared<Material>();
    paint->name = "Paint";
    band.AddBehaviour<MeshRenderer>().SetSharedMaterial(paint, 0);
    // This is what marks the band as belonging to the vase's look, so its triangles are folded
    // into the vase's mesh before the cut.
    band.AddBehaviour<TouchAnimLinked>();
    SceneObject& charge = scene.CreateObject("Charge on vase", &self);
    charge.AddBehaviour<Weapon>();
    scene.RunFrame(kFrameStep);

    // Holds on to the mesh after the vase is gone. Other objects may share it, so folding in the
    // band has to work on a copy.
    const std::shared_ptr<const Mesh> asset = self.SharedMesh();
    Blast(self, MakeBomb(Vec3(1, 1, 0)));
    scene.RunFrame(kFrameStep);
    EXPECT_EQ(asset->VertexCount(), MakeSphere().VertexCount()) << "the shared mesh is untouched";
    EXPECT_EQ(asset->submeshes.size(), 1u);
    ASSERT_NE(scene.Find("Lid"), nullptr) << "a child part is freed and kept";
    EXPECT_TRUE(lid.GetBehaviour<Disassemble>()->GetDisassembled());
    EXPECT_EQ(lid.Parent(), nullptr);
    ASSERT_NE(scene.Find("Charge on vase"), nullptr);
    EXPECT_EQ(charge.Parent(), nullptr);
    EXPECT_EQ(scene.Find("Band"), nullptr) << "a plain child goes";

    const std::vector<Fracturer*> pieces = Pieces();
    ASSERT_FALSE(pieces.empty());
    bool paintSeen = false;
    for (Fracturer* piece : pieces) {
        const MeshRenderer& r = *piece->GetBehaviour<MeshRenderer>();
        const Mesh& mesh = *piece->Owner().SharedMesh();
        // Clay, the band's paint, and the cut faces (no broken material: clay again).
        ASSERT_EQ(r.MaterialCount(), 3u);
        EXPECT_EQ(mesh.submeshes.size(), 3u);
        EXPECT_EQ(r.SharedMaterial(1), paint);
        EXPECT_EQ(r.SharedMaterial(2), clay);
        // Collected over all pieces, since a piece that the band does not cross has an empty paint
        // submesh.
        paintSeen |= !mesh.submeshes[1].indices.empty();
    }
    EXPECT_TRUE(paintSeen) << "the band's triangles are cut along with the vase";
}

TEST_F(FracturerTest, TheCutFacesShowTheBrokenMaterial) {
    Fracturer& vase = Vase();
    vase.generationLimit = 2;
    auto inside = std::make_shared<Material>();
    inside->name = "Raw clay";
    vase.BrokenMaterial = {"Raw clay", inside};
    Blast(vase.Owner(), MakeBomb(Vec3(0, 2, 0)));
    scene.RunFrame(kFrameStep);
    for (Fracturer* piece : Pieces()) {
        const MeshRenderer& r = *piece->GetBehaviour<MeshRenderer>();
        ASSERT_EQ(r.MaterialCount(), 2u);
        // Slot 0 keeps the clay and the last slot takes the broken material; without one the clay
        // is used for the cut faces as well.
        EXPECT_EQ(r.SharedMaterial(1), inside);
    }
}

TEST_F(FracturerTest, HitPointsHoldTheObjectWhole) {
    Fracturer& vase = Vase();
    // With hit points left the blast must not cut: the vase stays and nothing appears on the
    // pieces' layer.
    vase.Owner().AddBehaviour<Points>().hitPoints = 3;
    Blast(vase.Owner(), MakeBomb(Vec3(0, 2, 0)));
    scene.RunFrame(kFrameStep);
    EXPECT_NE(scene.Find("Vase"), nullptr);
    EXPECT_TRUE(Pieces().empty());
}

TEST_F(FracturerTest, ASplitWithoutABlastBuildsItsHullAndCountsTheSourceOff) {
    Fracturer& vase = Vase();
    Vase("Other", Vec3(5, 1, 0));
    GameManager& game = GameManager::GetInstance();
    game.OnLoadLevel(0, scene);
    scene.RunFrame(kFrameStep);
    // The hull is normally prepared on the way to a blast. Here none came, so the split has to
    // build it by itself.
    ASSERT_FALSE(vase.HasHull());
    // The plane x = 0 goes through the middle of the vase, so each half should weigh 6 / 2 = 3.
    const Plane planes[] = {{Vec3(1, 0, 0), 0}};
    Send(vase.Owner(), msg::Split, std::span<const Plane>(planes));
    // The source keeps its generation, so cutting by planes does not use up any of the steps to
    // generationLimit.
    EXPECT_EQ(vase.generation, 1) << "a split is no shattering";
    scene.RunFrame(kFrameStep);
    ASSERT_EQ(Pieces().size(), 2u);
    EXPECT_EQ(game.GetParts(), 1) << "the vase that was cut is off the model";
    for (Fracturer* piece : Pieces()) {
        EXPECT_NEAR(MassOf(*piece), 3, 0.05f);
        EXPECT_EQ(piece->Owner().SharedMesh()->submeshes.size(), 2u);
    }
}

// A shattered structure's pieces stand on nothing: none of them collapses again.
TEST_F(FracturerTest, PiecesOfAStructureAreAlreadyDemolished) {
    Fracturer& pillar = Vase("Pillar");
    pillar.Owner().AddBehaviour<Demolish>();
    const Plane planes[] = {{Vec3(1, 0, 0), 0}};
    Send(pillar.Owner(), msg::Split, std::span<const Plane>(planes));
    scene.RunFrame(kFrameStep);
    ASSERT_EQ(Pieces().size(), 2u);
    for (Fracturer* piece : Pieces()) {
        const Demolish* structure = piece->GetBehaviour<Demolish>();
        ASSERT_NE(structure, nullptr);
        // The state has to be set on the pieces themselves, since each carries a structure
        // component like the pillar's.
        EXPECT_EQ(structure->demolishState, DemolishState::Demolished);
    }
}

TEST_F(FracturerTest, TheObjectHearsItsPlanesBeforeAndItsPiecesAfter) {
    Fracturer& vase = Vase();
    SplitListener& heard = vase.Owner().AddBehaviour<SplitListener>();
    vase.sendPreSplitMessage = true;
    vase.sendPostSplitMessage = true;
    vase.generationLimit = 2;
    Blast(vase.Owner(), MakeBomb(Vec3(0, 1.1f, 0)));
    // Read directly after the blast, with no frame in between: both messages arrive during the
    // call, while the source and its listener are still there.
    EXPECT_EQ(heard.planes, 2u);
    EXPECT_EQ(heard.pieces.size(), 4u);
    // The message and NewPieces name the same pieces in the same order.
    EXPECT_EQ(heard.pieces, vase.NewPieces());
}

TEST_F(FracturerTest, FlatPiecesGetAMassAndSliversAreDropped) {
    struct Case {
        const char* name;
        Mesh mesh;
        Plane plane;  // world, the object at the origin
        std::size_t pieces;
    };
    // Along this diagonal the cube's corner lies at sqrt(3) / 2 = 0.866. The sliver's plane is set
    // 0.005 before it, at 0.861, so it takes off a tip 5 mm high.
    const Vec3 corner = Normalized(Vec3(1, 1, 1));
    const Case cases[] = {
        // An open sheet: both halves are flat, each still weighs half.
        {"flat sheet", MakePlane(), {Vec3(1, 0, 0), 0}, 2},
        // A corner of a few millimetres off a cube: only the cube stays.
        {"sliver", MakeBox(), {corner, -(glm::dot(corner, Vec3(0.5f)) - 0.005f)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject& o = scene.CreateObject(c.name);
        o.SetSharedMesh(std::make_shared<const Mesh>(c.mesh));
        o.AddBehaviour<MeshRenderer>();
        o.AddBehaviour<Rigidbody>().mass = 2;
        Fracturer& f = o.AddBehaviour<Fracturer>();
        scene.RunFrame(kFrameStep);
        f.Split(std::span<const Plane>(&c.plane, 1));
        // A copy, because the list belongs to the source's behaviour and the source goes with the
        // next frame.
        const std::vector<Ref<SceneObject>> pieces = f.NewPieces();
        ASSERT_EQ(pieces.size(), c.pieces);
        float mass = 0;
        for (const Ref<SceneObject>& piece : pieces) {
            const float m = piece->GetBehaviour<Rigidbody>()->mass;
            EXPECT_TRUE(std::isfinite(m) && m > 0);
            mass += m;
        }
        // The sheet's halves add up to the source's 2, and when the sliver is dropped the cube
        // that stays carries the whole 2.
        EXPECT_NEAR(mass, 2, 1e-4f);
        scene.RunFrame(kFrameStep);  // the source is swept now
        for (const Ref<SceneObject>& piece : pieces) {
            ASSERT_TRUE(piece);
            // A flat piece has no volume to divide by, so a bad centre or mass would show up here
            // as a position that is not finite.
            EXPECT_TRUE(IsFinite(piece->GetTransform().Position()));
        }
    }
}

TEST_F(FracturerTest, MergedChildMeshesTurnWithTheirFrameAndPadMissingArrays) {
    SceneObject& o = scene.CreateObject("Statue");
    Mesh body = MakeBox();
    // Merging has to fill in tangents for the statue's own vertices, otherwise the array would be
    // shorter than the positions and the child's entries would sit at the wrong indices.
    body.tangents.clear();  // the statue has none, the child has
    o.SetSharedMesh(std::make_shared<const Mesh>(body));
    Fracturer& f = o.AddBehaviour<Fracturer>();
    SceneObject& arm = scene.CreateObject("Arm", &o);
    arm.GetTransform().SetLocalPosition(Vec3(1, 0, 0));
    arm.GetTransform().SetLocalRotation(Euler(0, 0, 90));
    const Mesh arms = MakeBox();
    const int first = f.MergeChildMesh(arms, arm.GetTransform());
    // The return value is the index of the child's first vertex: the statue's box has 6 faces with
    // 4 vertices each, so the arm starts at 24.
    EXPECT_EQ(first, 24);
    const Mesh& merged = *o.SharedMesh();
    std::string why;
    EXPECT_TRUE(merged.Validate(&why)) << why;
    ASSERT_EQ(merged.tangents.size(), merged.positions.size());
    for (std::size_t i = 0; i < arms.VertexCount(); ++i) {
        const Quat turn = arm.GetTransform().LocalRotation();
        // Positions are turned and then moved by the arm's offset of 1 along x. Normals and
        // tangents are directions and are turned but not moved.
        EXPECT_NEAR(glm::distance(merged.positions[first + i], turn * arms.positions[i] + kRight),
                    0, 1e-5f);
        EXPECT_NEAR(glm::distance(merged.normals[first + i], turn * arms.normals[i]), 0, 1e-5f);
        EXPECT_NEAR(glm::distance(Vec3(merged.tangents[first + i]), turn * Vec3(arms.tangents[i])),
                    0, 1e-5f);
    }
}

TEST_F(FracturerTest, AMouseStrokeCutsTheObjectUnderIt) {
    for (bool scheduled : {false, true}) {
        SCOPED_TRACE(scheduled ? "through the scheduler" : "at once");
        // A scene for each round, so the halves and the input script of the first do not reach the
        // second.
        Scene local;
        local.SetLayerName(kFracturerLayer, "Fracturer");
        // The stroke is given in pixels, so the display's size has to be known for it to meet the
        // statue.
        local.Service<Display>().width = 800;
        local.Service<Display>().height = 600;
        SceneObject& cam = local.CreateObject("Main Camera");
        cam.SetTag("MainCamera");
        cam.AddBehaviour<Camera>();
        MouseSplit& split = cam.AddBehaviour<MouseSplit>();
        SplitScheduler& queue = cam.AddBehaviour<SplitScheduler>();
        if (scheduled) split.scheduler = &queue;
        SceneObject& statue = local.CreateObject("Statue");
        statue.GetTransform().SetPosition(Vec3(0, 0, 5));
        statue.SetSharedMesh(std::make_shared<const Mesh>(MakeSphere()));
        statue.AddBehaviour<MeshCollider>().convex = true;
        statue.AddBehaviour<MeshRenderer>();
        statue.AddBehaviour<Fracturer>();
        const Ref<SceneObject> source(&statue);
        InputScript script;
        // From (300, 300) to (500, 300) the stroke runs level across the middle of the 800 by 600
        // display, through the centre at x = 400, where the statue stands in front of the camera.
        script.Mouse(1, {300, 300}).MouseButton(1, 0, 2).Mouse(3, {500, 300});
        local.Service<Input>().ReplayText(script.Text(), "split");
        for (int f = 0; f < 3; ++f)
            local.RunFrame(kFrameStep);
        // After the scripted frames nothing may be left waiting, also in the round where the cut
        // went through the queue.
        EXPECT_EQ(queue.Pending(), 0u);
        local.RunFrame(kFrameStep);
        EXPECT_FALSE(source);
        int halves = 0;
        // Needs no filter by layer: the source is gone, so each Fracturer still in this scene is
        // one of the halves.
        for (Fracturer* f : local.FindAll<Fracturer>()) {
            ++halves;
            // A horizontal stroke: one half above the hit point, one below.
            EXPECT_NEAR(std::abs(f->Owner().SharedMesh()->Bounds().center.y), 0.2f, 0.1f);
        }
        EXPECT_EQ(halves, 2);
    }
}

}  // namespace
}  // namespace tf

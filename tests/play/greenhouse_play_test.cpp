// The greenhouse played in this process: the stove shrugs off two charges and goes at the
// third, the steel door dents where a charge goes off beside it, a pane pulled out crashes
// on the lawn and leaves only its shards, and the roof comes down once three of its posts
// are gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "messaging/messages.h"
#include "parts/demolish.h"
#include "parts/disassemble.h"
#include "parts/hit_points.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh.h"
#include "platform/render/particles.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "support/scene_fixture.h"
#include "weapons/bomb.h"

namespace tf {
namespace {

class GreenhousePlayTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ASSERT_EQ(LoadLevel(scene, "greenhouse"), 0);
        scene.RunFrame(kFrameStep);
    }
    // A charge from the weapon bar's own template, set off where it lies.
    void Charge(Vec3 at, float radius) {
        const SceneObject* c4 = scene.FindTemplate("C4");
        ASSERT_NE(c4, nullptr);
        SceneObject& copy = scene.Instantiate(*c4, at, Identity());
        Bomb* bomb = copy.GetBehaviourInChildren<Bomb>(true);
        ASSERT_NE(bomb, nullptr);
        bomb->radius = radius;
        bomb->slowMotion = 0;
        Send(copy, msg::OnBomb);
        RunFor(0.5);
    }
    static constexpr const char* kHouse = "/Greenhouse/";
};

TEST_F(GreenhousePlayTest, TheStoveTakesTwoChargesAndGoesAtTheThird) {
    Disassemble& stove = On<Disassemble>(std::string(kHouse) + "Stove");
    HitPoints& points = On<HitPoints>(std::string(kHouse) + "Stove");
    const Vec3 beside = stove.GetTransform().Position() + Vec3(0.35f, 0.3f, 0);
    Charge(beside, 0.5f);
    EXPECT_FLOAT_EQ(points.hitPoints, 12);
    EXPECT_EQ(stove.GetDisassembleState(), DisassembleState::Assembled);
    Charge(beside, 0.5f);
    EXPECT_FLOAT_EQ(points.hitPoints, 4);
    EXPECT_EQ(stove.GetDisassembleState(), DisassembleState::Assembled);
    Charge(beside, 0.5f);
    EXPECT_EQ(points.hitPoints, 0);
    EXPECT_TRUE(stove.GetDisassembled());
    EXPECT_TRUE(stove.isExploded);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

TEST_F(GreenhousePlayTest, TheDoorDentsWhereAChargeGoesOffBesideIt) {
    SceneObject* door = scene.Find(std::string(kHouse) + "Door");
    ASSERT_NE(door, nullptr);
    const std::shared_ptr<const Mesh> asBuilt = door->SharedMesh();
    Charge(door->GetTransform().Position() + Vec3(0.1f, 0.2f, -0.15f), 0.4f);
    ASSERT_NE(door->SharedMesh(), asBuilt);
    float moved = 0;
    for (std::size_t i = 0; i < asBuilt->positions.size(); ++i)
        moved =
            std::max(moved, glm::distance(asBuilt->positions[i], door->SharedMesh()->positions[i]));
    EXPECT_NEAR(moved, 0.06f, 1e-4);  // the steel gives this far at most
    EXPECT_LT(door->SharedMesh()->Bounds().Size().z, 0.2f);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

TEST_F(GreenhousePlayTest, APaneCrashesOnTheLawnAndTheRoofFallsWhenThePostsGo) {
    const std::string pane = std::string(kHouse) + "PaneFrontLeft";
    Disassemble& glass = On<Disassemble>(pane);
    const Ref<SceneObject> paneObject(&glass.Owner());
    glass.OnDisassemble();
    glass.OnDisassemble();
    glass.GetBehaviour<Rigidbody>()->SetVelocity(Vec3(0, 1, -2.5f));
    RunFor(1.0);
    EXPECT_EQ(Log::Count("PaneFrontLeft glass burst"), 1u);
    EXPECT_FALSE(paneObject) << "gone once its crash has played";
    EXPECT_NE(scene.Find("Shards"), nullptr);
    RunFor(2.5);
    EXPECT_EQ(scene.Find("Shards"), nullptr) << "the shards clear themselves away";

    Demolish& roof = On<Demolish>(std::string(kHouse) + "Roof");
    const float top = roof.GetTransform().Position().y;
    for (const char* post : {"PostBackLeft", "PostBackRight", "PostFrontRight"}) {
        EXPECT_EQ(roof.demolishState, DemolishState::Standing) << post;
        Disassemble& p = On<Disassemble>(std::string(kHouse) + post);
        p.OnDisassemble();
        p.OnDisassemble();
        // Carried off, as a player would: left standing, a post still holds up its corner.
        p.GetTransform().SetPosition(Vec3(4, 1, -3) + p.GetTransform().Position());
        RunFor(0.1);
    }
    EXPECT_EQ(roof.demolishState, DemolishState::Demolished);
    EXPECT_EQ(Log::Count("/Greenhouse/Roof collapse"), 1u);
    RunFor(2);
    EXPECT_LT(roof.GetTransform().Position().y, top - 0.2f);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

}  // namespace
}  // namespace tf

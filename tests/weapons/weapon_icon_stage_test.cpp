// The stage the weapon bar's icons are drawn on: a copy of the weapon that only shows,
// filling the main camera's view.
#include <gtest/gtest.h>

#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/scenes/scene_loader.h"
#include "support/scene_fixture.h"
#include "weapons/bomb.h"
#include "weapons/weapon_icon_stage.h"

namespace tf {
namespace {

using WeaponIconStageTest = SceneFixture;

TEST_F(WeaponIconStageTest, ShowsOnlyTheWeaponsLooksInTheMiddleOfTheView) {
    ASSERT_EQ(LoadSceneText(scene, R"({"objects": [
        {"name": "Main Camera", "tag": "MainCamera", "behaviours": [{"type": "Camera"}]},
        {"name": "Stage", "behaviours": [{"type": "WeaponIconStage", "weapon": "@Charge"}]}],
      "templates": [{"name": "Charge", "behaviours": [{"type": "Bomb"}, {"type": "BoxCollider"}],
        "children": [{"name": "Block", "mesh": "box", "position": [2, 0.5, 0],
                      "scale": [0.4, 0.2, 0.3], "behaviours": [{"type": "MeshRenderer"}]},
                     {"name": "Fire", "active": false, "mesh": "box",
                      "behaviours": [{"type": "MeshRenderer"}]}]}]})",
                            "stage"),
              0);
    scene.RunFrame(kFrameStep);
    const WeaponIconStage* stage = scene.FindFirst<WeaponIconStage>();
    ASSERT_NE(stage, nullptr);
    SceneObject* shown = stage->Shown();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->ActiveInHierarchy());
    EXPECT_FALSE(shown->GetBehaviour<Bomb>()->Enabled()) << "it does not go off";
    EXPECT_FALSE(shown->GetBehaviour<BoxCollider>()->Enabled());
    EXPECT_TRUE(shown->FindChild("Block")->GetBehaviour<MeshRenderer>()->Enabled());
    EXPECT_FALSE(shown->FindChild("Fire")->ActiveSelf()) << "its effects stay off";

    // Looking at the block from the front, a little above, near enough to fill the view.
    const Transform& eye = Camera::Main(scene)->GetTransform();
    const Vec3 block(2, 0.5f, 0);
    EXPECT_GT(glm::dot(eye.Forward(), Normalized(block - eye.Position())), 0.9999f);
    EXPECT_LT(eye.Position().z, block.z);
    EXPECT_GT(eye.Position().y, block.y);
    EXPECT_LT(glm::distance(eye.Position(), block), 2.0f);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

}  // namespace
}  // namespace tf

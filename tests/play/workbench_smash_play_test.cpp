// The weapon bar in a table-top level, played through the real input path: keys pick the
// charge and the dynamite, taps place them on the radio in the model's size, Undo takes the
// dynamite back, and Detonate blows the radio apart in slow motion.
#include <gtest/gtest.h>

#include "core/game_manager.h"
#include "parts/disassemble.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/render/camera.h"
#include "platform/ui/ui.h"
#include "screens/level_ui.h"
#include "support/scene_fixture.h"
#include "weapons/bomb.h"
#include "weapons/weapon.h"
#include "weapons/weapon_ui.h"

namespace tf {
namespace {

class WorkbenchSmashTest : public SceneFixture {
protected:
    // The middle of a named interface object, in the input's pixels (origin bottom left).
    Vec2 ButtonAt(std::string_view name) {
        for (UiRect* r : scene.FindAll<UiRect>()) {
            if (r->Owner().Name() != name || !r->Owner().ActiveInHierarchy()) continue;
            const Vec2 c = r->ScreenRect().Center();
            return Vec2(c.x, static_cast<float>(scene.Service<Display>().height) - c.y);
        }
        ADD_FAILURE() << "no " << name << " on the screen";
        return Vec2(0);
    }
    Vec2 OnScreen(std::string_view path) {
        const Vec3 at =
            Camera::Main(scene)->WorldToScreenPoint(scene.Find(path)->GetTransform().Position());
        EXPECT_GT(at.z, 0) << path;
        return Vec2(at);
    }
    void Play(InputScript& script, double seconds) {
        scene.Service<Input>().ReplayRecords(script.Records());
        RunFor(seconds);
    }
};

TEST_F(WorkbenchSmashTest, PlacedInTheModelsSizeUndoneAndSetOffInSlowMotion) {
    ASSERT_EQ(LoadLevel(scene, "workbench"), 0);
    WaitForWeaponBar();
    const LevelUI* hud = scene.FindFirst<LevelUI>();
    ASSERT_NE(hud, nullptr);
    const int parts = GameManager::GetInstance().GetParts();

    // Key 3 picks the charge; a tap on the radio's front places it.
    const Vec2 front = OnScreen("/Radio");
    InputScript charge;
    charge.Key(1, "3").Touch(4, 0, front, TouchPhase::Began).Touch(6, 0, front, TouchPhase::Ended);
    Play(charge, 0.2);
    ASSERT_EQ(hud->ActiveBombs().size(), 1u);
    const SceneObject* placed = hud->ActiveBombs()[0].Get();
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(WeaponTag(*placed), "WEAPON_C4");
    // The camera's capsule reaches 0.6 m down, to the table: a person of 0.6 m.
    EXPECT_NEAR(placed->GetTransform().LossyScale().x, 0.6f / 1.7f, 1e-3f);
    EXPECT_NE(placed->GetBehaviourInParent<Disassemble>(), nullptr) << "it sits on a part";
    EXPECT_EQ(scene.FindFirst<WeaponUI>()->ButtonIndex(), 0) << "the hand again";

    // Key 4, the dynamite, beside it; then Undo takes the dynamite back.
    const Vec2 beside = front + Vec2(40, 10);
    InputScript dynamite;
    dynamite.Key(1, "4")
        .Touch(4, 0, beside, TouchPhase::Began)
        .Touch(6, 0, beside, TouchPhase::Ended);
    Play(dynamite, 0.2);
    ASSERT_EQ(hud->ActiveBombs().size(), 2u);
    const Vec2 undo = ButtonAt("Undo");
    InputScript back;
    back.Touch(1, 0, undo, TouchPhase::Began).Touch(3, 0, undo, TouchPhase::Ended);
    Play(back, 0.2);
    ASSERT_EQ(hud->ActiveBombs().size(), 1u);
    EXPECT_EQ(WeaponTag(*hud->ActiveBombs()[0].Get()), "WEAPON_C4");
    EXPECT_EQ(GameManager::GetInstance().GetParts(), parts) << "nothing came off yet";

    // Detonate: slow motion, and parts fly off the radio one a frame.
    const Vec2 detonate = ButtonAt("Detonate");
    InputScript boom;
    boom.Touch(1, 0, detonate, TouchPhase::Began).Touch(3, 0, detonate, TouchPhase::Ended);
    scene.Service<Input>().ReplayRecords(boom.Records());
    for (int i = 0; i < 6; ++i)
        scene.RunFrame(kFrameStep);
    EXPECT_LT(scene.GetTime().timeScale, 1.0f) << "slow motion";
    for (int i = 0; i < 120; ++i)
        scene.RunFrame(kFrameStep);
    EXPECT_LT(GameManager::GetInstance().GetParts(), parts);
    EXPECT_GT(GameManager::GetInstance().GetScore(), 0);
    EXPECT_TRUE(hud->ActiveBombs().empty());
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

}  // namespace
}  // namespace tf

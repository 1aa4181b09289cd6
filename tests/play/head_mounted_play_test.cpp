// A level taken apart in head-mounted mode, through the real input path: the head turns
// (the orientation sensor's attitude, as a phone in a viewer reports it) to look at a part,
// a short pull of the controller's trigger selects it, and holding the trigger while
// looking up pulls it out. The lift cabin carries the player up and down all the while.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "camera/mouse_orbit.h"
#include "core/game_manager.h"
#include "headmounted/vr_controller_tracker.h"
#include "headmounted/vr_mouse_orbit.h"
#include "parts/disassemble.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

// The attitude a phone reports when the camera should have rotation `r`.
Quat AttitudeFor(Quat r) {
    const Quat g = glm::inverse(AngleAxis(-90, kUp) * AngleAxis(90, kRight)) * r;
    return Quat(-g.w, g.x, g.y, -g.z);
}

class HeadMountedPlayTest : public SceneFixture {};

TEST_F(HeadMountedPlayTest, TheLiftIsEmptiedByLookingAndPullingTheTrigger) {
    ASSERT_EQ(LoadLevel(scene, "glass_lift"), 0);
    VRControllerTracker::Clear();
    GameManager::GetInstance().SetViewingMode3D(MouseOrbit::kHeadMounted);
    RunFor(0.5);
    MouseOrbit* orbit = scene.FindFirst<MouseOrbit>();
    ASSERT_NE(orbit, nullptr);
    // The HUD's 3D button.
    ASSERT_GT(Send(scene.Find("/HUD"), std::string_view("On3D")), 0);
    RunFor(0.1);
    VRMouseOrbit* vr = orbit->Owner().GetBehaviour<VRMouseOrbit>();
    ASSERT_NE(vr, nullptr);
    ASSERT_TRUE(vr->Enabled());
    Transform& eye = orbit->GetTransform();

    // The player's head: where it looks and whether the trigger is held, each frame.
    Vec3 lookAt{0};
    bool trigger = false;
    scene.Service<Input>().SetFeeder([&](InputRecord& r) {
        const Vec3 d = lookAt - eye.Position();
        r.attitude = AttitudeFor(LookRotation(d, kUp));
        r.gravity = Vec3(0, -1, 0);
        r.controllerButtons = trigger ? 1u : 0u;  // joystick button 0: the main trigger
        return true;
    });
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i)
            scene.RunFrame(kFrameStep);
    };

    GameManager& game = GameManager::GetInstance();
    const int parts = game.GetParts();
    ASSERT_GT(parts, 4);
    int attempts = 0;
    while (game.GetParts() > 0 && attempts < 4 * parts) {
        ++attempts;
        Disassemble* next = nullptr;
        for (Disassemble* d : scene.FindAll<Disassemble>()) {
            if (!d->isOptional && d->disassembleState == DisassembleState::Assembled &&
                d->CanDisassemble()) {
                next = d;
                break;
            }
        }
        ASSERT_NE(next, nullptr) << "nothing can come off with " << game.GetParts() << " left";
        const Collider* col = next->GetBehaviour<Collider>();
        ASSERT_NE(col, nullptr);
        auto centre = [&] { return col->Bounds().center; };
        lookAt = centre();
        frames(10);
        trigger = true;  // a short pull: selects what the player looks at
        frames(5);
        trigger = false;
        frames(10);
        trigger = true;  // held: pulls it out while the head turns up and back
        frames(3);
        const Vec3 from = centre();
        const Vec3 away = Normalized(eye.Position() - from) * 0.6f + Vec3(0, 0.5f, 0);
        for (int i = 1; i <= 40; ++i) {
            lookAt = from + away * (static_cast<float>(i) / 40);
            frames(1);
        }
        trigger = false;
        frames(40);
    }
    EXPECT_EQ(game.GetParts(), 0) << "after " << attempts << " tries";
    EXPECT_GT(game.GetScore(), 0);
    EXPECT_TRUE(vr->Enabled()) << "still in head-mounted mode";
    bool selected = false;
    for (const LogLine& line : Log::Lines())
        selected |= line.text.rfind("hit valid ", 0) == 0;
    EXPECT_TRUE(selected);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
    scene.Service<Input>().SetFeeder({});
}

}  // namespace
}  // namespace tf

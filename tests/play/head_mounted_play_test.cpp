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

class HeadMountedPlayTest : public SceneFixture {
protected:
    // Loads the level and enters head-mounted mode with the HUD's 3D button; the head and
    // the controller are then this test's, frame by frame.
    VRMouseOrbit* Enter() {
        EXPECT_EQ(LoadLevel(scene, "glass_lift"), 0);
        VRControllerTracker::Clear();
        GameManager::GetInstance().SetViewingMode3D(MouseOrbit::kHeadMounted);
        RunFor(0.5);
        MouseOrbit* orbit = scene.FindFirst<MouseOrbit>();
        EXPECT_NE(orbit, nullptr);
        if (!orbit) return nullptr;
        EXPECT_GT(Send(scene.Find("/HUD"), std::string_view("On3D")), 0);
        RunFor(0.1);
        eye = &orbit->GetTransform();
        scene.Service<Input>().SetFeeder([this](InputRecord& r) {
            r.attitude = AttitudeFor(LookRotation(lookAt - eye->Position(), kUp));
            r.gravity = Vec3(0, -1, 0);
            r.controllerButtons = buttons;
            return true;
        });
        return orbit->Owner().GetBehaviour<VRMouseOrbit>();
    }
    void TearDown() override {
        scene.Service<Input>().SetFeeder({});
        SceneFixture::TearDown();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            scene.RunFrame(kFrameStep);
    }
    // Presses and lets go of pad button `button` (joystick button numbers).
    void Click(int button, int held = 5) {
        buttons = 1u << button;
        Frames(held);
        buttons = 0;
        Frames(10);
    }

    Transform* eye = nullptr;
    Vec3 lookAt{0};             // where the player looks
    std::uint32_t buttons = 0;  // the controller's buttons held
};

TEST_F(HeadMountedPlayTest, TheLiftIsEmptiedByLookingAndPullingTheTrigger) {
    VRMouseOrbit* vr = Enter();
    ASSERT_NE(vr, nullptr);
    ASSERT_TRUE(vr->Enabled());
    bool trigger = false;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            buttons = trigger ? 1u : 0u;  // joystick button 0: the main trigger
            scene.RunFrame(kFrameStep);
        }
    };
    Transform& eyeT = *eye;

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
        const Vec3 away = Normalized(eyeT.Position() - from) * 0.6f + Vec3(0, 0.5f, 0);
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
}

// A charge chosen with the d-pad, placed where the player looks with a short trigger pull
// and set off with the top trigger: the blast throws parts out of the cabin.
TEST_F(HeadMountedPlayTest, AChargePlacedByGazeIsSetOffWithTheTopTrigger) {
    VRMouseOrbit* vr = Enter();
    ASSERT_NE(vr, nullptr);
    GameManager& game = GameManager::GetInstance();
    const int parts = game.GetParts();
    lookAt = scene.Find("/Lift/Cabin/Bench")->GetTransform().Position();
    Frames(5);
    Click(11);  // d-pad up: the eye
    Click(11);  // and the charge
    ASSERT_TRUE(vr->weaponClone);
    EXPECT_EQ(vr->weaponClone->Tag(), "WEAPON_C4");
    Click(0);  // placed on the bench
    SceneObject* charge = nullptr;
    for (Behaviour* b : scene.Find("/Lift/Cabin/Bench")->GetBehavioursInChildren<Behaviour>())
        if (b->Owner().Tag() == "WEAPON_C4") charge = &b->Owner();
    ASSERT_NE(charge, nullptr) << "the charge sits on the bench";
    EXPECT_NEAR(charge->GetTransform().LossyScale().x, vr->WeaponScale(), 1e-3f);
    EXPECT_NEAR(vr->WeaponScale(), 1.4f / 1.7f, 1e-4f);
    Click(10);  // the top trigger
    RunFor(5);
    EXPECT_LT(game.GetParts(), parts);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

}  // namespace
}  // namespace tf

// A whole play of the kitchen counter: the toaster's lever is pushed down by a finger, the
// elements glow and the toast pops when its time is up; a tap on the rice cooker's switch
// cooks the rice; then the self-player takes everything apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "camera/autoplay.h"
#include "core/game_manager.h"
#include "devices/kitchen.h"
#include "messaging/button_switch.h"
#include "messaging/linked_sound.h"
#include "parts/disassemble.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

// Turns points in the level into screen positions and feeds them to the game as scripted touches,
// so the toaster and rice cooker are worked through the input system and not by calling their
// methods. One loaded scene carries the whole test, and each stage starts from what the last one
// left. The order matters: the appliances must run while still assembled, and the self-player
// comes last because it takes them apart.
class KitchenPlayTest : public SceneFixture {
protected:
    Vec2 ScreenOf(Vec3 world) {
        Vec3 at = Camera::Main(scene)->WorldToScreenPoint(world);
        // A point behind the camera still projects to some pixel, so a depth above zero is
        // required before that pixel is used for a touch.
        EXPECT_GT(at.z, 0);
        return Vec2(at);
    }
    void Replay(const InputScript& script, double seconds) {
        scene.Service<Input>().ReplayRecords(script.Records());
        RunFor(seconds);
    }
};

TEST_F(KitchenPlayTest, ToastPopsRiceCooksThenTakenApart) {
    ASSERT_EQ(LoadLevel(scene, "kitchen_counter"), 0);
    WaitForWeaponBar();
    const std::string t = "/Kitchen/Toaster/";
    Toaster& logic = On<Toaster>(t + "LogicL");
    Disassemble& lever = On<Disassemble>(t + "LeverL");
    ToasterElement& element = On<ToasterElement>(t + "ElementL");
    ToasterBread& bread = On<ToasterBread>(t + "BreadL");
    Light& glow = On<Light>(t + "ElementL/Glow");
    // Taken before any touch, as the reference for both the pushed-down and the popped-up check.
    const Vec3 rest = lever.GetTransform().LocalPosition();

    // Tap the lever, then push it down with the finger, at a person's speed.
    const Vec3 top = lever.GetTransform().Position() + Vec3(0.012f, 0, -0.01f);
    const Vec2 from = ScreenOf(top);
    const Vec2 to = ScreenOf(top - Vec3(0, 0.1f, 0));
    InputScript push;
    push.Touch(1, 0, from, TouchPhase::Began).Touch(3, 0, from, TouchPhase::Ended);
    push.Touch(10, 0, from, TouchPhase::Began);
    // Thirty equal steps, one a frame: at i = 15, frame 25, the finger is halfway. The float
    // divisor matters, since integer division would give 0 until the last step.
    for (int i = 1; i <= 30; ++i)
        push.Touch(10 + i, 0, from + (to - from) * (i / 30.0f), TouchPhase::Moved);
    push.Touch(45, 0, to, TouchPhase::Ended);
    Replay(push, 1);
    ASSERT_TRUE(logic.isOn) << "the lever went down and switched the slot on";
    EXPECT_TRUE(element.isOn);
    EXPECT_TRUE(bread.isOn);
    EXPECT_LT(lever.GetTransform().LocalPosition().y, rest.y - 0.06f);

    // At most 3 s of toasting have passed here, counting the second of the replay, so the 6 s are
    // not yet up.
    RunFor(2);
    EXPECT_GT(glow.intensity, 0.5f) << "the element glows";
    EXPECT_GT(bread.burnLevel, 0.3f) << "the bread browns";
    EXPECT_TRUE(logic.isOn) << "still toasting: the knob is at its shortest, 6 s";

    // This makes 7 s since the replay began. The lever went down within the first of them, so at
    // least 6 s of toasting are over.
    RunFor(4);
    EXPECT_FALSE(logic.isOn) << "popped";
    EXPECT_FALSE(element.isOn);
    EXPECT_NE(Log::Lines().end(),
              std::find_if(Log::Lines().begin(), Log::Lines().end(),
                           [](const LogLine& l) { return l.text == "toast popped: LogicL"; }));
    RunFor(2);
    EXPECT_NEAR(lever.GetTransform().LocalPosition().y, rest.y, 1e-4f) << "the lever is up";
    EXPECT_EQ(glow.intensity, 0) << "the element faded out";

    // A tap on the rice cooker's switch cooks the rice.
    ButtonSwitch& cook = On<ButtonSwitch>("/Kitchen/RiceCooker/CookSwitch");
    const Vec2 sw = ScreenOf(cook.GetTransform().Position() + Vec3(0, 0, -0.01f));
    InputScript tap;
    tap.Touch(1, 0, sw, TouchPhase::Began).Touch(3, 0, sw, TouchPhase::Ended);
    Replay(tap, 0.5);
    ASSERT_TRUE(cook.isOn);
    EXPECT_TRUE(On<ParticleLinked>("/Kitchen/RiceCooker/Body/Steam").on);
    RunFor(10);
    EXPECT_FALSE(cook.isOn) << "the cooker switched itself off";
    EXPECT_TRUE(scene.Find("/Kitchen/RiceCooker/Pot/CookedRice")->ActiveSelf());
    EXPECT_EQ(scene.Find("/Kitchen/RiceCooker/Pot/RawRice"), nullptr);

    // The self-player starts only after the scripted touches are stopped.
    scene.Service<Input>().StopReplay();
    {
        Autoplay player(scene);
        // The frame cap ends the loop if the player gets stuck. Finishing is not enough either:
        // the check below also needs it to have completed, and prints its summary if not.
        for (int i = 0; i < 60 * 180 && !player.Finished(); ++i)
            scene.RunFrame(kFrameStep);
        EXPECT_TRUE(player.Completed()) << player.Summary();
    }
    EXPECT_EQ(GameManager::GetInstance().GetParts(), 0);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

}  // namespace
}  // namespace tf

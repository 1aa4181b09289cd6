// A whole play of the food mixer: a tap on the power switch starts the motor and its
// effects, the kitchen timer switches it off again, and the self-player takes it apart.
#include <gtest/gtest.h>

#include <string>

#include "camera/autoplay.h"
#include "core/game_manager.h"
#include "messaging/button_switch.h"
#include "messaging/led.h"
#include "messaging/motor.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/preferences.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

using MixerPlayTest = SceneFixture;

TEST_F(MixerPlayTest, TapRunTimerOffAndTakeApart) {
    ASSERT_EQ(LoadLevel(scene, "mixer"), 0);
    WaitForWeaponBar();
    Motor& motor = On<Motor>("/Mixer/Beater");
    ButtonSwitch& power = On<ButtonSwitch>("/Mixer/PowerButton");
    LED& lamp = On<LED>("/Mixer/LampLens");
    Light& glow = On<Light>("/Mixer/LampLens/Glow");
    AudioSource& rattle = On<AudioSource>("/Mixer/Rattle");
    ParticleSystem& dust = On<ParticleSystem>("/Mixer/Bowl/Dust");
    ASSERT_NE(motor.MotorAudioSource(), nullptr);
    EXPECT_FALSE(glow.Enabled());

    // A tap on the power switch, through the real input path.
    Camera* camera = Camera::Main(scene);
    ASSERT_NE(camera, nullptr);
    Vec3 at =
        camera->WorldToScreenPoint(scene.Find("/Mixer/PowerButton")->GetTransform().Position());
    ASSERT_GT(at.z, 0);
    InputScript tap;
    tap.Touch(1, 0, Vec2(at), TouchPhase::Began).Touch(3, 0, Vec2(at), TouchPhase::Ended);
    scene.Service<Input>().ReplayRecords(tap.Records());
    RunFor(0.1);
    ASSERT_TRUE(power.isOn) << "the tap reached the switch";
    EXPECT_TRUE(motor.on);
    EXPECT_TRUE(lamp.on);
    EXPECT_TRUE(glow.Enabled());

    Quat before = motor.Owner().GetTransform().LocalRotation();
    RunFor(1);
    EXPECT_FLOAT_EQ(motor.velocity, motor.speed) << "up to speed";
    EXPECT_GT(Angle(before, motor.Owner().GetTransform().LocalRotation()), 1.0f) << "it spins";
    EXPECT_TRUE(motor.MotorAudioSource()->IsPlaying()) << "the hum follows the start clip";
    EXPECT_TRUE(rattle.IsPlaying());
    EXPECT_TRUE(dust.IsPlaying());
    const Material& display = *On<MeshRenderer>("/Mixer/Display").SharedMaterial(0);
    EXPECT_EQ(display.MainTextureOffset(), Vec2(0.5f, 0));

    // The kitchen timer runs out 3 s after the switch and cuts the mixer off; the switch
    // itself stays on.
    RunFor(2.2);
    EXPECT_TRUE(power.isOn);
    EXPECT_FALSE(On<ButtonSwitchLinked>("/Mixer/TimerRelay").isOn);
    EXPECT_FALSE(motor.on);
    EXPECT_FALSE(lamp.on);
    EXPECT_FALSE(glow.Enabled());
    RunFor(2.5);
    EXPECT_EQ(motor.velocity, 0) << "coasted to a stop";
    EXPECT_FALSE(motor.MotorAudioSource()->IsPlaying());
    EXPECT_FALSE(rattle.IsPlaying());
    EXPECT_EQ(display.MainTextureOffset(), Vec2(0));

    // The self-player takes the model apart.
    scene.Service<Input>().StopReplay();
    {
        Autoplay player(scene);
        for (int i = 0; i < 60 * 120 && !player.Finished(); ++i)
            scene.RunFrame(kFrameStep);
        EXPECT_TRUE(player.Completed()) << player.Summary();
    }
    EXPECT_EQ(GameManager::GetInstance().GetParts(), 0);
    EXPECT_TRUE(lamp.on) << "a loose lamp lights up for good";
    EXPECT_TRUE(glow.Enabled());
    EXPECT_FALSE(lamp.canOn);
    EXPECT_FALSE(motor.canOn);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

}  // namespace
}  // namespace tf

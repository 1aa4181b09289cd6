// A whole play of the espresso machine: a tap on the espresso button runs the pump with its
// blinking light, coffee pours from the portafilter into the cup, the other buttons are
// locked until the run ends; then the self-player takes the machine apart.
#include <gtest/gtest.h>

#include "camera/autoplay.h"
#include "core/game_manager.h"
#include "devices/espresso.h"
#include "parts/disassemble.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/render/camera.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "platform/scenes/scene_loader.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

using EspressoPlayTest = SceneFixture;

TEST_F(EspressoPlayTest, AnEspressoIsPouredThenTheMachineTakenApart) {
    ASSERT_EQ(LoadLevel(scene, "espresso_machine"), 0);
    WaitForWeaponBar();
    EspressoShot& shot = On<EspressoShot>("/Espresso/EspressoButton");
    WaterShot& water = On<WaterShot>("/Espresso/WaterButton");
    CoffeeCup& cup = On<CoffeeCup>("/Espresso/Cup");
    ParticleSystem& pour = On<ParticleSystem>("/Espresso/PortaFilter/Coffee");

    Vec3 at = Camera::Main(scene)->WorldToScreenPoint(shot.GetTransform().Position());
    ASSERT_GT(at.z, 0);
    InputScript tap;
    tap.Touch(1, 0, Vec2(at), TouchPhase::Began).Touch(3, 0, Vec2(at), TouchPhase::Ended);
    scene.Service<Input>().ReplayRecords(tap.Records());
    RunFor(0.5);
    ASSERT_TRUE(shot.isOn) << "the tap reached the button";
    EXPECT_TRUE(pour.IsPlaying()) << "coffee pours from the portafilter";
    EXPECT_FALSE(water.canOn) << "the other buttons are locked";
    EXPECT_TRUE(shot.PumpAudioSource()->IsPlaying());

    RunFor(5);
    EXPECT_GT(cup.volume, 0.1f) << "the cup fills";
    EXPECT_TRUE(On<MeshRenderer>("/Espresso/Cup/Coffee").Enabled());
    RunFor(15);
    EXPECT_FALSE(shot.isOn) << "the run ended";
    EXPECT_FALSE(pour.IsPlaying());
    EXPECT_TRUE(water.canOn) << "unlocked again";
    EXPECT_GT(cup.volume, 0.4f);
    EXPECT_LE(cup.volume, CoffeeCup::kMaxVolume + CoffeeCup::kSingleStep);

    scene.Service<Input>().StopReplay();
    {
        Autoplay player(scene);
        for (int i = 0; i < 60 * 180 && !player.Finished(); ++i)
            scene.RunFrame(kFrameStep);
        EXPECT_TRUE(player.Completed()) << player.Summary();
    }
    EXPECT_EQ(GameManager::GetInstance().GetParts(), 0);
    EXPECT_FALSE(shot.canOn) << "the machine came apart: off for good";
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

}  // namespace
}  // namespace tf

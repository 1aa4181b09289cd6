// A whole play of the garden pond: the boat and the duck float and bob; a tap on the
// shower's button runs the water, which fills the rain barrel below; the hose's two clamps
// are slid off by a finger and the hose, free at last, is pulled up and falls; the camera
// dipped into the pond sees it murky; then the self-player takes the rest apart and the
// barrel, tipped over, spills.
#include <gtest/gtest.h>

#include <algorithm>

#include "camera/autoplay.h"
#include "core/game_manager.h"
#include "devices/buoyancy.h"
#include "devices/shower.h"
#include "devices/water.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/render/camera.h"
#include "platform/render/particles.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderer.h"
#include "platform/scenes/scene_loader.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

class GardenPondPlayTest : public SceneFixture {
protected:
    Vec2 ScreenOf(Vec3 world) {
        Vec3 at = Camera::Main(scene)->WorldToScreenPoint(world);
        EXPECT_GT(at.z, 0);
        return Vec2(at);
    }
    void Replay(const InputScript& script, double seconds) {
        scene.Service<Input>().ReplayRecords(script.Records());
        RunFor(seconds);
    }
    // A tap on the piece, then a drag by `move` (world metres) at a person's speed.
    InputScript TapAndDrag(Vec3 at, Vec3 move) {
        const Vec2 from = ScreenOf(at), to = ScreenOf(at + move);
        InputScript s;
        s.Touch(1, 0, from, TouchPhase::Began).Touch(3, 0, from, TouchPhase::Ended);
        s.Touch(10, 0, from, TouchPhase::Began);
        for (int i = 1; i <= 40; ++i)
            s.Touch(10 + i, 0, from + (to - from) * (i / 40.0f), TouchPhase::Moved);
        s.Touch(55, 0, to, TouchPhase::Ended);
        return s;
    }
    static constexpr float kLevel = 0.36f;  // the pond's surface
};

TEST_F(GardenPondPlayTest, ShowerFillsTheBarrelBoatsFloatHoseComesFreeThenTakenApart) {
    ASSERT_EQ(LoadLevel(scene, "garden_pond"), 0);
    scene.RunFrame(kFrameStep);
    SceneObject& boat = *scene.Find("/Pond/Boat");
    SceneObject& duck = *scene.Find("/Pond/Duck");
    ShowerButton& shower = On<ShowerButton>("/Garden/ShowerButton");
    Liquid& barrel = On<Liquid>("/Garden/Barrel");
    Hose& hose = On<Hose>("/Garden/Hose");

    // Afloat: dropped onto the water, they settle at the surface and bob there.
    float low = 10, high = -10;
    for (int i = 0; i < 180; ++i) {
        scene.RunFrame(kFrameStep);
        if (i < 60) continue;
        low = std::min(low, boat.GetTransform().Position().y);
        high = std::max(high, boat.GetTransform().Position().y);
    }
    EXPECT_GT(low, kLevel - 0.04f) << "the boat does not sink";
    EXPECT_LT(high, kLevel + 0.04f) << "nor fly off";
    EXPECT_GT(high - low, 0.001f) << "it bobs";
    EXPECT_NEAR(duck.GetTransform().Position().y, kLevel, 0.05f);
    EXPECT_FALSE(On<Buoyancy>("/Pond/Boat").forces.empty());

    // The shower's button: water from the head, the pump, the barrel filling below.
    InputScript tap;
    const Vec2 button = ScreenOf(shower.GetTransform().Position() + Vec3(0, 0, -0.01f));
    tap.Touch(1, 0, button, TouchPhase::Began).Touch(3, 0, button, TouchPhase::Ended);
    Replay(tap, 0.5);
    ASSERT_TRUE(shower.isOn) << "the tap reached the button";
    EXPECT_EQ(shower.ShowerTarget(), &On<Disassemble>("/Garden/Head"));
    EXPECT_TRUE(On<ParticleSystem>("/Garden/Head/Jet").IsPlaying());
    EXPECT_FALSE(On<ParticleSystem>("/Garden/Neck/Jet").IsPlaying());
    EXPECT_TRUE(shower.Pump()->IsPlaying());
    EXPECT_TRUE(barrel.isOn);
    RunFor(6);
    EXPECT_GT(barrel.volume, barrel.maxVolume) << "filled to the brim";
    EXPECT_LT(barrel.volume, barrel.maxVolume + 0.0021f);
    EXPECT_TRUE(On<MeshRenderer>("/Garden/Barrel/Water").Enabled());

    // The hose's clamps slide off along it; the first open still holds it.
    Disassemble& hosePart = On<Disassemble>("/Garden/Hose");
    Disassemble& clampA = On<Disassemble>("/Garden/ClampA");
    Disassemble& clampB = On<Disassemble>("/Garden/ClampB");
    const Vec3 rim(0, 0.033f, 0);  // the clamp's top, above the hose it rings
    Replay(TapAndDrag(clampA.GetTransform().Position() + rim, Vec3(0, 0, 0.9f)), 1.5);
    EXPECT_TRUE(clampA.GetDisassembled()) << "slid off";
    EXPECT_EQ(hose.count, 1);
    EXPECT_FALSE(hosePart.canDisassemble);
    Replay(TapAndDrag(clampB.GetTransform().Position() + rim, Vec3(0, 0, -0.9f)), 1.5);
    EXPECT_TRUE(clampB.GetDisassembled());
    EXPECT_EQ(hose.count, 0);
    EXPECT_TRUE(hosePart.canDisassemble);
    Replay(TapAndDrag(hosePart.GetTransform().Position(), Vec3(0, 0.35f, 0)), 1.5);
    EXPECT_TRUE(hosePart.GetDisassembled()) << "pulled off";
    RunFor(2);
    EXPECT_LT(hosePart.GetTransform().Position().y, 0.2f) << "fell free to the lawn";

    // The camera under the surface sees the pond murky; back up, the day is clear.
    Transform& eye = Camera::Main(scene)->GetTransform();
    const Vec3 was = eye.Position();
    eye.SetPosition(Vec3(0, kLevel - 0.1f, 0));
    scene.RunFrame(kFrameStep);
    EXPECT_TRUE(scene.Service<RenderSettings>().fog);
    EXPECT_FALSE(On<MeshRenderer>("/Pond/Water").Enabled()) << "the surface from above hides";
    eye.SetPosition(was);
    scene.RunFrame(kFrameStep);
    EXPECT_FALSE(scene.Service<RenderSettings>().fog);
    EXPECT_TRUE(On<MeshRenderer>("/Pond/Water").Enabled());

    scene.Service<Input>().StopReplay();
    {
        Autoplay player(scene);
        for (int i = 0; i < 60 * 180 && !player.Finished(); ++i)
            scene.RunFrame(kFrameStep);
        EXPECT_TRUE(player.Completed()) << player.Summary();
    }
    EXPECT_EQ(GameManager::GetInstance().GetParts(), 0);
    EXPECT_NE(scene.Find("/BarrelSpill"), nullptr) << "the barrel tipped over spilled";
    EXPECT_FALSE(shower.canOn) << "the supply pipe is off: shut for good";
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

}  // namespace
}  // namespace tf

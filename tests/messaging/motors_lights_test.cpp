// Motors (spin, sounds, the shaft that follows them) and the three lights.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "camera/touch_anim.h"
#include "core/game_manager.h"
#include "messaging/led.h"
#include "messaging/messages.h"
#include "messaging/motor.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/render/light.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/storage/preferences.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

// Fifty frames make one second. The frame counts and expected angles below are worked out from
// this step.
constexpr float kStep = 0.02f;

// Builds a clip whose sample count sets its length: 0.5 s at 8000 samples a second is 4000
// samples. The samples share one constant value, as the tests look at timing and not at content.
std::shared_ptr<const AudioClip> Clip(std::string name, float seconds) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = std::move(name);
    clip->sampleRate = 8000;
    clip->samples.assign(static_cast<std::size_t>(seconds * 8000), 1000);
    return clip;
}

// Writes down the motor angles it hears.
class AngleLog : public Behaviour {
public:
    // The size tells how many messages came, the last element what the motor sent most recently.
    std::vector<float> angles;
    void OnLinkedMotor(float a) { angles.push_back(a); }
    static void Reflect(TypeBuilder& t) { t.Handler<&AngleLog::OnLinkedMotor>(msg::OnLinkedMotor); }
};

class MotorsLightsTest : public SceneFixture {
protected:
    void Frame() { scene.RunFrame(kStep); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // Runs whole frames until the time has passed, so 0.2 s takes 10 frames and 0.45 s takes 23.
    // The small margin keeps rounding in the summed time from costing one frame more.
    void RunFor(double seconds) {
        double until = scene.GetTime().time + seconds;
        while (scene.GetTime().time < until - 1e-6)
            Frame();
    }
    // Runs no frame, so a test can still set clips, listeners or speed before the motor's first
    // one. The position is away from the origin so that the sound test can recognise it, and the
    // axis is y so that Yaw can read the turn.
    Motor& AddMotor(std::string name = "Motor") {
        SceneObject& o = scene.CreateObject(std::move(name));
        o.GetTransform().SetPosition(Vec3(1, 2, 3));
        Motor& m = o.AddBehaviour<Motor>();
        m.linkedRotationDirection = Vec3(0, 1, 0);
        return m;
    }
    // Read back from the transform, so full turns are lost: 1030 degrees reads as 310.
    float Yaw(const Motor& m) { return m.Owner().GetTransform().LocalEulerAngles().y; }
};

// ---- Motor: spin ----------------------------------------------------------------------

TEST_F(MotorsLightsTest, MotorRampsUpAndCoastsDownOnAFixedStep) {
    Motor& motor = AddMotor();  // speed 200, ramping 10, damping 0.1
    AngleLog& log = scene.CreateObject("Shaft").AddBehaviour<AngleLog>();
    // The empty reference comes first to show that it does not keep the angle from the listener
    // after it.
    motor.motorListeners = {Ref<SceneObject>(), Ref<SceneObject>(&log.Owner())};
    Frame();

    Send(motor.Owner(), msg::OnLinkedTouch, true);
    EXPECT_TRUE(motor.on);
    // The rate grows by 200 * 10 * 0.02 = 40 a frame and reaches 200 after five. The turn is (0 +
    // 40 + 80 + 120 + 160) * 0.02 = 8 degrees.
    Frames(5);
    // Each frame turns by the rate it starts with: 0, 40, 80, 120, 160 degrees a second.
    EXPECT_FLOAT_EQ(motor.velocity, 200);
    EXPECT_NEAR(Yaw(motor), 8, 1e-3f);
    // At full speed a frame turns 200 * 0.02 = 4 degrees, so five more add 20 to the 8.
    Frames(5);
    EXPECT_NEAR(Yaw(motor), 28, 1e-3f);
    EXPECT_NEAR(log.angles.back(), Yaw(motor), 1e-4f) << "the angle goes out every frame";

    Send(motor.Owner(), msg::OnLinkedTouch, true);  // every message toggles
    EXPECT_FALSE(motor.on);
    Frames(250);  // 5 s: the rate falls by 20 a second
    EXPECT_NEAR(motor.velocity, 100, 0.05f);
    // The rate drops by 0.4 a frame, so 500 frames bring 200 down to 0; the one extra frame leaves
    // room for rounding.
    Frames(251);
    EXPECT_EQ(motor.velocity, 0) << "coasts for 10 s";
    // 200 down to 0 in 500 steps turns 1002 degrees more: 1030 = 310 + 2 turns.
    EXPECT_NEAR(Yaw(motor), 310, 0.1f);
    float rest = Yaw(motor);
    std::size_t heard = log.angles.size();
    Frames(3);
    EXPECT_EQ(Yaw(motor), rest);
    EXPECT_EQ(log.angles.size(), heard + 3) << "the angle goes out at rest too";
}

TEST_F(MotorsLightsTest, MotorStopsForGoodWhenItsPartComesOffUnlessBlownOff) {
    Motor& motor = AddMotor();
    Disassemble& part = motor.Owner().AddBehaviour<Disassemble>();
    motor.on = true;
    // Set by hand to start at full speed without the ramp.
    motor.velocity = motor.speed;
    Frame();

    Send(motor.Owner(), msg::OnLinkedDisassemble, DisassembleState::InProgress);
    EXPECT_FALSE(motor.on);
    EXPECT_FALSE(motor.canOn);
    // The same message that would otherwise toggle the motor on has no effect once canOn is false.
    Send(motor.Owner(), msg::OnLinkedTouch, true);
    EXPECT_FALSE(motor.on) << "blocked";

    // Written straight into the part, with no message sent. The motor still has nearly all of its
    // speed here, so it stands still because of the part's state and not because it has run down.
    part.disassembleState = DisassembleState::Disassembled;
    float still = Yaw(motor);
    Frames(10);
    EXPECT_EQ(Yaw(motor), still) << "off and not exploded: frozen";

    // The speed left over from before is enough to turn the motor again, although it is still
    // switched off.
    part.isExploded = true;
    Frames(10);
    EXPECT_NE(Yaw(motor), still) << "blown off: spins out";
}

// ---- Motor: sound ---------------------------------------------------------------------

TEST_F(MotorsLightsTest, MotorHumsAfterItsStartClipOnItsOwnObject) {
    Motor& motor = AddMotor();
    motor.motorSoundClip = AssetRef<AudioClip>{"loop", Clip("loop", 1)};
    motor.motorOnSoundClip = AssetRef<AudioClip>{"start", Clip("start", 0.3f)};
    motor.motorOffSoundClip = AssetRef<AudioClip>{"stop", Clip("stop", 0.2f)};
    Frame();
    // The loop plays on a separate root object placed where the motor is, so it has to be looked
    // up by name.
    SceneObject* holder = scene.Find("Motor sound");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->Parent(), nullptr) << "not attached to the motor";
    EXPECT_EQ(holder->GetTransform().Position(), Vec3(1, 2, 3));
    AudioSource& loop = *motor.MotorAudioSource();
    EXPECT_TRUE(loop.loop);
    EXPECT_EQ(loop.rolloffMode, AudioRolloff::Linear);

    Send(motor.Owner(), msg::OnLinkedTouch);
    ASSERT_NE(scene.Find("Motor On sound"), nullptr);
    // Ends 0.2 s into the 0.3 s start clip; the next run reaches 0.4 s, when the clip is over and
    // the loop has taken its place.
    RunFor(0.2);
    EXPECT_FALSE(loop.IsPlaying()) << "the start clip plays first";
    RunFor(0.2);
    EXPECT_TRUE(loop.IsPlaying());
    EXPECT_EQ(scene.Find("Motor On sound"), nullptr) << "gone after its clip";
    motor.SetPitch(1.5f);
    EXPECT_EQ(loop.pitch, 1.5f);

    Send(motor.Owner(), msg::OnLinkedTouch);
    // Checked before another frame runs, so the pause has to happen while the message is handled.
    EXPECT_FALSE(loop.IsPlaying()) << "paused at once for the stop clip";
    EXPECT_NE(scene.Find("Motor Off sound"), nullptr);
    RunFor(0.3);
    EXPECT_EQ(scene.Find("Motor Off sound"), nullptr);

    // The holder has no parent, so it does not disappear through the scene tree; the motor's end
    // has to take it along. The frame after this lets the destruction go through.
    scene.Destroy(motor.Owner());
    Frame();
    EXPECT_EQ(scene.Find("Motor sound"), nullptr) << "goes with its motor";
}

// What happens one frame after the motor is switched on: a second toggle, a message that its part
// is coming off, or a toggle off followed by another on.
enum class Interrupt { SwitchedOff, PartLost, OffAndOnAgain };

// The bool says whether the motor has a start clip. Both values are combined with the three
// interruptions, which makes six cases.
class MotorInterruptTest : public MotorsLightsTest,
                           public ::testing::WithParamInterface<std::tuple<bool, Interrupt>> {};

TEST_P(MotorInterruptTest, AMotorStoppedDuringItsStartDoesNotHum) {
    auto [startClip, interrupt] = GetParam();
    Motor& motor = AddMotor();
    motor.motorSoundClip = AssetRef<AudioClip>{"loop", Clip("loop", 1)};
    if (startClip) motor.motorOnSoundClip = AssetRef<AudioClip>{"start", Clip("start", 0.5f)};
    Frame();
    AudioSource& loop = *motor.MotorAudioSource();

    Send(motor.Owner(), msg::OnLinkedTouch);
    // Lets the start get under way, 0.02 s into a clip of 0.5 s, before it is interrupted.
    Frame();
    if (interrupt == Interrupt::PartLost) {
        Send(motor.Owner(), msg::OnLinkedDisassemble, DisassembleState::InProgress);
    } else {
        Send(motor.Owner(), msg::OnLinkedTouch);
    }
    if (interrupt == Interrupt::OffAndOnAgain) {
        // The second start comes at about 0.12 s, while the clip of the first would still be
        // running until 0.5 s.
        RunFor(0.1);
        Send(motor.Owner(), msg::OnLinkedTouch);
    }
    // Stops at about 0.58 s, between the 0.5 s at which the first start would have begun the loop
    // and the 0.62 s at which the second does. A loop heard here would belong to the first start.
    RunFor(0.45);
    if (interrupt == Interrupt::OffAndOnAgain) {
        // The first start was overtaken: only the second, still in its clip, starts the loop.
        if (startClip) {
            // Checked with a start clip only, since without one there is no clip for the second
            // start to wait for.
            EXPECT_FALSE(loop.IsPlaying());
        }
        RunFor(0.5);
        EXPECT_TRUE(loop.IsPlaying());
        EXPECT_TRUE(motor.on);
    } else {
        // Goes well past the end of the start clip, so a hum that was merely late would show up
        // too.
        RunFor(1);
        EXPECT_FALSE(loop.IsPlaying());
        EXPECT_FALSE(motor.on);
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, MotorInterruptTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Interrupt::SwitchedOff,
                                                              Interrupt::PartLost,
                                                              Interrupt::OffAndOnAgain)));

TEST_F(MotorsLightsTest, MotorWithoutALoopIsSilentAndMotorStartedOnHums) {
    Motor& silent = AddMotor("Silent");
    // A start clip alone, without a loop clip, is not enough to make a sound.
    silent.motorOnSoundClip = AssetRef<AudioClip>{"start", Clip("start", 0.5f)};
    Motor& running = AddMotor("Running");
    // Set before the first frame, so the hum has to begin without a message.
    running.on = true;
    running.motorSoundClip = AssetRef<AudioClip>{"loop", Clip("loop", 1)};
    Frame();

    // Must do no harm although this motor has no audio source to change.
    silent.SetPitch(2);
    Send(silent.Owner(), msg::OnLinkedTouch);
    EXPECT_TRUE(silent.on);
    EXPECT_EQ(scene.Find("Motor On sound"), nullptr) << "no loop: every sound step is skipped";
    EXPECT_EQ(silent.MotorAudioSource(), nullptr);
    EXPECT_TRUE(running.MotorAudioSource()->IsPlaying());
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

// ---- MotorLinearShaft -----------------------------------------------------------------

TEST_F(MotorsLightsTest, ShaftSitsAtRadiusTimesTheSineOfTheAngle) {
    SceneObject& rod = scene.CreateObject("Rod");
    // Starts away from the origin to show that the travel is added to the rod's own place: at 90
    // degrees y is 1 + 0.5 = 1.5, while x stays 2.
    rod.GetTransform().SetLocalPosition(Vec3(2, 1, 0));
    MotorLinearShaft& shaft = rod.AddBehaviour<MotorLinearShaft>();
    shaft.radius = 0.5f;
    shaft.linkedTranslationDirection = Vec3(0, 1, 0);
    Frame();

    struct Case {
        float angle, y;
    };
    for (Case c : {Case{0, 0}, Case{90, 0.5f}, Case{180, 0}, Case{270, -0.5f}}) {
        Send(rod, msg::OnLinkedMotor, c.angle);
        Vec3 p = rod.GetTransform().LocalPosition();
        EXPECT_NEAR(p.y - 1, c.y, 1e-6f) << c.angle;
        EXPECT_EQ(p.x, 2) << c.angle;
    }
}

TEST_F(MotorsLightsTest, ShaftFollowsAMotorTurningAboutItsTiltAxis) {
    // About x the angles read back fold at 90 degrees; the sine still comes out right.
    Motor& motor = AddMotor();
    motor.linkedRotationDirection = Vec3(1, 0, 0);
    // 250 * 0.02 = 5 degrees. Together with the speed set by hand below, the angle after n frames
    // is exactly 5 * n, with no ramp to allow for.
    motor.speed = 250;  // 5 degrees a frame
    motor.on = true;
    motor.velocity = motor.speed;
    SceneObject& rod = scene.CreateObject("Rod");
    MotorLinearShaft& shaft = rod.AddBehaviour<MotorLinearShaft>();
    // The radius keeps its default, and the expected values are the bare sine, so the test counts
    // on that default being 1.
    shaft.linkedTranslationDirection = Vec3(0, 0, 1);
    motor.motorListeners = {Ref<SceneObject>(&rod)};
    Disassemble& part = rod.AddBehaviour<Disassemble>();

    int frames = 0;
    // Frame counts from the start, at 90, 100, 200 and 300 degrees. At 100 degrees the angle about
    // x can read back as 80, which has the same sine.
    for (int at : {18, 20, 40, 60}) {
        Frames(at - frames);
        frames = at;
        EXPECT_NEAR(rod.GetTransform().LocalPosition().z, std::sin(5.0f * at * kDegToRad), 1e-3f)
            << 5 * at << " degrees";
    }
    // Just the rod's part is off. The motor goes on turning and sending angles, so an unchanged
    // place means the shaft ignores them.
    part.disassembleState = DisassembleState::Disassembled;
    float z = rod.GetTransform().LocalPosition().z;
    Frames(5);
    EXPECT_EQ(rod.GetTransform().LocalPosition().z, z) << "its part is off";
}

// ---- LED ------------------------------------------------------------------------------

struct LedCase {
    bool negateLogic;
    bool negateTinkerfall;
    DisassembleState state;
    bool litAfterTrue;   // after OnLinkedTouch(true)
    bool litAfterState;  // after OnLinkedDisassemble(state)
    bool litAfterFalse;  // after OnLinkedTouch(false)
};

class LedTruthTest : public MotorsLightsTest, public ::testing::WithParamInterface<LedCase> {};

TEST_P(LedTruthTest, SwitchStatesAndThePartState) {
    const LedCase& c = GetParam();
    SceneObject& lamp = scene.CreateObject("Lamp");
    Light& bulb = scene.CreateObject("Bulb", &lamp).AddBehaviour<Light>();
    LensFlare& flare = bulb.Owner().AddBehaviour<LensFlare>();
    SceneObject& spare = scene.CreateObject("Spare", &lamp);
    Light& unused = spare.AddBehaviour<Light>();
    // An inactive child with a light of its own, there to show that the LED's search passes it by.
    spare.SetActive(false);
    LED& led = lamp.AddBehaviour<LED>();
    led.negateLogic = c.negateLogic;
    led.negateTinkerfall = c.negateTinkerfall;
    // Everything starts dark, so a lit bulb or flare is the LED's doing.
    bulb.SetEnabled(false);
    flare.SetEnabled(false);
    unused.SetEnabled(false);
    Frame();

    Send(lamp, msg::OnLinkedTouch, true);
    EXPECT_EQ(bulb.Enabled(), c.litAfterTrue);
    EXPECT_EQ(flare.Enabled(), c.litAfterTrue) << "the flare goes with the light";
    // The field follows the light and not the message: with negateLogic set, a true message leaves
    // it false.
    EXPECT_EQ(led.on, c.litAfterTrue);
    Send(lamp, msg::OnLinkedDisassemble, c.state);
    EXPECT_EQ(bulb.Enabled(), c.litAfterState);
    Send(lamp, msg::OnLinkedTouch, false);
    EXPECT_EQ(bulb.Enabled(), c.litAfterFalse);
    EXPECT_EQ(flare.Enabled(), c.litAfterFalse);
    EXPECT_EQ(led.on, c.litAfterFalse);
    EXPECT_FALSE(unused.Enabled()) << "switched-off objects are left alone";
}

// Short names that keep the rows of the table below narrow.
constexpr auto A = DisassembleState::Assembled;
constexpr auto P = DisassembleState::InProgress;
constexpr auto D = DisassembleState::Disassembled;

// While assembled, the light follows the switch, inverted by negateLogic, and the state message
// changes nothing. In the other two states the light takes the value of negateTinkerfall and stays
// there: for {false, true, P} it is lit, and the later false does not put it out.
INSTANTIATE_TEST_SUITE_P(
    Table, LedTruthTest,
    ::testing::Values(
        // negateLogic, negateTinkerfall, state: true, state, false
        LedCase{false, true, A, true, true, false}, LedCase{false, true, P, true, true, true},
        LedCase{false, true, D, true, true, true}, LedCase{false, false, A, true, true, false},
        LedCase{false, false, P, true, false, false}, LedCase{false, false, D, true, false, false},
        LedCase{true, true, A, false, false, true}, LedCase{true, true, P, false, true, true},
        LedCase{true, true, D, false, true, true}, LedCase{true, false, A, false, false, true},
        LedCase{true, false, P, false, false, false},
        LedCase{true, false, D, false, false, false}));

// ---- LEDColor -------------------------------------------------------------------------

TEST_F(MotorsLightsTest, ColorLightsEveryRendererBelowOnItsOwnCopy) {
    // One material used by both renderers, so a color written straight into it would show up in
    // the check on the shared one below.
    auto shared = std::make_shared<Material>();
    SceneObject& panel = scene.CreateObject("Panel");
    MeshRenderer& top = panel.AddBehaviour<MeshRenderer>();
    top.materials = {AssetRef<Material>{"m", shared}};
    MeshRenderer& lens = scene.CreateObject("Lens", &panel).AddBehaviour<MeshRenderer>();
    lens.materials = {AssetRef<Material>{"m", shared}};
    // Keeps its default reach, which takes in the child renderer as well as the one on the panel
    // itself.
    LEDColor& led = panel.AddBehaviour<LEDColor>();
    led.onMain = {1, 0, 0, 1};
    led.onEmissive = {0.5f, 0, 0, 1};
    led.offMain = {0.2f, 0.2f, 0.2f, 1};
    Frame();

    Send(panel, msg::OnLinkedTouch, true);
    for (MeshRenderer* r : {&top, &lens}) {
        // Read after the message, when the slot holds the renderer's own copy instead of the
        // material both began with.
        const Material& m = *r->SharedMaterial(0);
        EXPECT_EQ(m.MainColor(), led.onMain);
        EXPECT_TRUE(m.IsKeywordEnabled("_EMISSION"));
        EXPECT_EQ(m.GetColor("_EmissionColor"), led.onEmissive);
    }
    EXPECT_EQ(shared->MainColor(), (Color{1, 1, 1, 1})) << "the shared material is left alone";

    Send(panel, msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    EXPECT_EQ(lens.SharedMaterial(0)->MainColor(), led.offMain);
    Send(panel, msg::OnLinkedTouch, true);
    EXPECT_FALSE(led.on) << "blocked in the off state";
}

TEST_F(MotorsLightsTest, ColorOnOneMissingSlotLogsOnce) {
    SceneObject& panel = scene.CreateObject("Panel");
    panel.AddBehaviour<MeshRenderer>();
    LEDColor& led = panel.AddBehaviour<LEDColor>();
    led.recursive = false;
    // The renderer has no materials at all, so this slot does not exist.
    led.materialIndex = 3;
    Frame();
    Send(panel, msg::OnLinkedTouch, true);
    // Runs into the same missing slot a second time, yet the count stays at one. The total error
    // count below shows that no other error was logged instead.
    Send(panel, msg::OnLinkedTouch, false);
    EXPECT_EQ(Log::Count("LEDColor on /Panel: no material in slot 3", true), 1u);
    EXPECT_EQ(Log::ErrorCount(), 1u);
}

// ---- LEDTexture -----------------------------------------------------------------------

TEST_F(MotorsLightsTest, TextureTogglesAndGoesDarkForGood) {
    auto lit = Texture::Solid(1, 1, 0xffffffff);
    auto dark = Texture::Solid(1, 1, 0xff000000);
    SceneObject& display = scene.CreateObject("Display");
    MeshRenderer& screen = display.AddBehaviour<MeshRenderer>();
    // Two separate materials, so a write to the wrong slot can be told from one to slot 1.
    screen.materials = {AssetRef<Material>{"a", std::make_shared<Material>()},
                        AssetRef<Material>{"b", std::make_shared<Material>()}};
    LEDTexture& led = display.AddBehaviour<LEDTexture>();
    led.recursive = false;
    led.materialIndex = 1;
    led.onTexture = AssetRef<Texture>{"lit", lit};
    led.offTexture = AssetRef<Texture>{"dark", dark};
    // Not zero, so the check below can tell that the offset was applied along with the texture.
    led.onTextureOffset = Vec2(0.5f, 0);
    Frame();

    Send(display, msg::OnLinkedToggle);
    EXPECT_TRUE(led.on);
    EXPECT_EQ(screen.SharedMaterial(1)->MainTexture(), lit);
    EXPECT_EQ(screen.SharedMaterial(1)->MainTextureOffset(), Vec2(0.5f, 0));
    EXPECT_EQ(screen.SharedMaterial(0)->MainTexture(), nullptr);
    Send(display, msg::OnLinkedToggle);  // a lit light goes dark
    EXPECT_FALSE(led.on);
    EXPECT_EQ(screen.SharedMaterial(1)->MainTexture(), dark);

    // Lit again first, so that the next message has a light to put out.
    Send(display, msg::OnLinkedTouch, true);
    Send(display, msg::OnLinkedDisassemble, DisassembleState::InProgress);
    EXPECT_FALSE(led.on);
    EXPECT_EQ(screen.SharedMaterial(1)->MainTexture(), dark);
    Send(display, msg::OnLinkedToggle);
    EXPECT_FALSE(led.on) << "blocked";
}

TEST_F(MotorsLightsTest, TextureTakesBackOnlySelectionsThatAreThere) {
    SceneObject& key = scene.CreateObject("Key");
    key.AddBehaviour<MeshRenderer>();
    TouchAnim& anim = key.AddBehaviour<TouchAnim>();
    // Highlighting is off on both behaviours, which leaves the selection count as the thing under
    // test.
    anim.highlightOnSelect = false;
    LEDTexture& led = key.AddBehaviour<LEDTexture>();
    led.highlightOnSelect = false;
    Frame();
    anim.OnSelected();

    // Switches on, off, on and off again, with just one selection there to be taken back. The
    // count has to stop at 0.
    for (int i = 0; i < 4; ++i)
        Send(key, msg::OnLinkedToggle);
    EXPECT_EQ(anim.selectedReferenceCount, 0);
    // Had the count slipped to -1, this selection would only bring it back to 0.
    anim.OnSelected();
    EXPECT_TRUE(anim.IsSelected()) << "one new selection counts again";
}

}  // namespace
}  // namespace tf

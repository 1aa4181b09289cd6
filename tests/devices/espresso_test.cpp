// The espresso machine's buttons, outlets, portafilter, wand and cup.
#include <gtest/gtest.h>

#include "devices/device_fixture.h"
#include "devices/espresso.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/render/particles.h"

namespace tf::testing {
namespace {

// Builds a small espresso machine and checks how a touch turns into a timed run. A touched button
// picks an outlet from its target list, plays the particle emitter of its own name there, and
// locks the other buttons until the run is over. Tests take parts off by writing their state and
// then send the button the message that makes it look again. Later tests add a turning portafilter
// and a cup that fills while the button runs.
class EspressoTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        head = &AddPart("Head", Vec3(0, 0.5f, 0));
        filter = &AddPart("Filter", Vec3(0, 0.4f, 0));
        // Both outlets carry both emitters, so a test can see the wrong liquid or the wrong outlet
        // as well as the right one. They do not play on awake, so one that plays was started by a
        // button.
        for (Disassemble* outlet : {head, filter}) {
            for (const char* name : {"Coffee", "Water"}) {
                ParticleSystem& p =
                    scene.CreateObject(name, &outlet->Owner()).AddBehaviour<ParticleSystem>();
                p.playOnAwake = false;
            }
        }
        cover = &AddPart("Cover", Vec3(0, 0.8f, 0));
        espresso = &AddButton<EspressoShot>("Espresso");
        espresso->emitterName = "Coffee";
        water = &AddButton<WaterShot>("Water");
        // Made without AddButton, so it has no outlets, cover or clips. It is here to show that a
        // third button is locked and unlocked too.
        other = &scene.CreateObject("Steam").AddBehaviour<SteamShot>();
        // The shared list also holds the button itself, so a run has to pass over its own entry
        // when it locks the others.
        for (EspressoButton* b : std::initializer_list<EspressoButton*>{espresso, water})
            b->otherButtons = {Ref<SceneObject>(&espresso->Owner()),
                               Ref<SceneObject>(&water->Owner()),
                               Ref<SceneObject>(&other->Owner())};
    }
    template <class T>
    T& AddButton(const std::string& name) {
        T& b = scene.CreateObject(name).AddBehaviour<T>();
        // The order counts: the head comes first and the filter, further out, last. CurrentOutlet
        // prefers the later one while it is in place.
        b.portafilterTargets = {head, filter};
        b.prereqEspressos = {cover};
        b.pumpSoundClip = TestClip("pump", 1);
        b.onSoundClip = TestClip("on", 0.1f);
        b.offSoundClip = TestClip("off", 0.1f);
        return b;
    }
    // Neither lookup is checked for null, so the name must be one of the two emitters made in
    // SetUp.
    bool Flowing(Disassemble* outlet, const char* name) {
        return outlet->Owner().FindChild(name)->GetBehaviour<ParticleSystem>()->IsPlaying();
    }

    Disassemble* head = nullptr;
    Disassemble* filter = nullptr;
    Disassemble* cover = nullptr;
    EspressoShot* espresso = nullptr;
    WaterShot* water = nullptr;
    SteamShot* other = nullptr;
};

TEST_F(EspressoTest, AFullRunBlinks18TimesThenUnlocksTheOthers) {
    Load();
    Send(espresso->Owner(), msg::OnTouch);
    EXPECT_TRUE(espresso->isOn);
    EXPECT_TRUE(Flowing(filter, "Coffee")) << "out of the outer outlet";
    EXPECT_FALSE(Flowing(filter, "Water"));
    EXPECT_FALSE(water->canOn);
    EXPECT_FALSE(other->canOn);
    // Just past the 0.25 second wait before the pump starts.
    RunFor(0.3);
    EXPECT_TRUE(espresso->PumpAudioSource()->IsPlaying());
    Send(water->Owner(), msg::OnTouch);
    EXPECT_FALSE(water->isOn) << "locked while the espresso runs";
    // 17.8 seconds in all, short of the 18.25 that a full run needs at least.
    RunFor(17.5);
    EXPECT_TRUE(espresso->isOn);
    RunFor(2);  // 0.25 s for the pump, then 18 blinks of at least a second each
    EXPECT_FALSE(espresso->isOn);
    EXPECT_EQ(CountLines("espresso shot: ", LogLevel::Trace), 18);
    EXPECT_FALSE(Flowing(filter, "Coffee"));
    EXPECT_FALSE(espresso->PumpAudioSource()->IsPlaying());
    EXPECT_TRUE(water->canOn);
    EXPECT_TRUE(other->canOn);
}

// Touches come at 0, 0.3 and 0.6 seconds, all inside the first blink, so the first run has had no
// chance to notice it was switched off.
TEST_F(EspressoTest, QuickTouchesInTheFirstSecondMakeOneRun) {
    Load();
    Send(espresso->Owner(), msg::OnTouch);
    RunFor(0.3);
    Send(espresso->Owner(), msg::OnTouch);  // off
    RunFor(0.3);
    Send(espresso->Owner(), msg::OnTouch);  // on again before the first blink ended
    EXPECT_TRUE(espresso->isOn);
    // Two runs sharing one count would reach 18 in about nine seconds and switch off. A single run
    // logs about one line a second, hence the bound of 11.
    RunFor(10);
    EXPECT_TRUE(espresso->isOn) << "one run, not two running at double speed";
    EXPECT_LE(CountLines("espresso shot: ", LogLevel::Trace), 11);
}

TEST_F(EspressoTest, TheFlowComesFromTheOutletStillInPlace) {
    struct Row {
        bool filterOff;
        bool headOff;
        bool fromFilter;  // else from the head
    };
    // The last target in place wins, and with none in place the first one is the fallback, so the
    // third row still gives the head.
    for (Row row : {Row{false, false, true}, Row{true, false, false}, Row{true, true, false},
                    Row{false, true, true}}) {
        filter->disassembleState =
            row.filterOff ? DisassembleState::Disassembled : DisassembleState::Assembled;
        head->disassembleState =
            row.headOff ? DisassembleState::Disassembled : DisassembleState::Assembled;
        EXPECT_EQ(espresso->CurrentOutlet(), row.fromFilter ? filter : head);
    }
    // With no targets at all the result is null, which callers have to allow for.
    EXPECT_EQ(scene.CreateObject("Loose").AddBehaviour<EspressoShot>().CurrentOutlet(), nullptr);
}

TEST_F(EspressoTest, RemovingAnOutletMovesTheFlowAndACoverStopsItForGood) {
    Load();
    Send(espresso->Owner(), msg::OnTouch);
    filter->disassembleState = DisassembleState::Disassembled;
    // The outlet is chosen again when this message arrives, so the flow moves during the run and
    // not at the next touch.
    Send(espresso->Owner(), msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    EXPECT_TRUE(Flowing(head, "Coffee"));
    EXPECT_FALSE(Flowing(filter, "Coffee"));
    cover->disassembleState = DisassembleState::Disassembled;
    Send(espresso->Owner(), msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    EXPECT_FALSE(Flowing(head, "Coffee"));
    // The flow stops at once, but isOn is read only after the blink under way has had time to end.
    RunFor(1.5);
    EXPECT_FALSE(espresso->isOn);
    EXPECT_FALSE(espresso->canOn);
    EXPECT_FALSE(water->canOn) << "a disabled machine unlocks nothing";
}

TEST_F(EspressoTest, TheWaterRunFlowsWithTheValveOpenAndUnlocksWhenDone) {
    // A shorter run: three one-second blinks, so 3.5 seconds cover it and three lines are logged.
    water->extractionTime = 3;
    Load();
    Send(water->Owner(), msg::OnTouch);
    EXPECT_FALSE(Flowing(filter, "Water")) << "the valve is shut";
    // The valve angle reaches the water button as a rotation message; the run was already on,
    // waiting for it to flow.
    Send(water->Owner(), msg::OnLinkedRotation, 30.0f);
    EXPECT_TRUE(Flowing(filter, "Water"));
    EXPECT_FALSE(Flowing(filter, "Coffee"));
    EXPECT_FALSE(espresso->canOn);
    RunFor(3.5);
    EXPECT_FALSE(water->isOn);
    EXPECT_FALSE(Flowing(filter, "Water"));
    EXPECT_EQ(CountLines("water shot: ", LogLevel::Trace), 3);
    EXPECT_TRUE(espresso->canOn) << "the water button unlocks the others too";
}

// The limit includes 45 itself. From there the filter no longer turns, and a mandatory pull of
// 0.35 straight down takes over.
TEST_F(EspressoTest, PortafilterUnlocksAt45Degrees) {
    filter->Owner().AddBehaviour<PortaFilter>();
    filter->rotationDirection = Vec3(0, 1, 0);
    filter->rotationAngle = 60;
    Load();
    Send(filter->Owner(), msg::OnLinkedRotation, 44.9f);
    EXPECT_EQ(filter->rotationAngle, 60);
    Send(filter->Owner(), msg::OnLinkedRotation, 45.0f);
    EXPECT_EQ(filter->rotationAngle, 0);
    EXPECT_EQ(filter->constrainDirection, Vec3(0, -1, 0));
    EXPECT_EQ(filter->constrainDistance, 0.35f);
    EXPECT_TRUE(filter->constrainMandatory);
}

// The cup stands inside the zone from the start. Each physics step with the button running adds
// kSingleStep, and the coffee's height follows the volume.
TEST_F(EspressoTest, TheCupFillsPerStepUpToItsCapAndSpills) {
    SceneObject& zone = scene.CreateObject("Zone");
    zone.AddBehaviour<BoxCollider>().size = Vec3(1);
    SceneObject& cupObject = scene.CreateObject("Cup");
    cupObject.AddBehaviour<BoxCollider>().size = Vec3(0.1f);
    SceneObject& coffee = scene.CreateObject("Coffee", &cupObject);
    coffee.GetTransform().SetLocalEulerAngles(Vec3(-90, 0, 0));  // its z is the cup's up
    CoffeeCup& cup = cupObject.AddBehaviour<CoffeeCup>();
    cup.singleShotButton = espresso;
    cup.coffee = &coffee;
    cup.targetCollider = &zone;
    // Keeps the button on for the whole 30 second fill, which a run of the usual 18 blinks would
    // not.
    espresso->extractionTime = 100;
    Load();
    Send(espresso->Owner(), msg::OnTouch);
    const float before = cup.volume;
    scene.RunFrame(0.02f);
    EXPECT_NEAR(cup.volume - before, CoffeeCup::kSingleStep, 1e-7f) << "one physics step";
    EXPECT_NEAR(coffee.GetTransform().LocalPosition().y, cup.volume, 1e-5f) << "it rises";
    RunFor(30);
    EXPECT_GT(cup.volume, CoffeeCup::kMaxVolume);
    // The cap is tested before a step is added, so the volume may pass kMaxVolume, but by no more
    // than one step.
    EXPECT_LT(cup.volume, CoffeeCup::kMaxVolume + CoffeeCup::kSingleStep + 1e-6f) << "capped";

    // Upside down, the cup empties in a single step even though the button is still running.
    cupObject.GetTransform().SetEulerAngles(Vec3(180, 0, 0));
    scene.RunFrame(0.02f);
    EXPECT_EQ(cup.volume, 0) << "spilled";
    EXPECT_NEAR(coffee.GetTransform().LocalPosition().y, 0, 1e-6f);
}

}  // namespace
}  // namespace tf::testing

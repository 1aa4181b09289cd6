// The toaster, the blender with its apple and the rice cooker, on the part fixture's model.
#include <gtest/gtest.h>

#include <cmath>

#include "devices/device_fixture.h"
#include "devices/kitchen.h"
#include "messaging/button_switch.h"
#include "messaging/linked_sound.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"

namespace tf::testing {
namespace {

// Drives the kitchen devices with linked messages and simulated time, then checks their public
// state, materials, sounds and log lines. A test builds its objects and wires their references
// first, then starts them with Load() or a first Frame(), and sends input after that. KitchenTest
// supplies toaster slots, BlenderTest adds a blender builder, and RiceTest assembles a pot with
// its switch, rice and steam in SetUp. Many waits come in pairs, one ending just before an
// expected moment and one just after it, so that a delay that is too short fails as surely as one
// that is too long.
class KitchenTest : public DeviceTest {
protected:
    // A toaster slot: the lever (a slide part) heard by the logic and the listener, which
    // stands in for the lever's slide switch.
    Toaster& AddToaster(const std::string& name, float offTimer = 60) {
        Disassemble& lever = AddPart(name + "Lever", Vec3(0.5f, 0.5f, 0));
        lever.constrainDirection = Vec3(0, -1, 0);
        lever.constrainDistance = 0.1f;
        // Pulling past the 0.1 limit must leave the lever on the toaster. With this flag set, the
        // same pull could take the part off.
        lever.disassembleOnExceedConstraint = false;
        SceneObject& logic = scene.CreateObject(name);
        Toaster& toaster = logic.AddBehaviour<Toaster>();
        toaster.offTimer = offTimer;
        toaster.slideSwitch = &lever;
        toaster.buttonLogic = listenerObject;
        toaster.transitionTime = 0.5f;
        // The wiring runs both ways: the lever reports to the logic object through its listeners,
        // and the toaster moves the lever back up through slideSwitch. A slot with only one of the
        // two links would toast without its lever or ignore it.
        lever.listeners.push_back(Ref<SceneObject>(&logic));
        return toaster;
    }
};

TEST_F(KitchenTest, ToastPopsAfterTheKnobsTime) {
    struct Row {
        float knob;
        double popsAfter;
    };
    // The rows fit offTimer plus 0.4 s per unit of knob angle: 150 gives 60 + 60 = 120, 300 gives
    // 60 + 120 = 180, and 0 leaves the plain 60.
    for (Row row : {Row{150, 120}, Row{300, 180}, Row{0, 60}}) {
        SCOPED_TRACE(row.knob);
        Toaster& toaster = AddToaster("Toaster" + std::to_string(int(row.knob)));
        Load();
        Send(toaster.Owner(), msg::OnLinkedRotation, row.knob);
        // The knob is set before the slot is switched on, so its angle is known when offTime is
        // worked out. offTime is a point on the scene's clock, not a duration, which is why the
        // time of switching on is subtracted below.
        Send(toaster.Owner(), msg::OnLinkedTouch, true);
        const double down = Now();
        EXPECT_NEAR(toaster.offTime - down, row.popsAfter, 1e-6);
        // Movements recorded while the slot was being switched on are dropped, so the first entry
        // checked below comes from the pop.
        listener->movements.clear();
        // Stops 0.1 s before the pop. The next 0.2 s carries the clock to 0.1 s after it.
        RunFor(row.popsAfter - 0.1);
        EXPECT_TRUE(toaster.isOn);
        RunFor(0.2);
        EXPECT_FALSE(toaster.isOn) << "popped";
        ASSERT_FALSE(listener->movements.empty());
        EXPECT_EQ(listener->movements.front(), 0) << "the lever's switch is reset";
    }
}

TEST_F(KitchenTest, PushingOneSlotPopsTheOtherAndTheLeverEasesUp) {
    Toaster& left = AddToaster("Left");
    Toaster& right = AddToaster("Right");
    // The link must be set on both slots, since a slot can pop its neighbour only through its own
    // toaster reference.
    left.toaster = &right;
    right.toaster = &left;
    Disassemble& lever = *left.slideSwitch;
    const Vec3 rest = lever.GetTransform().LocalPosition();
    Load();
    Send(right.Owner(), msg::OnLinkedTouch, true);
    Frame();
    ASSERT_TRUE(right.isOn);

    // The left lever goes down and switches the left slot on.
    // (its slide switch turns the slot on before the finger lets go)
    const Vec3 grip = lever.GetTransform().Position() + Vec3(0.05f, 0, 0);
    // The last argument keeps the finger on the lever after the move. StopDrag() ends the drag
    // further down, once the slot is on, so the release finds a toasting slot and the lever stays
    // down.
    ASSERT_TRUE(Drag(lever, grip, {grip + Vec3(0, -0.1f, 0)}, false));
    EXPECT_NEAR(lever.GetTransform().LocalPosition().y, rest.y - 0.1f, 1e-4f);
    Send(left.Owner(), msg::OnLinkedTouch, true);
    lever.StopDrag();
    Frame();
    EXPECT_FALSE(right.isOn) << "the other slot popped at once";
    EXPECT_TRUE(left.isOn);
    RunFor(1);
    EXPECT_NEAR(lever.GetTransform().LocalPosition().y, rest.y - 0.1f, 1e-4f)
        << "held down while toasting";

    left.PopToaster();
    Frame();
    EXPECT_FALSE(left.isOn);
    // One frame more than the pop itself, so the lever is caught under way. With a transitionTime
    // of 0.5 s it must be strictly between the pushed position and rest; a lever that jumped would
    // fail one of the two bounds.
    Frame();
    const float halfway = lever.GetTransform().LocalPosition().y;
    EXPECT_GT(halfway, rest.y - 0.1f);
    EXPECT_LT(halfway, rest.y);
    // Longer than the 0.5 s rise, so the lever must have arrived whatever part of it the earlier
    // frames used up.
    RunFor(0.6);
    EXPECT_NEAR(lever.GetTransform().LocalPosition().y, rest.y, 1e-5f) << "back up";
}

TEST_F(KitchenTest, ALeverWithNoRiseTimeIsUpAtOnce) {
    Toaster& toaster = AddToaster("Toaster");
    // A rise computed as elapsed time over transitionTime would divide by zero here and could put
    // NaN in the lever's position, hence the IsFinite check before the comparison with rest.
    toaster.transitionTime = 0;
    Disassemble& lever = *toaster.slideSwitch;
    const Vec3 rest = lever.GetTransform().LocalPosition();
    Load();
    // The lever is lowered by hand and the slot is never switched on, so letting go has to send it
    // up again instead of holding it down.
    lever.GetTransform().SetLocalPosition(rest + Vec3(0, -0.1f, 0));
    toaster.OnDragStop();
    Frame();
    EXPECT_TRUE(IsFinite(lever.GetTransform().LocalPosition()));
    EXPECT_EQ(lever.GetTransform().LocalPosition(), rest);
}

TEST_F(KitchenTest, BreadBrownsThenBurnsAndSmokes) {
    SceneObject& slot = scene.CreateObject("Slot");
    // Slot and bread keep their default positions, so the 0.2 bread box lies wholly inside the
    // slot's box of size 1 and counts as being in the toaster.
    slot.AddBehaviour<BoxCollider>().size = Vec3(1);
    SceneObject& smokeObject = scene.CreateObject("Smoke");
    ParticleLinked& smoke = smokeObject.AddBehaviour<ParticleLinked>();
    SceneObject& bread = scene.CreateObject("Bread");
    bread.SetSharedMesh(BoxMesh());
    bread.AddBehaviour<BoxCollider>().size = Vec3(0.2f);
    MeshRenderer& r = bread.AddBehaviour<MeshRenderer>();
    r.color = Color{1, 0.9f, 0.7f, 1};
    ToasterBread& toast = bread.AddBehaviour<ToasterBread>();
    toast.toasterCollider = &slot;
    toast.breadSmoke = &smoke;
    toast.blendMultiplier = 0.5f;
    Load();
    Send(bread, msg::OnLinkedTouch, true);
    RunFor(1);
    // Browning grows with time: 1 s at a blendMultiplier of 0.5 gives a blend of 0.5. The
    // tolerance of 0.02 leaves room for a frame more or less.
    EXPECT_NEAR(r.SharedMaterial(0)->GetFloat("_Blend"), 0.5f, 0.02f);
    EXPECT_FALSE(smoke.on);
    // 2.5 s in all at 0.5 a second would be 1.25, past a full blend of 1. By then the bread must
    // be smoking and darker than its toast tint.
    RunFor(1.5);
    EXPECT_TRUE(smoke.on) << "burning";
    EXPECT_LT(r.SharedMaterial(0)->MainColor().r, toast.toastTint.r);
    Send(bread, msg::OnLinkedTouch, false);
    Frame();
    EXPECT_FALSE(smoke.on);
}

TEST_F(KitchenTest, ElementFadesLandOnTheirEndValues) {
    // The fade of 0.5 s is overshot, since frames of 0.3 s reach 0.3 and then 0.6, so the end
    // value has to be clamped. The fade of 0 s has no length to divide by and must still land on
    // the same values.
    for (float transition : {0.5f, 0.0f}) {
        SCOPED_TRACE(transition);
        SceneObject& o = scene.CreateObject("Element");
        o.SetSharedMesh(BoxMesh());
        o.AddBehaviour<MeshRenderer>();
        ToasterElement& element = o.AddBehaviour<ToasterElement>();
        element.transitionTime = transition;
        element.lightIntensity = 2;
        element.onTint = Color{1, 0.3f, 0, 1};
        // The light is not assigned to the element anywhere here. It is a child of the element's
        // object, and the element has to find it there.
        Light& light = scene.CreateObject("Glow", &o).AddBehaviour<Light>();
        Frame();
        Send(o, msg::OnLinkedTouch, true);
        // Frames of 0.3 s never land exactly on the end of the fade.
        for (int i = 0; i < 3; ++i)
            scene.RunFrame(0.3f);
        EXPECT_EQ(o.GetBehaviour<MeshRenderer>()->SharedMaterial(0)->GetColor(
                      material_props::kEmissionColor),
                  element.onTint);
        EXPECT_EQ(light.intensity, 2);
        Send(o, msg::OnLinkedTouch, false);
        for (int i = 0; i < 3; ++i)
            scene.RunFrame(0.3f);
        EXPECT_EQ(light.intensity, 0);
        EXPECT_EQ(o.GetBehaviour<MeshRenderer>()->SharedMaterial(0)->GetColor(
                      material_props::kEmissionColor),
                  (Color{0, 0, 0, 1}));
    }
}

class BlenderTest : public KitchenTest {
protected:
    Blender& AddBlender(bool withClick) {
        SceneObject& o = scene.CreateObject("Drive");
        Blender& b = o.AddBehaviour<Blender>();
        b.linkedRotationDirection = Vec3(0, 1, 0);
        b.motorSoundClip = TestClip("motor", 1);
        if (withClick) b.onSoundClip = TestClip("click", 0.1f);
        return b;
    }
};

TEST_F(BlenderTest, KnobSetsSpeedAndPitchAndTurnsOffWithACoast) {
    for (bool withClick : {true, false}) {
        SCOPED_TRACE(withClick ? "with click" : "no click clip");
        // Both rows expect the same timing: without a click clip the motor still starts and stops
        // after the delay, so the wait must not depend on the clip.
        Blender& blender = AddBlender(withClick);
        Frame();
        // The source is fetched after a frame has run, because the blender has to be started
        // before its motor sound can be relied on to exist.
        AudioSource& motor = *blender.MotorAudioSource();
        Send(blender.Owner(), msg::OnLinkedRotation, 90.0f);
        EXPECT_TRUE(blender.on);
        EXPECT_FLOAT_EQ(blender.speed, 650);
        EXPECT_FALSE(motor.IsPlaying()) << "the motor follows the click";
        RunFor(0.3);
        EXPECT_TRUE(motor.IsPlaying());
        EXPECT_NEAR(motor.pitch, 0.625f, 1e-5f);

        // Any turn below zero is past the off position. The motor sound is still heard right after
        // it, as the stop waits for the click just as the start did.
        Send(blender.Owner(), msg::OnLinkedRotation, -20.0f);
        EXPECT_FALSE(blender.on);
        EXPECT_TRUE(motor.IsPlaying());
        RunFor(0.3);
        EXPECT_FALSE(motor.IsPlaying()) << "stopped 0.25 s after the click";
        EXPECT_GT(blender.velocity, 0) << "coasting";
        // 0.3 + 3.5 = 3.8 s since switching off, when the blade must still turn. The next 0.25 s
        // brings it to 4.05 s, past the 4 s coast, and the velocity must then be exactly 0.
        RunFor(3.5);
        EXPECT_GT(blender.velocity, 0);
        RunFor(0.25);
        EXPECT_EQ(blender.velocity, 0) << "spun down in 4 s";
        scene.Destroy(blender.Owner());
        Frame();
    }
}

TEST_F(BlenderTest, TakingItApartStopsBothBladesAndFreesTheKnob) {
    Blender& drive = AddBlender(true);
    Blender& blade = scene.CreateObject("Blade").AddBehaviour<Blender>();
    drive.jarBlade = &blade;
    Disassemble& knob = AddPart("Knob", Vec3(0, 0.2f, -0.5f));
    knob.rotationDirection = Vec3(0, 0, 1);
    knob.rotationAngle = 120;
    knob.disassembleOnExceedConstraint = false;
    drive.knob = &knob;
    Load();
    for (Blender* b : {&drive, &blade})
        Send(b->Owner(), msg::OnLinkedRotation, 60.0f);
    // Only the drive is told. The blade has to be stopped through jarBlade, and canOn goes false
    // on both so that later knob turns are refused.
    Send(drive.Owner(), msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    EXPECT_FALSE(drive.on);
    EXPECT_FALSE(blade.on);
    EXPECT_FALSE(drive.canOn);
    EXPECT_FALSE(blade.canOn);
    Send(drive.Owner(), msg::OnLinkedRotation, 90.0f);
    EXPECT_FALSE(drive.on) << "off for good";
    // The knob had a 120 degree turn and could not be pulled off. Now its turn is taken away and a
    // pull beyond 0.5 removes it.
    EXPECT_EQ(knob.rotationAngle, 0);
    EXPECT_TRUE(knob.disassembleOnExceedConstraint);
    EXPECT_EQ(knob.constrainDistance, 0.5f);
    EXPECT_TRUE(knob.CanDisassemble());
}

TEST_F(BlenderTest, TheAppleIsBlendedOnceAndGone) {
    Blender& blade = AddBlender(false);
    SceneObject& zone = scene.CreateObject("Zone");
    zone.AddBehaviour<BoxCollider>().size = Vec3(1);
    SceneObject& appleObject = scene.CreateObject("Apple");
    appleObject.SetSharedMesh(BoxMesh());
    appleObject.AddBehaviour<BoxCollider>().size = Vec3(0.1f);
    MeshRenderer& r = appleObject.AddBehaviour<MeshRenderer>();
    ParticleSystem& bits = scene.CreateObject("Bits", &appleObject).AddBehaviour<ParticleSystem>();
    bits.playOnAwake = false;
    Apple& apple = appleObject.AddBehaviour<Apple>();
    apple.blenderBlade = &blade;
    apple.targetCollider = &zone;
    // A Ref turns false once its object is destroyed, so it can be asked after the apple is gone.
    // The plain references r and bits cannot, and are last used while the apple still exists.
    Ref<SceneObject> gone(&appleObject);
    Frame();
    RunFor(0.5);
    EXPECT_FALSE(apple.blending) << "the blade is still";
    Send(blade.Owner(), msg::OnLinkedRotation, 90.0f);
    // The zone and the apple overlap from the start, so the spinning blade is what sets off the
    // burst. At 0.5 s the bits fly while the apple is still drawn; at 1.5 s it is hidden.
    RunFor(0.5);
    EXPECT_TRUE(bits.IsPlaying());
    EXPECT_TRUE(r.Enabled());
    RunFor(1);
    EXPECT_FALSE(r.Enabled()) << "hidden a second after it burst";
    RunFor(4);
    EXPECT_FALSE(gone) << "destroyed";
    EXPECT_EQ(CountLines("apple collide", LogLevel::Trace), 1) << "one blend, not one a step";
}

class RiceTest : public KitchenTest {
protected:
    void SetUp() override {
        KitchenTest::SetUp();
        pot = &AddPart("Pot", Vec3(0, 0.3f, 0));
        pot->constrainDirection = Vec3(0, 1, 0);
        pot->disassembleOnExceedConstraint = false;
        ricePot = &pot->Owner().AddBehaviour<RicePot>();
        ricePot->riceCookTime = 5;
        SceneObject& switchObject = scene.CreateObject("CookSwitch", model);
        button = &switchObject.AddBehaviour<ButtonSwitch>();
        // The button and the pot point at each other: a press reaches the pot through
        // touchListeners, and the pot switches the button off again through riceSwitch.
        button->touchListeners = {Ref<SceneObject>(&pot->Owner())};
        ricePot->riceSwitch = button;
        raw = &scene.CreateObject("Raw", &pot->Owner());
        cooked = &scene.CreateObject("Cooked", &pot->Owner());
        cooked->SetActive(false);
        water = &scene.CreateObject("Water", &pot->Owner());
        ricePot->rawRice = raw;
        ricePot->cookedRice = cooked;
        ricePot->riceWater = water;
        steam = &scene.CreateObject("Steam", &pot->Owner()).AddBehaviour<ParticleLinked>();
        ricePot->riceSteam = steam;
    }
    Disassemble* pot = nullptr;
    RicePot* ricePot = nullptr;
    ButtonSwitch* button = nullptr;
    SceneObject* raw = nullptr;
    SceneObject* cooked = nullptr;
    SceneObject* water = nullptr;
    ParticleLinked* steam = nullptr;
};

TEST_F(RiceTest, TheLidAngleSetsHowFarThePotLifts) {
    struct Row {
        float lid;
        float slide;
        bool removable;
    };
    Load();
    // The lift is half the tangent of the lid angle: 0.5 x tan 60 = 0.866 and 0.5 x tan 30 =
    // 0.289. At 80 that would be 2.84, but the slide is held at 2.2 and the pot may come off. At
    // 95 the tangent is negative, so the open lid needs its own case. The row of 30 after 80 shows
    // that the pot is locked in again.
    for (Row row : {Row{60, 0.8660254f, false}, Row{80, 2.2f, true}, Row{30, 0.2886751f, false},
                    Row{95, 2.2f, true}}) {
        SCOPED_TRACE(row.lid);
        Send(pot->Owner(), msg::OnLinkedRotation, row.lid);
        EXPECT_NEAR(pot->constrainDistance, row.slide, 1e-4f);
        EXPECT_EQ(pot->disassembleOnExceedConstraint, row.removable);
    }
}

TEST_F(RiceTest, ALidComingDownPushesALiftedPotBack) {
    Load();
    Send(pot->Owner(), msg::OnLinkedRotation, 60.0f);
    const Vec3 p = pot->GetTransform().Position();
    const Vec3 grip = p + Vec3(0.05f, 0, 0);
    // The pull of 0.6 is within the 0.866 allowed at 60 degrees, yet beyond the 0.289 allowed at
    // 30, so the next lid turn has to move the pot itself and not just its limit.
    ASSERT_TRUE(Drag(*pot, grip, {grip + Vec3(0, 0.6f, 0)}));
    ASSERT_NEAR(pot->GetDistanceMoved(), 0.6f, 1e-3f);
    Send(pot->Owner(), msg::OnLinkedRotation, 30.0f);
    EXPECT_NEAR(pot->GetDistanceMoved(), 0.2886751f, 1e-3f);
    EXPECT_NEAR(pot->GetTransform().Position().y, p.y + 0.2886751f, 1e-3f);
}

TEST_F(RiceTest, RiceCooksOnceAndLaterPressesOnlySwitchOff) {
    // Cooking destroys the raw rice and the water, which leaves the fixture's raw pointers
    // dangling. These Refs are taken beforehand and turn false instead.
    Ref<SceneObject> rawRef(raw), waterRef(water);
    Load();
    button->OnTouch();
    ASSERT_TRUE(button->isOn);
    Frame();
    // isCooked is set when cooking starts, not when it ends: one frame has passed and the rice
    // still needs 5 s. It is what keeps a later press from cooking again.
    EXPECT_TRUE(ricePot->isCooked);
    EXPECT_TRUE(steam->on);
    RunFor(5.1);
    EXPECT_FALSE(button->isOn) << "the cooker switched itself off";
    EXPECT_FALSE(steam->on);
    EXPECT_FALSE(rawRef);
    EXPECT_FALSE(waterRef);
    EXPECT_TRUE(cooked->ActiveSelf());
    EXPECT_NE(cooked->GetBehaviour<TouchAnim>(), nullptr) << "the cooked rice can be selected";
    EXPECT_EQ(CountLines("rice cooked", LogLevel::Trace), 1);

    button->OnTouch();
    ASSERT_TRUE(button->isOn);
    RunFor(1.9);
    EXPECT_TRUE(button->isOn);
    EXPECT_FALSE(steam->on) << "no second cooking";
    RunFor(0.2);
    EXPECT_FALSE(button->isOn) << "off again after 2 s";
    EXPECT_EQ(CountLines("rice cooked", LogLevel::Trace), 1);
}

TEST_F(RiceTest, MissingPiecesAreLoggedNotFatal) {
    // Cleared before Load(), so the pot starts up without them. The touch is then sent straight to
    // the pot, as cooking must run its 5 s without a switch, log each gap once and leave the
    // cooked rice hidden.
    ricePot->rawRice = Ref<SceneObject>();
    ricePot->riceSwitch = Ref<ButtonSwitch>();
    Load();
    Send(pot->Owner(), msg::OnLinkedTouch, true);
    RunFor(5.1);
    EXPECT_EQ(CountLines("no rawRice", LogLevel::Error), 1);
    EXPECT_EQ(CountLines("no riceSwitch", LogLevel::Error), 1);
    EXPECT_FALSE(cooked->ActiveSelf());
}

TEST_F(KitchenTest, TheLidPopsOpenAndShuttingItStartsTheCooker) {
    Disassemble& lid = AddPart("Lid", Vec3(0, 0.4f, 0));
    lid.canDisassemble = false;
    lid.disassembleOnExceedConstraint = false;
    RiceCover& cover = lid.Owner().AddBehaviour<RiceCover>();
    cover.onRotate = Vec3(-10, 0, 0);
    cover.offRotate = Vec3(10, 0, 0);
    ButtonSwitch& cook = scene.CreateObject("Cook", model).AddBehaviour<ButtonSwitch>();
    cover.buttonSwitch = &cook;
    Load();

    Send(lid.Owner(), msg::OnLinkedTouch, true);
    EXPECT_FALSE(cover.isClosed);
    EXPECT_TRUE(lid.canDisassemble);
    EXPECT_EQ(lid.rotationAngle, 90);
    // The lid is at 0 when it pops open, so an angle of 0 alone cannot mean shut. It has to be
    // seen away from 0 first, as with the 40 below, before a return to 0 closes it.
    Send(lid.Owner(), msg::OnLinkedRotation, 0.0f);
    EXPECT_FALSE(cover.isClosed) << "just opened: not shut by a turn at 0";
    Send(lid.Owner(), msg::OnLinkedRotation, 40.0f);
    Send(lid.Owner(), msg::OnLinkedRotation, 0.0f);
    EXPECT_TRUE(cover.isClosed);
    EXPECT_FALSE(lid.canDisassemble);
    EXPECT_TRUE(cook.isOn) << "shutting the lid starts the cooker";

    // The hinge pin comes out while the lid is shut: it opens, and comes off at 90 degrees.
    Send(lid.Owner(), msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    EXPECT_FALSE(cover.isClosed);
    EXPECT_TRUE(lid.canDisassemble);
    EXPECT_EQ(lid.rotationAngle, 90);
    EXPECT_TRUE(lid.disassembleOnExceedConstraint);
}

}  // namespace
}  // namespace tf::testing

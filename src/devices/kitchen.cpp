/*
 * Runs the working behaviour of a toaster, a blender and a rice cooker, driven by messages from
 * switches, knobs and parts. Message handlers record state such as a flag, a start time or a
 * speed, and the per-frame updates turn it into motion, colour, light and smoke. Longer actions
 * (motor start and stop, blending, cooking) run as sequences, and those of the motor and the pot
 * look at the state again after waiting, since it may have changed. Many handlers ignore input
 * once their part is off, and angles that are not finite are dropped before they reach stored
 * values.
 */
#include "devices/kitchen.h"

#include <algorithm>
#include <cmath>

#include "camera/touch_anim.h"
#include "devices/device_sound.h"
#include "messaging/button_switch.h"
#include "messaging/linked_sound.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(Toaster);
TF_BEHAVIOUR(ToasterBread);
TF_BEHAVIOUR(ToasterElement);
TF_BEHAVIOUR(Blender);
TF_BEHAVIOUR(Apple);
TF_BEHAVIOUR(RicePot);
TF_BEHAVIOUR(RiceCover);

namespace {

constexpr float kMotorStepSeconds = 0.25f;  // from the knob's click to the motor
constexpr float kKnobOffAngle = 30;         // the knob's off range, degrees either way

Color LerpColor(Color a, Color b, float t) {
    // The clamp lets a caller pass a fraction beyond the end: bread with a burn fraction of 1.8
    // keeps the end colour.
    t = Clamp01(t);
    return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}

// Fraction of a fade that began at `from`: 1 at once for a fade of no length.
float FadeFraction(double now, double from, float length) {
    // The negated test also catches a NaN length, and it keeps a zero out of the division below.
    if (!(length > 0)) return 1;
    // Subtracts in double and narrows afterwards, so a fade stays smooth when the game clock is
    // large. From 100, length 2, now 100.5 gives 0.25; a start still ahead of now gives 0.
    return Clamp01(static_cast<float>((now - from) / length));
}

// An empty reference counts as still in place, so an appliance set up without that part keeps
// working.
bool PartOff(const Ref<Disassemble>& part) {
    return part && part->GetDisassembled();
}

// The bounds of the first collider on `object` or below; none without one.
std::optional<Bounds> ColliderBounds(const SceneObject* object) {
    if (!object) return std::nullopt;
    const Collider* c = object->GetBehaviourInChildren<Collider>(true);
    if (!c) return std::nullopt;
    return c->Bounds();
}

// Compares bounds, not exact shapes, so it can report contact slightly before the surfaces meet.
// If either side has no collider the answer is false.
bool Overlap(const SceneObject* a, const SceneObject* b) {
    std::optional<Bounds> ba = ColliderBounds(a), bb = ColliderBounds(b);
    return ba && bb && Intersects(*ba, *bb);
}

}  // namespace

// ---- Toaster ----------------------------------------------------------------------------

void Toaster::Reflect(TypeBuilder& t) {
    // Timers and isOn are left out of the list, being run-time state that starts fresh in clones.
    t.Field<&Toaster::offTimer>("offTimer");
    t.Field<&Toaster::buttonLogic>("buttonLogic");
    t.Field<&Toaster::slideSwitch>("slideSwitch");
    t.Field<&Toaster::slideSpring>("slideSpring");
    t.Field<&Toaster::slideRod>("slideRod");
    t.Field<&Toaster::transitionTime>("transitionTime");
    t.Field<&Toaster::canOn>("canOn");
    t.Field<&Toaster::toaster>("toaster");
    t.Handler<&Toaster::OnLinkedTouch>(msg::OnLinkedTouch);
    t.Handler<&Toaster::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&Toaster::OnDragStart>(msg::OnDragStart);
    t.Handler<&Toaster::OnDragStop>(msg::OnDragStop);
    t.Handler<&Toaster::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    // Registered under a literal name, so a sender has to use exactly this spelling.
    t.Handler<&Toaster::PopToaster>(MessageName("PopToaster"));
}

void Toaster::Start() {
    dis = GetBehaviour<Disassemble>();
    // The lever's position at this moment becomes the rest position that Update returns it to, so
    // the lever has to start out raised.
    if (Disassemble* lever = slideSwitch.Get()) offPosition = lever->GetTransform().LocalPosition();
}

void Toaster::OnLinkedTouch(bool on) {
    if (PartOff(dis)) return;
    if (on) {
        // One slot at a time: the other slot's toast pops now.
        if (Toaster* other = toaster.Get(); other && other != this && other->isOn)
            other->offTime = GetScene().GetTime().time;
    }
    isOn = on;
    // The knob scales the base time: 0 degrees gives 1 times, 300 gives 3 times. With offTimer 10
    // and the knob at 150 the multiplier is 0.5 and the toast pops after 20 seconds. The setting
    // is read here, so turning the knob during toasting affects the next round.
    if (on) offTime = GetScene().GetTime().time + offTimer * (offTimeMultiplier * 2 + 1);
}

void Toaster::OnLinkedRotation(float knobAngle) {
    // A NaN would be carried into offTime, and since no time compares greater than NaN the toast
    // would not pop.
    if (!IsFinite(knobAngle)) return;
    offTimeMultiplier = knobAngle / 300;
}

void Toaster::OnDragStart() {
    // Update leaves the lever alone while this is set, so easing does not pull against the drag; a
    // pop that falls due waits for the release.
    isDragging = true;
}

void Toaster::OnDragStop() {
    isDragging = false;
    // A lever let go without switching on rises from this time, not from the last pop.
    popTime = GetScene().GetTime().time;
}

void Toaster::OnLinkedDisassemble(DisassembleState state) {
    if (state != DisassembleState::Assembled) PopToaster();
}

void Toaster::PopToaster() {
    // Moves the deadline to now instead of calling Pop, so the pop comes from an Update once the
    // clock has passed it and the lever is free to move.
    if (isOn) offTime = GetScene().GetTime().time;
}

void Toaster::Pop() {
    Send(buttonLogic, msg::OnLinkedMovement, 0.0f);
    // Restarts the rise clock; with isOn false, the next Update begins to ease the lever up.
    popTime = GetScene().GetTime().time;
    isOn = false;
    Log::Trace("toast popped: " + Owner().Name());
}

void Toaster::Update() {
    Disassemble* lever = slideSwitch.Get();
    // An expired offTime is not lost here: the first frame that gets past this line acts on it.
    if (isDragging || !lever || !canOn || lever->GetDisassembled() || PartOff(slideRod)) return;
    const double now = GetScene().GetTime().time;
    if (isOn) {
        if (now > offTime) Pop();
        return;
    }
    Transform& t = lever->GetTransform();
    Vec3 at = t.LocalPosition();
    // Close enough to rest, so the move and the message to the spring are not repeated every
    // frame.
    if (glm::distance(at, offPosition) < 1e-5f) return;
    // Each step starts from where the lever is now, not from where it was released, so the steps
    // compound: at f 0.5 it goes half of the way still left.
    float f = FadeFraction(now, popTime, transitionTime);
    // At f 1 the exact rest position is assigned, so rounding cannot leave the lever just outside
    // the tolerance above.
    t.SetLocalPosition(f >= 1 ? offPosition : SlerpVectors(at, offPosition, f));
    // The spring hears the distance still to go, which ends at 0 on the last step.
    if (Disassemble* spring = slideSpring.Get())
        Send(spring->Owner(), msg::OnLinkedMovement, glm::distance(t.LocalPosition(), offPosition));
    lever->ResetProgressTransform();
}

// ---- ToasterBread -----------------------------------------------------------------------

void ToasterBread::Reflect(TypeBuilder& t) {
    t.Field<&ToasterBread::onTint>("onTint");
    t.Field<&ToasterBread::toastTint>("toastTint");
    t.Field<&ToasterBread::blendMultiplier>("blendMultiplier");
    t.Field<&ToasterBread::blackDivisor>("blackDivisor");
    t.Field<&ToasterBread::toasterCollider>("toasterCollider");
    t.Field<&ToasterBread::breadSmoke>("breadSmoke");
    t.Field<&ToasterBread::canOn>("canOn");
    t.Handler<&ToasterBread::OnLinkedTouch>(msg::OnLinkedTouch);
    t.Handler<&ToasterBread::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

Material* ToasterBread::OwnMaterial() {
    MeshRenderer* r = GetBehaviour<MeshRenderer>();
    return r ? r->MutableMaterial(0) : nullptr;
}

void ToasterBread::Start() {
    if (MeshRenderer* r = GetBehaviour<MeshRenderer>()) {
        // This is the fresh end of the browning blend; without a renderer or material it stays
        // white.
        if (auto shared = r->SharedMaterial(0)) oriColor = shared->MainColor();
    }
}

void ToasterBread::OnLinkedTouch(bool on) {
    isOn = on;
}

void ToasterBread::OnLinkedDisassemble(DisassembleState state) {
    if (state == DisassembleState::Assembled) return;
    canOn = false;
    // Update returns before its smoke call when the bread is toasting with canOn false. Clearing
    // isOn as well avoids that path, so the next frame turns the smoke off.
    isOn = false;
}

void ToasterBread::Update() {
    bool smoke = false;
    if (isOn && Overlap(toasterCollider.Get(), &Owner())) {
        if (!canOn) return;
        // The level is kept when toasting stops, so a second round goes on from the browning
        // already reached. At 0.1 per second it takes 10 seconds to reach 1.
        burnLevel += GetScene().GetTime().deltaTime * blendMultiplier;
        Material* m = OwnMaterial();
        // Up to full browning there is no smoke, so the smoke call at the end is skipped.
        if (burnLevel <= 1) {
            if (m) {
                m->SetFloat("_Blend", burnLevel);
                m->SetMainColor(LerpColor(oriColor, toastTint, burnLevel));
            }
            return;
        }
        if (m) {
            m->SetFloat("_Blend", 1);
            // What exceeds 1 is the burn: level 1.5 with divisor 1 is halfway from toast to burnt.
            // A divisor of 0 or less goes to burnt at once.
            float f = blackDivisor > 0 ? (burnLevel - 1) / blackDivisor : 1;
            m->SetMainColor(LerpColor(toastTint, onTint, f));
        }
        smoke = true;
    }
    // Reached when the bread burns or is not toasting, so popping the toast or lifting the slice
    // out of the slot also ends the smoke.
    if (ParticleLinked* s = breadSmoke.Get()) s->OnLinkedTouch(smoke);
}

// ---- ToasterElement ---------------------------------------------------------------------

void ToasterElement::Reflect(TypeBuilder& t) {
    t.Field<&ToasterElement::onTint>("onTint");
    t.Field<&ToasterElement::transitionTime>("transitionTime");
    t.Field<&ToasterElement::lightIntensity>("lightIntensity");
    t.Field<&ToasterElement::canOn>("canOn");
    t.Handler<&ToasterElement::OnLinkedTouch>(msg::OnLinkedTouch);
    t.Handler<&ToasterElement::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void ToasterElement::Start() {
    if (MeshRenderer* r = GetBehaviour<MeshRenderer>()) {
        if (auto shared = r->SharedMaterial(0))
            oriColor = shared->GetColor(material_props::kEmissionColor, Color{0, 0, 0, 1});
    }
}

void ToasterElement::OnLinkedTouch(bool on) {
    if (!canOn) return;
    if (on == isOn) return;  // a repeat would restart the fade
    isOn = on;
    (on ? onTime : offTime) = GetScene().GetTime().time;
    // Wakes Update, which does nothing once a fade has finished.
    settled_ = false;
}

void ToasterElement::OnLinkedDisassemble(DisassembleState state) {
    if (state == DisassembleState::Assembled) return;
    // The switch-off has to come before canOn is cleared, because OnLinkedTouch ignores calls
    // after that and the element would stay lit.
    if (canOn) OnLinkedTouch(false);
    canOn = false;
}

void ToasterElement::Apply(Color emission, float lightFraction) {
    if (MeshRenderer* r = GetBehaviour<MeshRenderer>()) {
        if (Material* m = r->MutableMaterial(0)) {
            m->SetColor(material_props::kEmissionColor, emission);
            m->EnableKeyword(material_props::kEmissionKeyword);
        }
    }
    // The lights are looked up on each call, so one added or removed below the element needs no
    // registration.
    for (Light* light : Owner().GetBehavioursInChildren<Light>(true))
        light->intensity = lightIntensity * lightFraction;
}

void ToasterElement::Update() {
    if (settled_) return;
    const double now = GetScene().GetTime().time;
    // With a transition of 2 seconds, 0.5 seconds in gives f 0.25: the lights are at a quarter
    // when switching on and at three quarters when switching off.
    float f = FadeFraction(now, isOn ? onTime : offTime, transitionTime);
    if (isOn) {
        Apply(LerpColor(oriColor, onTint, f), f);
    } else {
        Apply(LerpColor(onTint, oriColor, f), 1 - f);
    }
    // The fade's last frame lands on its end value, then the element rests.
    settled_ = f >= 1;
}

// ---- Blender ----------------------------------------------------------------------------

void Blender::Reflect(TypeBuilder& t) {
    t.Field<&Blender::on>("on");
    t.Field<&Blender::canOn>("canOn");
    t.Field<&Blender::speed>("speed");
    t.Field<&Blender::linkedRotationDirection>("linkedRotationDirection");
    t.Field<&Blender::onSoundClip>("onSoundClip");
    t.Field<&Blender::motorSoundClip>("motorSoundClip");
    t.Field<&Blender::jarBlade>("jarBlade");
    t.Field<&Blender::knob>("knob");
    t.Handler<&Blender::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&Blender::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&Blender::Off>(msg::Off);
}

void Blender::Start() {
    dis = GetBehaviour<Disassemble>();
    motorAudioSrc = MakeLoopSource(*this, motorSoundClip, "Blender sound");
}

void Blender::Destroyed() {
    // The motor loop's object is destroyed along with the blender, so no sound outlives it.
    if (AudioSource* source = motorAudioSrc.Get()) GetScene().Destroy(source->Owner());
}

void Blender::Turn(float rate, float dt) {
    // The axis is multiplied by the angle, so a unit vector turns at exactly `rate` degrees per
    // second and a zero vector does not turn.
    GetTransform().Rotate(linkedRotationDirection * rate * dt, Space::Self);
}

void Blender::Update() {
    // A piece taken off stands still unless it is exploded; its velocity is kept meanwhile.
    if (dis && dis->GetDisassembled() && !dis->isExploded) return;
    float dt = GetScene().GetTime().deltaTime;
    if (on) {
        Turn(speed, dt);
        // Mirrors the running speed so that coasting starts from it. At speed 200 the loss is 50
        // per second, which reaches 0 after 4 seconds.
        velocity = speed;
    } else if (velocity > 0) {
        Turn(velocity, dt);
        // Spins down in 4 seconds from any speed.
        velocity = std::max(0.0f, velocity - speed * 0.25f * dt);
    }
}

void Blender::OnLinkedRotation(float knobAngle) {
    if (!IsFinite(knobAngle)) return;
    StartSequence(Knob(knobAngle));
}

// Switches the motor or changes its speed. State and click come at once, the motor sound a step
// later, and each switch takes a new number from switches_ so that a waiting step can tell whether
// it is still the latest.
Sequence Blender::Knob(float knobAngle) {
    if (PartOff(dis) || !canOn) co_return;
    const float a = std::abs(knobAngle);
    if (a <= kKnobOffAngle) {
        // Moving the knob about within the off range makes no further clicks.
        if (!on) co_return;
        on = false;
        std::uint32_t mine = ++switches_;
        PlayOnceAt(*this, onSoundClip, "Blender Knob sound");
        // The motor stops with or without a click of its own.
        if (!motorAudioSrc) co_return;
        co_await seconds(kMotorStepSeconds);
        // Checking `on` alone is not enough. In a quick off, on, off the first step wakes with
        // `on` false but holds number 1 while switches_ is 3, so it leaves and the last step does
        // the pausing.
        if (on || mine != switches_) co_return;
        if (AudioSource* source = motorAudioSrc.Get()) source->Pause();
        co_return;
    }
    // The curve meets the off range at 200 degrees per second: 30 * 7.5 - 25. A knob at 100
    // degrees gives 725.
    speed = a * 7.5f - 25;
    if (!on) {
        on = true;
        std::uint32_t mine = ++switches_;
        PlayOnceAt(*this, onSoundClip, "Blender Knob sound");
        if (AudioSource* source = motorAudioSrc.Get()) {
            source->pitch = speed / 400;
            co_await seconds(kMotorStepSeconds);
            // The same test as for switching off: a motor switched off during the wait must not
            // start.
            if (!on || mine != switches_) co_return;
            if (AudioSource* s = motorAudioSrc.Get(); s && !s->IsPlaying()) s->Play();
        }
    }
    // Gives 0.5 just above the off range and 1 at 270 degrees. With the motor already on this is
    // reached without a wait, so turning the knob further changes the pitch with no click.
    if (AudioSource* source = motorAudioSrc.Get()) source->pitch = a * 0.0020833334f + 0.4375f;
    on = true;
}

void Blender::Off() {
    // Knob gives up when canOn is false, so it has to be started before the flag is cleared.
    StartSequence(Knob(0));
    canOn = false;
}

void Blender::OnLinkedDisassemble(DisassembleState state) {
    if (state != DisassembleState::Disassembled) return;
    Off();
    if (Blender* blade = jarBlade.Get(); blade && blade != this) blade->Off();
    // Exchanges the knob's rotation for a pull: no turning, a slide of 0.5 along its negative z
    // axis, and going beyond that takes it off. A knob already off is left as it is.
    if (Disassemble* k = knob.Get(); k && !k->GetDisassembled()) {
        k->rotationDirection = Vec3(0);
        k->rotationMandatory = false;
        k->rotationAngle = 0;
        k->disassembleOnExceedConstraint = true;
        k->constrainDirection = Vec3(0, 0, -1);
        k->constrainDistance = 0.5f;
        k->constrainMandatory = true;
        k->ResetProgressTransform();
    }
}

// ---- Apple ------------------------------------------------------------------------------

void Apple::Reflect(TypeBuilder& t) {
    t.Field<&Apple::blenderBlade>("blenderBlade");
    t.Field<&Apple::targetCollider>("targetCollider");
}

void Apple::FixedUpdate() {
    if (blending) return;
    Blender* blade = blenderBlade.Get();
    // The blade has to be switched on; one that is coasting down does not start a blend.
    if (!blade || !blade->on || !Overlap(targetCollider.Get(), &Owner())) return;
    Log::Trace("apple collide");
    blending = true;  // one blend, however long the overlap lasts
    StartSequence(Blend());
}

Sequence Apple::Blend() {
    for (ParticleSystem* p : Owner().GetBehavioursInChildren<ParticleSystem>(true))
        p->Play();
    co_await seconds(1);
    // Hides the apple instead of destroying it, since its particle systems sit on it or below it
    // and need 4 more seconds to play out.
    if (MeshRenderer* r = GetBehaviour<MeshRenderer>()) r->SetEnabled(false);
    co_await seconds(4);
    GetScene().Destroy(Owner());
}

// ---- RicePot ----------------------------------------------------------------------------

void RicePot::Reflect(TypeBuilder& t) {
    t.Field<&RicePot::rawRice>("rawRice");
    t.Field<&RicePot::cookedRice>("cookedRice");
    t.Field<&RicePot::riceWater>("riceWater");
    t.Field<&RicePot::riceSwitch>("riceSwitch");
    t.Field<&RicePot::riceCookTime>("riceCookTime");
    t.Field<&RicePot::riceSteam>("riceSteam");
    t.Field<&RicePot::slideFactor>("slideFactor");
    t.Field<&RicePot::maxSlide>("maxSlide");
    t.Handler<&RicePot::OnLinkedTouch>(msg::OnLinkedTouch);
    t.Handler<&RicePot::OnLinkedRotation>(msg::OnLinkedRotation);
}

void RicePot::Start() {
    dis = GetBehaviour<Disassemble>();
    touchanim = GetBehaviour<TouchAnim>();
}

void RicePot::OnLinkedRotation(float lidAngle) {
    Disassemble* part = dis.Get();
    if (!part || part->GetDisassembled() || !IsFinite(lidAngle)) return;
    // The tangent grows without bound towards 90 degrees, so larger angles are held at 89, which
    // is 1.553343 radians.
    float radians = lidAngle > 89 ? 1.553343f : lidAngle * kDegToRad;
    // With slideFactor 0.5 a lid at 45 degrees allows a lift of 0.5. The default maxSlide of 2.2
    // is reached just above 77 degrees.
    part->constrainDistance = std::tan(radians) * slideFactor;
    const float moved = part->GetDistanceMoved();
    // A pot being dragged is left to that drag, which now has the new limit.
    if (moved > part->constrainDistance && !part->IsDragging()) {
        // The lid comes down on a lifted pot: push it back in.
        Vec3 at = GetTransform().Position();
        if (TouchAnim* anim = touchanim.Get()) anim->OnSelected();
        bool started = part->StartDrag(at);
        if (TouchAnim* anim = touchanim.Get()) anim->OnDeselected();
        if (started) {
            // The direction is taken to world space to match `at`, and normalized so that the
            // offset below is a true length.
            Vec3 dir = Normalized(GetTransform().TransformDirection(part->constrainDirection));
            // The offset is negative, so the pot moves back: a limit of 0.5 with 0.8 moved gives
            // -0.3 along the lift direction.
            part->DoDrag(at + (part->constrainDistance - moved) * dir);
            part->StopDrag();
        }
    }
    // With the lid open this far the limit stops growing, and pulling past it takes the pot out.
    // Lowering the lid withdraws that again.
    if (part->constrainDistance >= maxSlide) {
        part->constrainDistance = maxSlide;
        part->disassembleOnExceedConstraint = true;
    } else {
        part->disassembleOnExceedConstraint = false;
    }
}

void RicePot::PressSwitchIfOn() {
    ButtonSwitch* button = riceSwitch.Get();
    if (!button) {
        Log::Error("RicePot " + Owner().Path() + ": no riceSwitch to switch the cooker off");
        return;
    }
    // Touched just when on, so a cooker that was switched off in the meantime is left alone.
    if (button->isOn) button->OnTouch();
}

void RicePot::OnLinkedTouch(bool on) {
    if (!on || PartOff(dis)) return;
    // isCooked is set as cooking starts, so switching on again during or after it leads to a
    // switch-off 2 seconds later, not a second batch.
    StartSequence(isCooked ? SwitchOffLater() : Cook());
}

Sequence RicePot::SwitchOffLater() {
    co_await seconds(2);
    PressSwitchIfOn();
}

Sequence RicePot::Cook() {
    // Set before the wait, so that another switch-on meanwhile cannot start a second Cook.
    // Switching off does not stop this sequence.
    isCooked = true;
    if (ParticleLinked* steam = riceSteam.Get()) steam->OnLinkedTouch(true);
    co_await seconds(riceCookTime);
    PressSwitchIfOn();
    if (ParticleLinked* steam = riceSteam.Get()) steam->OnLinkedTouch(false);
    // The switch and the steam are dealt with first, so they go off even when the pot was taken
    // out; the rice then stays raw.
    if (PartOff(dis)) co_return;
    if (SceneObject* water = riceWater.Get()) GetScene().Destroy(*water);
    SceneObject* raw = rawRice.Get();
    if (!raw) {
        Log::Error("RicePot " + Owner().Path() + ": no rawRice to cook");
    } else {
        const Disassemble* rawPart = raw->GetBehaviour<Disassemble>();
        // Raw rice that was itself taken out of the pot is neither destroyed nor replaced by
        // cooked rice. Rice with no Disassemble counts as in place.
        if (!rawPart || rawPart->GetDisassembleState() == DisassembleState::Assembled) {
            GetScene().Destroy(*raw);
            if (SceneObject* cooked = cookedRice.Get()) cooked->SetActive(true);
        }
    }
    SceneObject* cooked = cookedRice.Get();
    if (!cooked) {
        Log::Error("RicePot " + Owner().Path() + ": no cookedRice to show");
    } else if (!cooked->GetBehaviour<TouchAnim>()) {
        // Added just when missing, so the cooked rice does not end up with two.
        cooked->AddBehaviour<TouchAnim>();
    }
    Log::Trace("rice cooked");
}

// ---- RiceCover --------------------------------------------------------------------------

void RiceCover::Reflect(TypeBuilder& t) {
    t.Field<&RiceCover::closeThreshold>("closeThreshold");
    t.Field<&RiceCover::buttonSwitch>("buttonSwitch");
    t.Field<&RiceCover::isClosed>("isClosed");
    t.Field<&RiceCover::onSoundClip>("onSoundClip");
    t.Field<&RiceCover::offSoundClip>("offSoundClip");
    t.Field<&RiceCover::offRotate>("offRotate");
    t.Field<&RiceCover::onRotate>("onRotate");
    t.Field<&RiceCover::closeRotate>("closeRotate");
    t.Handler<&RiceCover::OnLinkedTouch>(msg::OnLinkedTouch);
    t.Handler<&RiceCover::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&RiceCover::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void RiceCover::Start() {
    dis = GetBehaviour<Disassemble>();
}

void RiceCover::OnLinkedTouch(bool on) {
    if (!isClosed || !on) return;
    // Opening frees the latch: the lid may come off and gets a hinge of 90 degrees about its x
    // axis. Without a Disassemble the lid still turns and changes state.
    if (Disassemble* part = dis.Get()) {
        if (part->GetDisassembled()) return;
        part->canDisassemble = true;
        part->rotationDirection = Vec3(1, 0, 0);
        part->rotationAngle = 90;
        part->rotationMandatory = true;
        part->ResetProgressTransform();
    }
    GetTransform().Rotate(onRotate, Space::Self);
    isClosed = false;
    // The lid is near angle 0 right after it pops open, and without this flag the next rotation
    // message could shut it again.
    initialOpen = true;
    PlayButtonClick(*this, true, onSoundClip, offSoundClip);
}

void RiceCover::OnLinkedRotation(float angle) {
    if (PartOff(dis) || !IsFinite(angle)) return;
    // Shuts when the angle is back at 0, but only after a real lift. With threshold 10, going to 5
    // and back leaves the lid open; going to 12 and back shuts it.
    if (!isClosed && std::abs(angle) < 1e-3f && !initialOpen) {
        if (Disassemble* part = dis.Get()) {
            // The reverse of opening: a shut lid can neither turn nor be taken off.
            part->canDisassemble = false;
            part->rotationDirection = Vec3(0);
            part->rotationAngle = 0;
            part->rotationMandatory = false;
            part->ResetProgressTransform();
        }
        GetTransform().Rotate(offRotate, Space::Self);
        isClosed = true;
        PlayButtonClick(*this, false, onSoundClip, offSoundClip);
        // Shutting the lid starts the cooker.
        if (ButtonSwitch* button = buttonSwitch.Get()) {
            // Set before the touch so that the press is allowed, and again after it so that the
            // flag ends up true whatever OnTouch does to it.
            button->canOn = true;
            button->OnTouch();
            button->canOn = true;
        } else {
            Log::Error("RiceCover " + Owner().Path() + ": no buttonSwitch to start the cooker");
        }
    } else if (angle > closeThreshold) {
        initialOpen = false;
    }
}

void RiceCover::OnLinkedDisassemble(DisassembleState state) {
    if (state != DisassembleState::Disassembled) return;
    Disassemble* part = dis.Get();
    if (!part || part->GetDisassembled()) return;
    // The part that held the lid is gone: a shut lid is no longer latched either.
    if (isClosed) OnLinkedTouch(true);
    // With that part gone, turning the lid past its limit takes it off.
    part->disassembleOnExceedConstraint = true;
}

}  // namespace tf

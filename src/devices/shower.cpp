/*
 * Sends a shower's water to the right outlet and lets its hose come loose. The button toggles the
 * water, and each touch, linked disassembly or joint break reroutes: all jets stop, the outlet is
 * worked out from the parts and joints still in place, and the pump follows shortly after. Start
 * has to run while the joints are whole, because a break is recognised by comparing with what it
 * recorded. Separately, clamps report opening and closing to the hose, which counts them to decide
 * whether it may be taken off.
 */
#include "devices/shower.h"

#include <algorithm>

#include "devices/device_sound.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/physics/joint.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/particles.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(ShowerButton);
TF_BEHAVIOUR(Hose);
TF_BEHAVIOUR(HoseClamp);

namespace {

constexpr float kPumpDelay = 0.25f;  // seconds from the routing to the pump
constexpr std::size_t kTargetsNeeded = 4;

// A missing part counts as having no fixed joint.
bool HasFixedJoint(const Disassemble* part) {
    if (!part) return false;
    for (const Joint* j : JointsOn(part->Owner()))
        if (j->GetKind() == Joint::Kind::Fixed) return true;
    return false;
}

void SetJets(const Disassemble* part, bool play) {
    if (!part) return;
    for (ParticleSystem* p : part->Owner().GetBehavioursInChildren<ParticleSystem>(true))
        play ? p->Play() : p->Stop();
}

}  // namespace

// ---- ShowerButton ------------------------------------------------------------------------

void ShowerButton::Reflect(TypeBuilder& t) {
    t.Field<&ShowerButton::showerTargets>("showerTargets");
    t.Field<&ShowerButton::prereqShowers>("prereqShowers");
    t.Field<&ShowerButton::isOn>("isOn");
    t.Field<&ShowerButton::canOn>("canOn");
    t.Field<&ShowerButton::onSoundClip>("onSoundClip");
    t.Field<&ShowerButton::pumpSoundClip>("pumpSoundClip");
    t.Field<&ShowerButton::offSoundClip>("offSoundClip");
    t.Handler<&ShowerButton::OnTouch>(msg::OnTouch);
    t.Handler<&ShowerButton::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&ShowerButton::OnJointBreak>(events::JointBreak);
}

void ShowerButton::Start() {
    // Too few targets are reported but not fatal: later lookups treat an index past the end as an
    // empty target.
    if (showerTargets.size() < kTargetsNeeded)
        Log::Error("ShowerButton " + Owner().Path() + ": " + std::to_string(showerTargets.size()) +
                   " shower targets, the routing needs 4 (arm, its joint, hose, head)");
    pump_ = Ref<AudioSource>(MakeLoopSource(*this, pumpSoundClip, "Shower sound"));
    for (std::size_t k = 0; k < 2; ++k) {
        // Gives indices 1 and 3, the arm's joint and the head. Recording which had a fixed joint
        // at the start lets Outlet tell a broken joint from one that was not there.
        const std::size_t i = 2 * k + 1;
        jointed_[k] = i < showerTargets.size() && HasFixedJoint(showerTargets[i].Get());
    }
}

void ShowerButton::Destroyed() {
    if (AudioSource* source = pump_.Get()) GetScene().Destroy(source->Owner());
}

Disassemble* ShowerButton::Outlet() const {
    auto at = [&](std::size_t i) {
        return i < showerTargets.size() ? showerTargets[i].Get() : nullptr;
    };
    // A joint broken at the arm or at the hose lets the water out where it broke.
    if (jointed_[0] && !HasFixedJoint(at(1))) return at(0);
    if (jointed_[1] && !HasFixedJoint(at(3))) return at(2);
    for (std::size_t i = 0; i + 1 < showerTargets.size(); ++i) {
        const Disassemble* next = at(i + 1);
        // The water comes out of the last part before the first gap: if target 2 is off its place,
        // target 1 is the outlet. With no gap it is the last target.
        if (next && next->GetDisassembleState() != DisassembleState::Assembled) return at(i);
    }
    return showerTargets.empty() ? nullptr : at(showerTargets.size() - 1);
}

void ShowerButton::OnTouch() {
    if (!canOn) return;
    isOn = !isOn;
    // Both clips have to be set, otherwise neither touch makes a sound.
    if (onSoundClip && offSoundClip)
        PlayOnceAt(*this, isOn ? onSoundClip : offSoundClip, "Shower Button sound");
    StartSequence(Route());
}

void ShowerButton::OnLinkedDisassemble() {
    if (std::any_of(prereqShowers.begin(), prereqShowers.end(),
                    [](const Ref<Disassemble>& p) { return p && p->GetDisassembled(); })) {
        // A missing prerequisite stops the water, and with canOn cleared later touches do nothing.
        isOn = false;
        canOn = false;
    }
    // Reroutes even when the prerequisites hold, since the part that came off may have moved the
    // outlet.
    StartSequence(Route());
}

void ShowerButton::OnJointBreak(float) {
    StartSequence(RouteAfterFrame());
}

Sequence ShowerButton::RouteAfterFrame() {
    co_await end_of_frame();  // the broken joint is gone by then
    StartSequence(Route());
}

Sequence ShowerButton::Route() {
    // Stops every target first, because the previous outlet may not be the new one.
    for (const Ref<Disassemble>& target : showerTargets)
        SetJets(target.Get(), false);
    Disassemble* outlet = Outlet();
    showerTarget_ = Ref<Disassemble>(outlet);
    SetJets(outlet, isOn);
    if (!pump_) co_return;
    co_await seconds(kPumpDelay);
    if (AudioSource* pump = pump_.Get()) {
        // isOn is read after the wait, so overlapping routes agree on the latest state: on and
        // then off within 0.25 seconds does not start the pump.
        if (isOn && !pump->IsPlaying()) pump->Play();
        if (!isOn && pump->IsPlaying()) pump->Pause();
    }
}

// ---- Hose --------------------------------------------------------------------------------

void Hose::Reflect(TypeBuilder& t) {
    t.Field<&Hose::count>("count");
    t.Field<&Hose::jointCount>("jointCount");
    t.Handler<&Hose::OnClampOpen>(msg::OnClampOpen);
    t.Handler<&Hose::OnClampClose>(msg::OnClampClose);
    t.Handler<&Hose::OnJointBreak>(events::JointBreak);
}

void Hose::Start() {
    dis_ = Ref<Disassemble>(GetBehaviour<Disassemble>());
}

// A false result also means that dis_ is set, which is why the handlers below use it without a
// check of their own.
bool Hose::Loose() const {
    const Disassemble* part = dis_.Get();
    return !part || part->GetDisassembled();
}

void Hose::OnClampOpen() {
    if (Loose() || count <= 0) return;
    Log::Trace("clamp open");
    // The hose is freed by the last clamp: with count 2 the first opening leaves 1 and the second
    // frees it.
    if (--count == 0) dis_->canDisassemble = true;
}

void Hose::OnClampClose() {
    // A negative count makes the hose ignore its clamps, as neither handler changes it. From 0,
    // closing one clamp locks the hose again.
    if (Loose() || count < 0) return;
    Log::Trace("clamp close");
    if (++count > 0) dis_->canDisassemble = false;
}

void Hose::OnJointBreak(float) {
    if (Loose() || jointCount <= 0) return;
    // The hose holds until its last counted joint breaks; with jointCount 2 the first break just
    // lowers the count.
    if (--jointCount > 0) return;
    dis_->OnDisassemble();
    if (Rigidbody* rb = GetBehaviour<Rigidbody>()) {
        // Freezes the detached hose where it is, so physics does not carry it away.
        rb->SetFreezePosition(true, true, true);
        rb->SetFreezeRotation(true, true, true);
    }
}

// ---- HoseClamp ---------------------------------------------------------------------------

void HoseClamp::Reflect(TypeBuilder& t) {
    t.Field<&HoseClamp::hose>("hose");
    t.Field<&HoseClamp::clampDistance>("clampDistance");
    t.Field<&HoseClamp::openSoundClip>("openSoundClip");
    t.Field<&HoseClamp::closeSoundClip>("closeSoundClip");
    t.Handler<&HoseClamp::OnLinkedMovement>(msg::OnLinkedMovement);
}

void HoseClamp::OnLinkedMovement(float distance) {
    Disassemble* h = hose.Get();
    if (!h || !IsFinite(distance)) return;
    // isOpen makes each crossing count once, which keeps the hose's count right. With
    // clampDistance 0.5, moving through 0.3, 0.6 and 0.7 sends one opening, and going back to 0.4
    // sends one closing.
    if (!isOpen && distance >= clampDistance) {
        Send(h->Owner(), msg::OnClampOpen);
        isOpen = true;
        PlayOnceAt(*this, openSoundClip, "HoseClamp sound");
    } else if (isOpen && distance < clampDistance) {
        Send(h->Owner(), msg::OnClampClose);
        isOpen = false;
        PlayOnceAt(*this, closeSoundClip, "HoseClamp sound");
    }
}

}  // namespace tf

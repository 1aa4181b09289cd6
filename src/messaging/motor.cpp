/*
 * Turns a part while its on flag is set and passes its angle to listeners such as the sliding
 * shaft. Touch and disassemble messages start the On and Off sequences, which flip the flag before
 * their first wait and then deal with sound alone. Update reads the flag on its own schedule to
 * ramp the velocity up or let it coast, so motion does not wait for a clip to end.
 * MotorLinearShaft turns the reported angle into an offset from a position it records once.
 */
#include "messaging/motor.h"

#include <algorithm>
#include <cmath>

#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(Motor);
TF_BEHAVIOUR(MotorLinearShaft);

namespace {
constexpr float kSoundStepSeconds = 0.25f;  // start and stop without a clip of their own
}

void Motor::Reflect(TypeBuilder& t) {
    t.Field<&Motor::on>("on");
    t.Field<&Motor::canOn>("canOn");
    t.Field<&Motor::speed>("speed");
    t.Field<&Motor::damping>("damping");
    t.Field<&Motor::ramping>("ramping");
    t.Field<&Motor::linkedRotationDirection>("linkedRotationDirection");
    t.Field<&Motor::motorOnSoundClip>("motorOnSoundClip");
    t.Field<&Motor::motorSoundClip>("motorSoundClip");
    t.Field<&Motor::motorOffSoundClip>("motorOffSoundClip");
    t.Field<&Motor::motorListeners>("motorListeners");
    t.Handler<&Motor::OnLinkedTouch>(msg::OnLinkedTouch);
    t.Handler<&Motor::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&Motor::SetPitch>(msg::SetPitch);
}

void Motor::Start() {
    dis = GetBehaviour<Disassemble>();
    // Without a running clip there is no source, and On and Off then return right after setting
    // the flag, so the start and stop clips stay silent too.
    if (!motorSoundClip) return;
    // Not a child of the motor: it stays where the motor started.
    SceneObject& holder = GetScene().CreateObject("Motor sound");
    holder.GetTransform().SetPosition(GetTransform().Position());
    AudioSource& source = holder.AddBehaviour<AudioSource>();
    source.playOnAwake = false;
    source.loop = true;
    source.clip = motorSoundClip;
    source.spatialBlend = 1;
    source.rolloffMode = AudioRolloff::Linear;
    motorAudioSrc = &source;
    // A motor that starts on hums from the start.
    if (on) source.Play();
}

void Motor::Destroyed() {
    // The loop would hum on after the motor is gone.
    if (AudioSource* source = motorAudioSrc.Get()) GetScene().Destroy(source->Owner());
}

AudioSource* Motor::MotorAudioSource() const {
    return motorAudioSrc.Get();
}

void Motor::OnLinkedTouch() {
    if (!canOn) return;
    if (on) {
        Log::Trace("motor off");
        StartSequence(Off());
    } else {
        Log::Trace("motor on");
        StartSequence(On());
    }
}

void Motor::OnLinkedDisassemble(DisassembleState state) {
    // Loosening is enough: both InProgress and Disassembled stop the motor.
    if (state == DisassembleState::Assembled) return;
    StartSequence(Off());
    // Off tests on and not canOn, so the stop still goes through; from here on On refuses every
    // start.
    canOn = false;
}

void Motor::SetPitch(float pitch) {
    if (AudioSource* source = motorAudioSrc.Get()) source->pitch = pitch;
}

Sequence Motor::On() {
    if (!canOn || on) co_return;
    on = true;
    // Switching on, off and on again during one start clip gives the counts 1, 2 and 3. The first
    // On then wakes with on true but 1 != 3, so only the last one starts the loop.
    std::uint32_t mine = ++switches_;
    if (!motorAudioSrc) co_return;
    if (motorOnSoundClip) {
        // The one-shot object goes by itself after the clip's length.
        PlayClipAt(GetScene(), *motorOnSoundClip.data, GetTransform().Position(), "Motor On sound");
        co_await seconds(motorOnSoundClip.data->Length());
    } else {
        co_await seconds(kSoundStepSeconds);
    }
    // Switched off (or its part lost) meanwhile: no hum.
    if (!on || mine != switches_) co_return;
    // Fetched again because the sound object may have been destroyed during the wait.
    if (AudioSource* source = motorAudioSrc.Get()) source->Play();
}

Sequence Motor::Off() {
    if (!on) co_return;
    on = false;
    std::uint32_t mine = ++switches_;
    if (!motorAudioSrc) co_return;
    if (motorOffSoundClip) {
        motorAudioSrc->Pause();
        PlayClipAt(GetScene(), *motorOffSoundClip.data, GetTransform().Position(),
                   "Motor Off sound");
        co_return;
    }
    // With no stop clip the loop runs on for this moment before it is paused.
    co_await seconds(kSoundStepSeconds);
    if (on || mine != switches_) co_return;  // switched on again: its own start runs
    if (AudioSource* source = motorAudioSrc.Get()) source->Pause();
}

void Motor::Turn(float dt) {
    GetTransform().Rotate(linkedRotationDirection * velocity * dt, Space::Self);
}

void Motor::Update() {
    // A released part keeps its velocity but neither turns nor reports; one marked isExploded
    // carries on.
    if (dis && dis->GetDisassembled() && !dis->isExploded) return;
    float dt = GetScene().GetTime().deltaTime;
    if (on) {
        Turn(dt);
        // With speed 200 and ramping 10 the rate gains 2000 per second, so 0.02 s frames add 40
        // each and full speed takes five frames. The turn above still uses the rate from the frame
        // before.
        if (velocity < speed) velocity = std::min(speed, velocity + speed * ramping * dt);
    } else if (velocity > 0) {
        Turn(dt);
        // With damping 0.1 and speed 200 the rate loses 20 per second, so a full coast lasts 10
        // seconds. The clamp ends it at exactly 0.
        velocity = std::max(0.0f, velocity - damping * speed * dt);
    }
    // A direction of (0, 0, 1) picks out the z angle. Listeners get this at rest as well.
    float angle = glm::dot(GetTransform().LocalEulerAngles(), linkedRotationDirection);
    SendToListeners(motorListeners, msg::OnLinkedMotor, angle);
}

void MotorLinearShaft::Reflect(TypeBuilder& t) {
    t.Field<&MotorLinearShaft::linkedTranslationDirection>("linkedTranslationDirection");
    t.Field<&MotorLinearShaft::radius>("radius");
    t.Handler<&MotorLinearShaft::OnLinkedMotor>(msg::OnLinkedMotor);
}

void MotorLinearShaft::Start() {
    dis = GetBehaviour<Disassemble>();
    // An early motor message may already have run this and moved the object. Reading the position
    // again in the regular start would take the shifted place as the origin.
    if (!started_) oriPosition = GetTransform().LocalPosition();
    started_ = true;
}

void MotorLinearShaft::OnLinkedMotor(float angle) {
    // A motor may be heard before this behaviour has started: the pose then is the origin.
    if (!started_) Start();
    if (dis && dis->GetDisassembled()) return;
    if (!IsFinite(angle)) return;
    // Worked out from the origin each time, so no error builds up: radius 0.5 gives +0.5 at 90
    // degrees, 0 at 180 and -0.5 at 270.
    GetTransform().SetLocalPosition(oriPosition + radius * std::sin(angle * kDegToRad) *
                                                      linkedTranslationDirection);
}

}  // namespace tf

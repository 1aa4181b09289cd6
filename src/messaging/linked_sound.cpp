/*
 * Plays and stops emitters in answer to switch and part-state messages. The handlers choose a
 * timed sequence, which sets the on flag at once and calls a virtual hook when its wait is over.
 * The two subclasses differ only in the component type their hooks look up.
 */
#include "messaging/linked_sound.h"

#include "messaging/messages.h"
#include "platform/audio/audio.h"
#include "platform/render/particles.h"

namespace tf {

TF_BEHAVIOUR(LinkedSound);
TF_BEHAVIOUR(ParticleLinked);

void LinkedEmitter::Reflect(TypeBuilder& t) {
    t.Field<&LinkedEmitter::on>("on");
    t.Field<&LinkedEmitter::canOn>("canOn");
    t.Field<&LinkedEmitter::emitterOnDelay>("emitterOnDelay");
    t.Field<&LinkedEmitter::emitterOffDelay>("emitterOffDelay");
    t.Field<&LinkedEmitter::negateTinkerfall>("negateTinkerfall");
    t.Handler<&LinkedEmitter::OnLinkedTouch>(msg::OnLinkedTouch);
    t.Handler<&LinkedEmitter::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void LinkedEmitter::OnLinkedTouch(bool s) {
    if (!canOn) return;
    if (!on && s) {
        StartSequence(On());
    } else if (on && !s) {
        StartSequence(Off());
    }
}

void LinkedEmitter::OnLinkedDisassemble(DisassembleState state) {
    if (state == DisassembleState::Assembled) return;
    // The first step of On runs now, while canOn still holds.
    StartSequence(negateTinkerfall ? On() : Off());
    // Stops later switch messages and later runs of On, but not a sequence that is already
    // waiting, since canOn is not read again after the delay.
    canOn = false;
}

// A pending start is not cancelled by a later Off: the two run side by side, each judged
// when it was started.
Sequence LinkedEmitter::On() {
    // An emitter that is already on leaves here, so a part coming loose with negateTinkerfall does
    // not start it a second time.
    if (!canOn || on) co_return;
    // Set before the wait, so a second switch-on during the delay is turned away in OnLinkedTouch
    // and queues no further start.
    on = true;
    co_await seconds(emitterOnDelay);
    StartEmitters();
}

Sequence LinkedEmitter::Off() {
    on = false;
    co_await seconds(emitterOffDelay);
    StopEmitters();
}

void LinkedSound::StartEmitters() {
    for (AudioSource* source : Owner().GetBehavioursInChildren<AudioSource>())
        source->Play();
}

void LinkedSound::StopEmitters() {
    for (AudioSource* source : Owner().GetBehavioursInChildren<AudioSource>())
        source->Stop();
}

void ParticleLinked::StartEmitters() {
    for (ParticleSystem* particles : Owner().GetBehavioursInChildren<ParticleSystem>())
        particles->Play();
}

void ParticleLinked::StopEmitters() {
    for (ParticleSystem* particles : Owner().GetBehavioursInChildren<ParticleSystem>())
        particles->Stop();
}

}  // namespace tf

/*
 * Measures the speed of a turning part from successive angle reports, then lets it coast and slow
 * down after release. OnLinkedRotation keeps velocity up to date, the drag messages switch
 * isDragging, and Update takes over once the drag has ended. Brake writes the wheel's drag, which
 * Update reads on each coasting frame, so braking acts on a wheel already in motion.
 */
#include "parts/momentum.h"

#include <cmath>
#include <string>

#include "messaging/messages.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(Momentum);
TF_BEHAVIOUR(Brake);

void Momentum::Reflect(TypeBuilder& t) {
    t.Field<&Momentum::speedMultiplier>("speedMultiplier");
    t.Field<&Momentum::drag>("drag");
    t.Field<&Momentum::momentumSoundClip>("momentumSoundClip");
    t.Field<&Momentum::listeners>("listeners");
    t.Handler<&Momentum::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&Momentum::OnDragStart>(msg::OnDragStart);
    t.Handler<&Momentum::OnDragStop>(msg::OnDragStop);
    t.Handler<&Momentum::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&Momentum::OnLinkedCrash>(msg::OnLinkedCrash);
}

void Momentum::Start() {
    Disassemble* part = GetBehaviour<Disassemble>();
    dis = Ref<Disassemble>(part);
    // Copied once; a later change to the part's direction is not followed here.
    rotationDirection = part ? part->rotationDirection : Vec3(0);
    if (momentumSoundClip) {
        // A child, so that the sound follows the wheel and goes with it.
        SceneObject& holder = GetScene().CreateObject("Momentum sound", &Owner());
        holder.GetTransform().SetLocalPosition(Vec3(0));
        AudioSource& source = holder.AddBehaviour<AudioSource>();
        source.clip = momentumSoundClip;
        source.loop = true;
        source.spatialBlend = 1;
        source.playOnAwake = false;
        momentumAudioSrc = Ref<AudioSource>(&source);
    }
}

bool Momentum::PartOff() const {
    const Disassemble* part = dis.Get();
    return part && part->GetDisassembled();
}

void Momentum::StopSound() {
    if (AudioSource* source = momentumAudioSrc.Get()) source->Stop();
}

void Momentum::OnLinkedRotation(float angle) {
    if (PartOff()) return;
    double now = GetScene().GetTime().time;
    if (!isInit) {
        // The first report is just a starting point, as a speed needs two.
        prevAngle = angle;
        prevTime = now;
        isInit = true;
        return;
    }
    // Two reports in the same instant carry no speed; the next one measures across both.
    double elapsed = now - prevTime;
    if (!(elapsed > 0)) return;
    // With a multiplier of 1, going from 10 to 16 degrees in 0.1 s gives 60 degrees per second.
    float measured = speedMultiplier * (angle - prevAngle) / static_cast<float>(elapsed);
    // A result that is not finite keeps the previous speed, but the angle and time still move on,
    // so the next measurement starts afresh.
    if (std::isfinite(measured)) velocity = measured;
    prevAngle = angle;
    prevTime = now;
}

void Momentum::OnDragStart() {
    if (!PartOff()) isDragging = true;
}

void Momentum::OnDragStop() {
    if (PartOff()) return;
    isDragging = false;
    initialVelocity = speedMultiplier * velocity;
    AudioSource* source = momentumAudioSrc.Get();
    if (!source) return;
    // A wheel let go at rest or while turning backwards does not coast, so it gets no sound.
    if (velocity > 0) {
        source->Play();
    } else {
        source->Stop();
    }
}

void Momentum::Update() {
    const Disassemble* part = dis.Get();
    // A part taken off stops coasting here, whereas an exploded one may run on.
    if (part && part->GetDisassembled() && !part->isExploded) return;
    if (!isInit || isDragging || !(velocity > 0)) return;

    float dt = GetScene().GetTime().deltaTime;
    if (AudioSource* source = momentumAudioSrc.Get()) {
        float ratio = initialVelocity > 0 ? velocity / initialVelocity : 1;
        // At half the initial speed the pitch is 0.7, and it sinks towards 0.4 as the wheel comes
        // to rest.
        source->pitch = Lerp(0.4f, 1, ratio);
    }
    Transform& transform = GetTransform();
    transform.SetLocalEulerAngles(transform.LocalEulerAngles() + rotationDirection * velocity * dt);
    // A drag of 100 over a 0.02 s frame takes off 2 degrees per second; with a drag of 0 the wheel
    // does not slow.
    velocity -= drag * dt;
    // Exactly 0 is at rest too: nothing would stop the sound later.
    if (!(velocity > 0)) {
        velocity = 0;
        StopSound();
    }
    // The component-wise product picks out the turning axis: angles (0, 30, 0) with direction (0,
    // 1, 0) give 30. Being a length, it carries no sign.
    float angle = glm::length(transform.LocalEulerAngles() * rotationDirection);
    SendToListeners(listeners, msg::OnLinkedRotation, angle);
}

void Momentum::OnLinkedDisassemble(DisassembleState partState) {
    // Update returns early for a part that is off, so the loop has to be stopped here.
    if (partState == DisassembleState::Disassembled) StopSound();
}

void Momentum::OnLinkedCrash(SceneObject*) {
    velocity = 0;
    StopSound();
}

void Brake::Reflect(TypeBuilder& t) {
    t.Field<&Brake::wheel>("wheel");
    t.Field<&Brake::maxAngle>("maxAngle");
    t.Field<&Brake::minDrag>("minDrag");
    t.Field<&Brake::maxDrag>("maxDrag");
    t.Handler<&Brake::OnLinkedRotation>(msg::OnLinkedRotation);
}

void Brake::OnLinkedRotation(float angle) {
    Momentum* target = wheel.Get();
    if (!target) return;
    float turned = std::abs(angle);
    float value = 0;
    if (maxAngle != 0) {
        // With the defaults, 45 degrees gives 100 + 45 * 900 / 90 = 550, and 180 degrees gives
        // 1900. The sign of the turn was dropped above, so both directions brake alike.
        value = minDrag + turned * (maxDrag - minDrag) / maxAngle;
    } else {
        // No span to spread the drag over: the lever is either at rest or fully on.
        if (!reported) {
            reported = true;
            Log::Error(Owner().Name() + ": brake maxAngle is 0; using maxDrag once turned");
        }
        value = turned > 0 ? maxDrag : minDrag;
    }
    // The wheel keeps its last drag when the result is not finite.
    if (!std::isfinite(value)) return;
    target->drag = value;
    Log::Trace("brake: " + Log::Number(value));
}

}  // namespace tf

/*
 * Pushes a body in two ways. OnValue adds a fixed force and torque once for each linked value and
 * stores the value in delta; FixedUpdate then pushes on every physics step by the constant
 * directions times delta, and starts or stops the sliding sound by the body's speed. Both make the
 * body from its prepared settings when it is missing, and neither pushes once canOn is false or
 * the part is off.
 */
#include "messaging/linked_force.h"

#include <algorithm>

#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(LinkedForce);

namespace {

constexpr float kSoundSpeed = 0.1f;  // m/s above which the sliding sound plays

bool IsZero(Vec3 v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// The object's body, made from its prepared settings when it has none; null without either.
Rigidbody* EnsureBody(SceneObject& o) {
    if (Rigidbody* body = o.GetBehaviour<Rigidbody>()) return body;
    if (PrepRigidbody* prep = o.GetBehaviour<PrepRigidbody>()) return &prep->CreateRigidbody();
    return nullptr;
}

}  // namespace

void LinkedForce::Reflect(TypeBuilder& t) {
    t.Field<&LinkedForce::linkedForceDirection>("linkedForceDirection");
    t.Field<&LinkedForce::linkedTorqueDirection>("linkedTorqueDirection");
    t.Field<&LinkedForce::linkedConstantForceDirection>("linkedConstantForceDirection");
    t.Field<&LinkedForce::linkedConstantTorqueDirection>("linkedConstantTorqueDirection");
    t.Field<&LinkedForce::canOn>("canOn");
    t.Field<&LinkedForce::disableOnCollisionWith>("disableOnCollisionWith");
    t.Field<&LinkedForce::delta>("delta");
    t.Handler<&LinkedForce::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&LinkedForce::OnLinkedMovement>(msg::OnLinkedMovement);
    t.Handler<&LinkedForce::OnTriggerEnter>(events::TriggerEnter);
}

void LinkedForce::Start() {
    dis = GetBehaviour<Disassemble>();
}

// An object without a part component never counts as off, and a part counts only once its state is
// Disassembled.
bool LinkedForce::PartOff() const {
    const Disassemble* part = dis.Get();
    return part && part->GetDisassembleState() == DisassembleState::Disassembled;
}

void LinkedForce::StopSound() {
    AudioSource* sound = GetBehaviour<AudioSource>();
    if (sound && sound->IsPlaying()) sound->Stop();
}

void LinkedForce::OnValue(float v) {
    if (!canOn) return;
    // Stored before the part check, so delta keeps following the sender even while the part is
    // off.
    delta = v;
    if (PartOff()) return;
    // This comes before the directions are tested, so a value can create the body even when both
    // directions are zero.
    Rigidbody* body = EnsureBody(Owner());
    if (!body) return;
    // Every message pushes by the same amount, whatever its value.
    if (!IsZero(linkedForceDirection)) body->AddRelativeForce(linkedForceDirection);
    if (!IsZero(linkedTorqueDirection)) body->AddRelativeTorque(linkedTorqueDirection);
}

void LinkedForce::FixedUpdate() {
    if (!canOn) return;
    if (PartOff()) {
        StopSound();
        return;
    }
    if (IsZero(linkedConstantForceDirection) || delta == 0) return;
    Rigidbody* body = EnsureBody(Owner());
    if (!body) return;
    // A kinematic body is not pushed, but its sound still follows its velocity.
    if (!body->isKinematic) {
        // The sign of delta sets the sense: a direction of (0, 0, 10) with a delta of -0.5 pushes
        // by (0, 0, -5).
        body->AddRelativeForce(linkedConstantForceDirection * delta);
        body->AddRelativeTorque(linkedConstantTorqueDirection * delta);
    }
    if (AudioSource* sound = GetBehaviour<AudioSource>()) {
        const bool moving = glm::length(body->Velocity()) > kSoundSpeed;
        if (moving && !sound->IsPlaying()) sound->Play();
        if (!moving && sound->IsPlaying()) sound->Stop();
    }
}

void LinkedForce::OnTriggerEnter(Ref<Collider> other) {
    const Collider* c = other.Get();
    if (!c) return;
    const SceneObject* o = &c->Owner();
    const bool listed = std::any_of(disableOnCollisionWith.begin(), disableOnCollisionWith.end(),
                                    [o](const Ref<SceneObject>& r) { return r.Get() == o; });
    if (!listed) return;
    Log::Trace("linked force disable");
    // The sound has to stop here, because FixedUpdate returns at once when canOn is false and
    // would leave it playing.
    StopSound();
    canOn = false;
}

}  // namespace tf

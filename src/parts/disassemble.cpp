#include "parts/disassemble.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "camera/touch_anim.h"
#include "core/game_manager.h"
#include "messaging/messages.h"
#include "parts/prep_rigidbody.h"
#include "platform/audio.h"
#include "platform/collider.h"
#include "platform/joint.h"
#include "platform/log.h"
#include "platform/rigidbody.h"

namespace tf {

TF_BEHAVIOUR(Disassemble);

namespace {

// The turning reference is set up again at the next drag when it holds this value.
constexpr Vec3 kSetUpAgain{1, 1, 1};
// Touch directions shorter than this (metres) give no usable turning direction.
constexpr float kMinDirection = 1e-6f;
// A turn held at an end follows the finger again once it is back within about 18 degrees.
constexpr float kResumeCosine = 0.95f;

// Angle in degrees (0 to 360) and unit axis of a rotation; the identity gives 0 about x.
void ToAngleAxis(Quat q, float& degrees, Vec3& axis) {
    q = glm::normalize(q);
    float w = Clamp(q.w, -1.0f, 1.0f);
    degrees = 2.0f * std::acos(w) * kRad2Deg;
    float s = std::sqrt(std::max(0.0f, 1.0f - w * w));
    axis = s < 1e-6f ? kRight : Vec3(q.x, q.y, q.z) / s;
}

bool HasBody(const SceneObject& object) {
    return object.GetBehaviour<Rigidbody>() || object.GetBehaviour<PrepRigidbody>();
}

void MakeDynamic(Rigidbody& body) {
    body.isKinematic = false;
    body.useGravity = true;
}

void Unfreeze(Rigidbody& body) {
    body.SetFreezePosition(false, false, false);
    body.SetFreezeRotation(false, false, false);
}

std::string Number(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

void Disassemble::Reflect(TypeBuilder& t) {
    t.Field<&Disassemble::disassembleState>("disassembleState");
    t.Field<&Disassemble::autoDisassemble>("autoDisassemble");
    t.Field<&Disassemble::canDisassemble>("canDisassemble");
    t.Field<&Disassemble::constrainDirection>("constrainDirection");
    t.Field<&Disassemble::constrainMandatory>("constrainMandatory");
    t.Field<&Disassemble::constrainDistance>("constrainDistance");
    t.Field<&Disassemble::constrainMinDistance>("constrainMinDistance");
    t.Field<&Disassemble::freeRotation>("freeRotation");
    t.Field<&Disassemble::rotationDirection>("rotationDirection");
    t.Field<&Disassemble::rotationMandatory>("rotationMandatory");
    t.Field<&Disassemble::rotationAngle>("rotationAngle");
    t.Field<&Disassemble::rotationMinAngle>("rotationMinAngle");
    t.Field<&Disassemble::disassembleOnExceedMinConstraint>("disassembleOnExceedMinConstraint");
    t.Field<&Disassemble::disassembleOnExceedConstraint>("disassembleOnExceedConstraint");
    t.Field<&Disassemble::renableCollisionsOnDisassemble>("renableCollisionsOnDisassemble");
    t.Field<&Disassemble::prerequisites>("prerequisites");
    t.Field<&Disassemble::listeners>("listeners");
    t.Field<&Disassemble::disassembleSound>("disassembleSound");
    t.Field<&Disassemble::finishSound>("finishSound");
    t.Field<&Disassemble::canExplode>("canExplode");
    t.Field<&Disassemble::isExploded>("isExploded");
    t.Field<&Disassemble::isOptional>("isOptional");
    t.Field<&Disassemble::isScoring>("isScoring");
    t.Field<&Disassemble::breakJoints>("breakJoints");
    t.Field<&Disassemble::collisionThreshold>("collisionThreshold");
    t.Field<&Disassemble::rigidbodyDieTime>("rigidbodyDieTime");
    t.Field<&Disassemble::selfDestruct>("selfDestruct");
    t.Field<&Disassemble::outOfBoundsDestroy>("outOfBoundsDestroy");
    t.Field<&Disassemble::redirectDrag>("redirectDrag");
    t.Handler<&Disassemble::OnDisassemble>(msg::OnDisassemble);
}

void Disassemble::Start() {
    SetUp();
}

// Also run by the first drag or state change when those come before the start hook.
void Disassemble::SetUp() {
    if (setUp_) return;
    setUp_ = true;
    constrainDirection = Normalized(constrainDirection);
    initialOrientation = GetTransform().LocalRotation();
}

void Disassemble::Destroyed() {
    if (SceneObject* frame = progressTransform.Get()) GetScene().Destroy(*frame);
    progressTransform.Reset();
}

// ---- state and rules

bool Disassemble::CanDisassemble() const {
    if (GetDisassembled() || !canDisassemble) return false;
    for (const Ref<SceneObject>& entry : prerequisites) {
        SceneObject* object = entry.Get();
        if (!object) continue;  // destroyed: gone
        // An object without a part component has nothing to wait for.
        const Disassemble* part = object->GetBehaviour<Disassemble>();
        if (part && !part->GetDisassembled()) return false;
    }
    return true;
}

bool Disassemble::HasConstraints() const {
    if (GetDisassembled()) return false;
    return constrainDistance > 0 || rotationAngle != 0;
}

bool Disassemble::CanDrag() const {
    const TouchAnim* anim = GetBehaviour<TouchAnim>();
    if (!anim || !anim->IsSelected()) return false;
    if (CanDisassemble() || GetDisassembled()) return true;
    return !disassembleOnExceedConstraint && (rotationAngle != 0 || constrainDistance != 0);
}

// ---- the two-stage transition

void Disassemble::OnDisassemble() {
    SetUp();
    switch (disassembleState) {
        case DisassembleState::Assembled:
            Loosen();
            break;
        case DisassembleState::InProgress:
            Release();
            break;
        case DisassembleState::Disassembled:
            break;
    }
}

void Disassemble::Loosen() {
    if (GetBehaviour<AudioSource>() && disassembleSound) PlayOneShot(disassembleSound);

    Rigidbody* body = GetBehaviour<Rigidbody>();
    if (body) {
        MakeDynamic(*body);
    } else if (!HasConstraints()) {
        body = CreatePreparedBody();
    }

    if (SceneObject* parent = Owner().Parent(); parent && breakJoints) {
        if (constrainDistance == 0 && rotationAngle == 0) Owner().SetParent(nullptr, true);
        // Without a body of its own no joint of the parent holds the part.
        if (body) {
            for (Joint* joint : JointsOn(*parent)) {
                if (joint->connectedBody.Get() == body) GetScene().Destroy(*joint);
            }
        }
    }

    if (body && constrainDistance > 0 && rotationAngle == 0)
        body->SetFreezeRotation(true, true, true);

    disassembleState = DisassembleState::InProgress;
    SendToAll(msg::OnAchievementTracker, Ref<Disassemble>(this));
    SendToAll(msg::OnLinkedDisassemble, disassembleState);
}

void Disassemble::Release() {
    if (GetBehaviour<AudioSource>() && finishSound) PlayOneShot(finishSound);

    if (SceneObject* parent = Owner().Parent(); parent && HasBody(*parent)) {
        Owner().SetParent(nullptr, true);
    }

    Rigidbody* body = GetBehaviour<Rigidbody>();
    if (!body) body = CreatePreparedBody();
    if (body) Unfreeze(*body);

    if (renableCollisionsOnDisassemble) EnableColliders();

    disassembleState = DisassembleState::Disassembled;
    SetGravity();
    if (AudioSource* source = GetBehaviour<AudioSource>()) source->Pause();

    SendToAll(msg::OnAchievementTracker, Ref<Disassemble>(this));
    SendToAll(msg::OnLinkedDisassemble, disassembleState);

    if (disassembleCounted == 0) GameManager::GetInstance().OnDisassemble(*this);
}

void Disassemble::SetGravity() {
    Rigidbody* own = GetBehaviour<Rigidbody>();
    if (own) MakeDynamic(*own);

    // Bodies hanging on the part by joints, followed from joint to joint; each body is
    // walked once, so a chain that leads back ends there.
    std::vector<const Rigidbody*> walked;
    if (own) walked.push_back(own);
    std::vector<SceneObject*> pending{&Owner()};
    while (!pending.empty()) {
        SceneObject* object = pending.back();
        pending.pop_back();
        for (Joint* joint : JointsOn(*object)) {
            Rigidbody* connected = joint->connectedBody.Get();
            if (!connected || std::find(walked.begin(), walked.end(), connected) != walked.end())
                continue;
            MakeDynamic(*connected);
            Unfreeze(*connected);
            walked.push_back(connected);
            pending.push_back(&connected->Owner());
        }
    }

    // Nested parts with bodies of their own come off completely. Releasing one reparents
    // it, so the list is taken first.
    std::vector<Ref<Disassemble>> nested;
    for (Rigidbody* body : Owner().GetBehavioursInChildren<Rigidbody>(true)) {
        if (&body->Owner() == &Owner()) continue;
        if (std::find(walked.begin(), walked.end(), body) != walked.end()) continue;
        if (Disassemble* part = body->GetBehaviour<Disassemble>()) nested.emplace_back(part);
    }
    for (const Ref<Disassemble>& part : nested) {
        if (part) part->OnDisassemble();
        if (part) part->OnDisassemble();
    }
}

// ---- dragging

bool Disassemble::StartDrag(Vec3 touchPoint) {
    SetUp();
    if (!CanDrag()) {
        Log::Trace("Can't drag " + Owner().Path());
        return false;
    }

    Transform& transform = GetTransform();
    SceneObject* parent = Owner().Parent();
    SceneObject* frame = progressTransform.Get();
    if (!frame) {
        frame = &GetScene().CreateObject("Progress Transform");
        progressTransform = Ref<SceneObject>(frame);
    }
    // Kept at unit world scale, so that touch offsets are in metres.
    frame->SetParent(parent, true);
    frame->GetTransform().SetLocalPose(transform.LocalPosition(), initialOrientation);
    progressTouchPosition = frame->GetTransform().InverseTransformPoint(touchPoint);

    AudioSource* source = GetBehaviour<AudioSource>();
    if (source && !GetDisassembled()) source->Play();

    if (GetBehaviour<PrepRigidbody>() && !GetBehaviour<Rigidbody>() && !HasConstraints()) {
        if (Rigidbody* body = CreatePreparedBody()) MakeDynamic(*body);
    }

    // Lets the part slide out of its parent without colliding with it.
    if ((constrainMandatory || rotationMandatory) && parent && HasBody(*parent)) {
        for (Collider* collider : Owner().GetBehavioursInChildren<Collider>(true))
            collider->SetEnabled(false);
    }

    if (disassembleState == DisassembleState::Assembled) OnDisassemble();

    dragActive_ = true;
    SendToAll(msg::OnDragStart);
    return true;
}

void Disassemble::DoDrag(Vec3 draggerPoint) {
    if (disassembleState != DisassembleState::InProgress || !progressTransform) return;
    if (constrainDistance > 0) SlideStep(draggerPoint);
    // A slide that released the part leaves it to physics under its new parent.
    if (rotationAngle != 0 && disassembleState == DisassembleState::InProgress &&
        progressTransform) {
        TurnStep(draggerPoint);
    }
}

void Disassemble::SlideStep(Vec3 draggerPoint) {
    if (originalPosition == Vec3(0)) {
        originalPosition = progressTouchPosition;
        distanceMoved = 0;
        return;
    }
    Transform& frame = progressTransform->GetTransform();
    float d = glm::dot(frame.InverseTransformPoint(draggerPoint) - progressTouchPosition,
                       constrainDirection);
    float lo = std::min(constrainMinDistance, constrainDistance);
    float hi = std::max(constrainMinDistance, constrainDistance);
    float position = Clamp(distanceMoved + d, lo, hi);
    if (position != 0) Log::Trace("moved: " + Number(position));

    contDistance = position - distanceMoved;
    GetTransform().SetLocalPosition(frame.LocalPosition() +
                                    (initialOrientation * constrainDirection) * contDistance);
    SendToAll(msg::OnLinkedMovement, position);

    if (position <= constrainMinDistance && disassembleOnExceedMinConstraint) OnDisassemble();
    if (position >= constrainDistance && disassembleOnExceedConstraint) OnDisassemble();
}

void Disassemble::TurnStep(Vec3 draggerPoint) {
    Transform& transform = GetTransform();
    Vec3 local = progressTransform->GetTransform().InverseTransformPoint(draggerPoint);
    Vec3 direction = freeRotation ? local : ProjectOntoPlane(local, rotationDirection);
    // A touch on the axis gives no direction to turn towards.
    if (glm::length(direction) < kMinDirection) return;
    projected = direction;

    Quat rotation = transform.LocalRotation();
    if (originalProjected == Vec3(0) || originalProjected == kSetUpAgain) {
        originalProjected = projectedDelta = projected;
        originalLocalRotation = rotation;
    } else if (freeRotation) {
        float angle = 0;
        Vec3 axis{0};
        ToAngleAxis(originalLocalRotation * FromToRotation(originalProjected, projected), angle,
                    axis);
        float clamped = Clamp(angle, rotationMinAngle, rotationAngle);
        rotation = AngleAxis(clamped, axis);
        distanceRotated = clamped;
        SendToAll(msg::OnLinkedRotationFree, rotation);
    } else {
        Vec3 axis{0};
        ToAngleAxis(FromToRotation(projectedDelta, projected), contAngle, axis);
        bool held = hitRotationLimit &&
                    glm::dot(Normalized(projectedDelta), Normalized(projected)) < kResumeCosine;
        if (held) {
            contAngle = 0;
        } else {
            if (glm::dot(axis, rotationDirection) < 0) {
                axis = -axis;
                contAngle = -contAngle;
            }
            float total = Clamp(distanceRotated + contAngle, rotationMinAngle, rotationAngle);
            contAngle = total - distanceRotated;
            if (std::abs(contAngle) > 90) {
                // Measured afresh from here, so that turns beyond half a circle add up.
                distanceRotated = total;
                contAngle = 0;
                projectedDelta = projected;
            }
            if (total <= rotationMinAngle || total >= rotationAngle) {
                projectedDelta = AngleAxis(contAngle, axis) * projectedDelta;
                rotation =
                    originalLocalRotation * FromToRotation(originalProjected, projectedDelta);
                contAngle = 0;
                distanceRotated = total;
                hitRotationLimit = true;
            } else {
                hitRotationLimit = false;
                rotation = originalLocalRotation * FromToRotation(originalProjected, projected);
            }
            SendToAll(msg::OnLinkedRotation, total);
        }
    }

    // The turn is taken in the parent it was measured in, before a release can reparent.
    transform.SetLocalRotation(rotation);
    if (disassembleOnExceedConstraint && distanceRotated >= rotationAngle) OnDisassemble();
    if (disassembleOnExceedMinConstraint && distanceRotated <= rotationMinAngle) OnDisassemble();
}

void Disassemble::StopDrag() {
    if (!dragActive_) return;
    dragActive_ = false;

    originalProjected = kSetUpAgain;
    distanceRotated += contAngle;
    distanceMoved += contDistance;
    // Folded in: a later stop without movement adds nothing again.
    contAngle = 0;
    contDistance = 0;

    if (AudioSource* source = GetBehaviour<AudioSource>()) source->Pause();

    if (disassembleOnExceedConstraint &&
        (!constrainMandatory || distanceMoved >= constrainDistance) &&
        (!rotationMandatory || distanceRotated >= rotationAngle)) {
        OnDisassemble();
    }
    if (disassembleOnExceedMinConstraint &&
        (!constrainMandatory || distanceMoved <= constrainMinDistance) &&
        (!rotationMandatory || distanceRotated <= rotationMinAngle)) {
        OnDisassemble();
    }
    if (disassembleState == DisassembleState::InProgress && renableCollisionsOnDisassemble)
        EnableColliders();

    if (SceneObject* frame = progressTransform.Get()) GetScene().Destroy(*frame);
    progressTransform.Reset();

    lastRigidbodyDieTime = GetScene().GetTime().time;
    if (Rigidbody* body = GetBehaviour<Rigidbody>()) body->WakeUp();

    SendToAll(msg::OnDragStop);
}

void Disassemble::ResetProgressTransform() {
    Transform& transform = GetTransform();
    originalProjected = Vec3(0);
    originalPosition = Vec3(0);
    initialOrientation = transform.LocalRotation();
    distanceRotated = 0;
    if (SceneObject* frame = progressTransform.Get()) {
        frame->GetTransform().SetPosition(transform.Position());
        frame->GetTransform().SetLocalRotation(transform.LocalRotation());
    }
}

void Disassemble::SetDistanceMoved(float distance) {
    distanceMoved = distance;
    originalPosition = GetTransform().Position();
}

// ---- counting

void Disassemble::SetAssembleCounted() {
    ++assembleCounted;
    if (assembleCounted >= 2) {
        Log::Error("Part " + Owner().Path() + " assemble counted " +
                   std::to_string(assembleCounted));
    }
}

void Disassemble::SetDisassembleCounted() {
    ++disassembleCounted;
    if (disassembleCounted >= 2) {
        Log::Error("Part " + Owner().Path() + " disassemble counted " +
                   std::to_string(disassembleCounted));
    }
}

// ---- helpers

Vec3 Disassemble::ProjectOntoPlane(Vec3 v, Vec3 n) {
    return v - glm::dot(v, n) * n;
}

void Disassemble::SendToAll(MessageName name, const MessageValue& value) {
    // By index, with a handle per step: a listener may change the list.
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        Ref<SceneObject> target = listeners[i];
        if (target) Send(target, name, value);
    }
}

void Disassemble::PlayOneShot(const AssetRef<AudioClip>& sound) {
    PlayClipAt(GetScene(), *sound.data, GetTransform().Position(), "Disassemble sound");
}

// Colliders of nested parts that keep theirs off stay off.
void Disassemble::EnableColliders() {
    for (Collider* collider : Owner().GetBehavioursInChildren<Collider>(true)) {
        const Disassemble* part = collider->GetBehaviour<Disassemble>();
        if (!part || part->renableCollisionsOnDisassemble) collider->SetEnabled(true);
    }
}

Rigidbody* Disassemble::CreatePreparedBody() {
    PrepRigidbody* prep = GetBehaviour<PrepRigidbody>();
    return prep ? &prep->CreateRigidbody() : nullptr;
}

}  // namespace tf

#include "parts/disassemble.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "camera/touch_anim.h"
#include "core/game_manager.h"
#include "messaging/messages.h"
#include "parts/breakable.h"
#include "parts/prep_rigidbody.h"
#include "parts/reconstrain.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/joint.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/log.h"
#include "weapons/bomb.h"

namespace tf {

TF_BEHAVIOUR(Disassemble);

namespace {

// The turning reference is set up again at the next drag when it holds this value.
constexpr Vec3 kSetUpAgain{1, 1, 1};
// Touch directions shorter than this (metres) give no usable turning direction.
constexpr float kMinDirection = 1e-6f;
// A turn held at an end follows the finger again once it is back within about 18 degrees.
constexpr float kResumeCosine = 0.95f;
// A part below this world height (metres) has fallen out of the level.
constexpr float kOutOfBoundsHeight = -50;
// Explosions by this bomb knock parts off without counting as explosions.
constexpr std::string_view kLinkedCrashDummy = "LinkedCrash Dummy";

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
    t.Handler<&Disassemble::OnContactBegin>(events::ContactBegin);
    t.Handler<&Disassemble::OnContactEnd>(events::ContactEnd);
    t.Handler<&Disassemble::OnPreExplode>(msg::OnPreExplode);
    t.Handler<&Disassemble::OnExplode>(msg::OnExplode);
    t.Handler<&Disassemble::PauseParent>(msg::PauseParent);
    t.Handler<&Disassemble::UnPauseParent>(msg::UnPauseParent);
}

void Disassemble::Created() {
    WatchSiblings();
    WatchOwner();
}

void Disassemble::Start() {
    SetUp();
}

// A part without a body of its own, a drag or an automatic release waiting has nothing to
// do in the physics step or after the updates: it leaves those walks until one of them
// comes, or until it is moved out of the world or to a place that is not a number, so a
// large assembled model nobody touches costs nothing per frame.
void Disassemble::WakeHooks() {
    if (!HooksIdle(kHookFixedUpdate)) return;
    if (IsFinite(GetTransform().Position())) lastPos = GetTransform().Position();
    SetHooksIdle(kHookFixedUpdate | kHookLateUpdate, false);
}

void Disassemble::SiblingAdded(Behaviour& added) {
    if (dynamic_cast<Rigidbody*>(&added)) WakeHooks();
}

void Disassemble::OwnerChanged() {
    if (!HooksIdle(kHookFixedUpdate)) return;
    const Vec3 at = GetTransform().Position();
    if (!IsFinite(at)) {
        SetHooksIdle(kHookFixedUpdate | kHookLateUpdate, false);  // LateUpdate puts it back
    } else if (outOfBoundsDestroy && at.y < kOutOfBoundsHeight) {
        WakeHooks();
    }
}

// Also run by the first drag or state change when those come before the start hook.
void Disassemble::SetUp() {
    if (setUp_) return;
    setUp_ = true;
    constrainDirection = Normalized(constrainDirection);
    initialOrientation = GetTransform().LocalRotation();
    lastRigidbodyDieTime = GetScene().GetTime().time;
    lastPos = GetTransform().Position();
    random_.seed(
        static_cast<std::minstd_rand::result_type>(std::hash<std::string>{}(Owner().Path())));
}

void Disassemble::Destroyed() {
    if (SceneObject* frame = progressTransform.Get()) GetScene().Destroy(*frame);
    progressTransform.Reset();

    // Its count is settled now if neither a release nor an explosion settled it.
    if (disassembleCounted > 0 || reportedOptional_) return;
    // A level being torn down (or none played) takes no reports and raises no errors.
    if (GameManager::GetInstance().IsLevelDestroyed()) return;
    const int weaponLayer = GetScene().LayerIndex("Weapon");
    if (weaponLayer >= 0 && Owner().Layer() == weaponLayer) return;  // weapons never score
    if (assembleCounted == 0 && !isOptional)
        Log::Error(Owner().Path() + " counted as disassembled");
    ReportOff();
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

std::vector<const Disassemble*> Disassemble::HeldBy() const {
    std::vector<const Disassemble*> out;
    for (const Ref<SceneObject>& entry : prerequisites) {
        const SceneObject* object = entry.Get();
        const Disassemble* part = object ? object->GetBehaviour<Disassemble>() : nullptr;
        if (part && !part->GetDisassembled()) out.push_back(part);
    }
    return out;
}

bool Disassemble::HasConstraints() const {
    if (GetDisassembled()) return false;
    return constrainDistance > 0 || rotationAngle != 0;
}

bool Disassemble::CanDrag() const {
    const TouchAnim* anim = GetBehaviour<TouchAnim>();
    if (!anim || !anim->IsSelected()) return false;
    if (CanDisassemble() || GetDisassembled()) return true;
    // A part that must first be worked to the end of its present constraint.
    if (const Reconstrain* reconstrain = GetBehaviour<Reconstrain>()) {
        const Constraint* next = reconstrain->GetCurrentConstraint();
        if (next && next->constrainCondition == ConstraintCondition::Disassembled) return false;
    }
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
    if (body) {
        Unfreeze(*body);
        body->collisionDetection = CollisionDetection::Continuous;
    }

    if (renableCollisionsOnDisassemble) EnableColliders();
    if (HitPointsBase* points = GetBehaviour<HitPointsBase>()) points->hitPoints = 0;

    disassembleState = DisassembleState::Disassembled;
    SetGravity();
    if (AudioSource* source = GetBehaviour<AudioSource>()) source->Pause();

    SendToAll(msg::OnAchievementTracker, Ref<Disassemble>(this));
    SendToAll(msg::OnLinkedDisassemble, disassembleState);

    ReportOff();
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
    WakeHooks();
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
    if (position != 0) Log::Trace("moved: " + Log::Number(position));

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

Disassemble::PullWay Disassemble::GetPullWay() const {
    PullWay way;
    if (GetDisassembled()) return way;
    const Transform& transform = GetTransform();
    const SceneObject* parent = Owner().Parent();
    const Quat parentRotation = parent ? parent->GetTransform().Rotation() : Identity();
    const Transform* frame = progressTransform ? &progressTransform->GetTransform() : nullptr;
    // The drag frame keeps the orientation the part had when it started.
    const Quat rotation = frame ? frame->Rotation() : parentRotation * initialOrientation;
    way.origin = frame ? frame->TransformPoint(progressTouchPosition) : transform.Position();
    way.pivot = frame ? frame->Position() : transform.Position();
    if (constrainDistance > 0 && glm::length(constrainDirection) > 0) {
        way.slideDirection = Normalized(rotation * Normalized(constrainDirection));
        way.slideAt = distanceMoved + contDistance;
        way.slideLo = std::min(constrainMinDistance, constrainDistance);
        way.slideHi = std::max(constrainMinDistance, constrainDistance);
        way.slides = way.slideAt < way.slideHi || disassembleOnExceedMinConstraint;
    }
    if (rotationAngle != 0 && !freeRotation && glm::length(rotationDirection) > 0) {
        way.turnAxis = Normalized(rotation * rotationDirection);
        way.turnAt = distanceRotated + contAngle;
        way.turnLo = std::min(rotationMinAngle, rotationAngle);
        way.turnHi = std::max(rotationMinAngle, rotationAngle);
        way.turns = true;
    }
    return way;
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
    // Both positions restart at 0, also for a drag in progress when it stops.
    distanceRotated = 0;
    distanceMoved = 0;
    contAngle = 0;
    contDistance = 0;
    hitRotationLimit = false;
    if (SceneObject* frame = progressTransform.Get()) {
        frame->GetTransform().SetPosition(transform.Position());
        frame->GetTransform().SetLocalRotation(transform.LocalRotation());
    }
}

void Disassemble::SetDistanceMoved(float distance) {
    distanceMoved = distance;
    originalPosition = GetTransform().Position();
}

// ---- physics life

void Disassemble::FixedUpdate() {
    if (!GetDisassembled() && autoDisassemble && CanDisassemble()) {
        Log::Trace("auto disassemble " + Owner().Path());
        autoDisassemble = false;
        OnDisassemble();
        OnDisassemble();
    }

    if (outOfBoundsDestroy && GetTransform().Position().y < kOutOfBoundsHeight) {
        Log::Trace("out of bounds destroy " + Owner().Path());
        GetScene().Destroy(Owner());
        return;
    }

    Rigidbody* body = GetBehaviour<Rigidbody>();
    if (!body && !autoDisassemble && !IsDragging()) {
        SetHooksIdle(kHookFixedUpdate | kHookLateUpdate, true);
        return;
    }

    // At rest: the body goes (it can be made again from the prepared settings).
    if (!GetDisassembled() || IsDragging()) return;
    if (!body || !body->IsSleeping()) return;
    if (GetScene().GetTime().time - lastRigidbodyDieTime <= rigidbodyDieTime) return;
    if (PrepRigidbody* prep = GetBehaviour<PrepRigidbody>()) {
        prep->freezePosition = {};
        prep->freezeRotation = {};
        GetScene().Destroy(*body);
    }
    if (selfDestruct) GetScene().Destroy(Owner());
}

void Disassemble::WakeUp() {
    lastRigidbodyDieTime = GetScene().GetTime().time;
}

void Disassemble::Reactivate() {
    WakeUp();
    Rigidbody* body = GetBehaviour<Rigidbody>();
    if (!body) body = CreatePreparedBody();
    if (body && !rigidPaused) MakeDynamic(*body);
}

void Disassemble::OnContactBegin(const CollisionRecord& collision) {
    if (collision.contacts.empty()) return;

    bool own = false;
    std::vector<const SceneObject*> forwarded;  // each sub-part hears a record once
    for (std::size_t i = 0; i < collision.contacts.size(); ++i) {
        const ContactPoint& contact = collision.contacts[i];
        if (!own) {
            if (Collider* mine = contact.thisCollider.Get()) {
                SceneObject& at = mine->Owner();
                if (&at == &Owner()) {
                    own = true;
                } else if (at.IsChildOf(Owner()) &&
                           std::find(forwarded.begin(), forwarded.end(), &at) == forwarded.end()) {
                    // A sub-part with a threshold of its own judges the impact itself.
                    const Disassemble* sub = at.GetBehaviour<Disassemble>();
                    if (sub && std::isfinite(sub->collisionThreshold)) {
                        forwarded.push_back(&at);
                        Send(at, events::ContactBegin, collision);
                    }
                }
            }
        }
        // A loose part put to rest, hit through one of its child colliders, wakes up.
        if (Collider* other = contact.otherCollider.Get()) {
            SceneObject& hit = other->Owner();
            if (hit.GetBehaviour<Disassemble>()) continue;
            Disassemble* part = hit.GetBehaviourInParent<Disassemble>();
            if (part && part->GetDisassembled() && !part->GetBehaviour<Rigidbody>()) {
                part->WakeUp();
                if (Rigidbody* body = part->CreatePreparedBody()) MakeDynamic(*body);
            }
        }
    }
    if (!own) return;

    if (!GetDisassembled()) {
        if (glm::length(collision.relativeVelocity) > collisionThreshold) {
            // Knocked off: silent but for the finish sound.
            AssetRef<AudioClip> sound = std::move(disassembleSound);
            disassembleSound = {};
            OnDisassemble();
            OnDisassemble();
            disassembleSound = std::move(sound);
        }
        return;
    }
    Reactivate();
}

void Disassemble::OnContactEnd(const CollisionRecord&) {
    if (GetDisassembled()) Reactivate();
}

void Disassemble::OnPreExplode(std::span<const Ref<Collider>> colliders) {
    // Is the parent among the hit targets (Bomb::FindHitTargetTransform) of the list? Only a
    // parent part can be one, so most parts look at nothing; the rest stop at the first.
    parentInBlast_ = false;
    SceneObject* parent = Owner().Parent();
    if (!parent || !parent->GetBehaviour<Disassemble>()) return;
    for (const Ref<Collider>& entry : colliders) {
        const Collider* collider = entry.Get();
        if (!collider) continue;  // gone since the blast caught it
        const SceneObject& o = collider->Owner();
        if (&o == parent || (o.Parent() == parent && !o.GetBehaviour<Disassemble>())) {
            parentInBlast_ = true;
            return;
        }
    }
}

void Disassemble::OnExplode(Bomb* bomb) {
    if (bomb) Explode(*bomb, false);
}

void Disassemble::Explode(Bomb& bomb, bool withParent) {
    SetUp();
    // One blast throws a part once, also through several of its colliders.
    if ((lastBomb && isExploded) || lastBomb.Get() == &bomb.Owner() || !canExplode) return;
    // A parent in the same blast throws its children along; a child it throws takes the
    // blast from it.
    if (SceneObject* parent = Owner().Parent(); parent && !withParent) {
        const Disassemble* parentPart = parent->GetBehaviour<Disassemble>();
        if (parentPart && parentPart->canExplode && parentInBlast_) return;
    }
    if (const HitPointsBase* points = GetBehaviour<HitPointsBase>();
        points && points->hitPoints > 0)
        return;

    lastBomb = Ref<SceneObject>(&bomb.Owner());
    if (bomb.Owner().Name() != kLinkedCrashDummy) isExploded = true;

    if (!GetBehaviour<Rigidbody>()) CreatePreparedBody();
    for (Rigidbody* body : Owner().GetBehavioursInChildren<Rigidbody>(true)) {
        MakeDynamic(*body);
        Unfreeze(*body);
    }
    if (SceneObject* parent = Owner().Parent(); parent && HasBody(*parent))
        Owner().SetParent(nullptr, true);
    if (breakJoints) {
        for (Joint* joint : JointsOn(Owner()))
            GetScene().Destroy(*joint);
    }

    std::vector<Ref<SceneObject>> children;
    for (SceneObject* child : Owner().Children()) {
        if (HasBody(*child)) children.emplace_back(child);
    }
    for (const Ref<SceneObject>& entry : children) {
        SceneObject* child = entry.Get();
        if (!child) continue;
        if (breakJoints || JointsOn(*child).empty()) child->SetParent(nullptr, true);
        if (Disassemble* part = child->GetBehaviour<Disassemble>()) part->Explode(bomb, true);
        if (Breakable* breakable = child->GetBehaviour<Breakable>()) breakable->OnExplode(&bomb);
    }

    ReportOff();

    if (Rigidbody* body = GetBehaviour<Rigidbody>()) {
        body->interpolation = Interpolation::Extrapolate;
        float a = 0.5f * bomb.power * body->mass;
        float b = bomb.power * body->mass;
        if (IsFinite(a) && IsFinite(b)) {
            std::uniform_real_distribution<float> strength(std::min(a, b), std::max(a, b));
            body->AddExplosionForce(strength(random_), bomb.explosionPos, bomb.radius, bomb.under,
                                    ForceMode::Force);
        }
        Unfreeze(*body);
    }

    disassembleState = DisassembleState::Disassembled;
    SendToAll(msg::OnAchievementTracker, Ref<Disassemble>(this));
    SendToAll(msg::OnLinkedDisassemble, disassembleState);
}

void Disassemble::LateUpdate() {
    Transform& transform = GetTransform();
    if (IsFinite(transform.Position())) {
        lastPos = transform.Position();
        return;
    }
    Log::Error(Owner().Name() + " glitched out, restoring");
    // Without its body the blow-up cannot repeat.
    if (Rigidbody* body = GetBehaviour<Rigidbody>()) GetScene().Destroy(*body);
    transform.SetPosition(lastPos);
}

// ---- pausing a parent's physics

namespace {

// The nearest ancestor of `part` that has a rigid body.
SceneObject* BodyAbove(const SceneObject& part) {
    for (SceneObject* o = part.Parent(); o; o = o->Parent()) {
        if (o->GetBehaviour<Rigidbody>()) return o;
    }
    return nullptr;
}

std::string PathOf(const SceneObject* object) {
    return object ? object->Path() : std::string("none");
}

}  // namespace

void Disassemble::PauseParent() {
    Log::Trace("pause parent: " + PathOf(Owner().Parent()));
    SceneObject* holder = BodyAbove(Owner());
    if (!holder) return;
    if (Disassemble* part = holder->GetBehaviour<Disassemble>()) {
        Log::Trace("pause parentdis: " + holder->Path());
        part->Pause();
    }
}

void Disassemble::UnPauseParent() {
    Log::Trace("pause parent: " + PathOf(Owner().Parent()));
    SceneObject* holder = BodyAbove(Owner());
    if (!holder) return;
    if (Disassemble* part = holder->GetBehaviour<Disassemble>()) {
        Log::Trace("pause parentdis: " + holder->Path());
        part->Unpause();
    }
}

void Disassemble::Pause() {
    Rigidbody* body = GetBehaviour<Rigidbody>();
    if (!body || body->isKinematic || rigidPaused) return;
    Log::Trace(Owner().Path() + " pause physics");
    rigidVelocity = body->Velocity();
    rigidAngularVelocity = body->AngularVelocity();
    body->isKinematic = true;
    rigidPaused = true;
}

void Disassemble::Unpause() {
    Rigidbody* body = GetBehaviour<Rigidbody>();
    if (!body || !body->isKinematic || !rigidPaused) return;
    Log::Trace(Owner().Path() + " unpause physics");
    body->isKinematic = false;
    body->SetVelocity(rigidVelocity);
    body->SetAngularVelocity(rigidAngularVelocity);
    body->WakeUp();
    rigidVelocity = Vec3(0);
    rigidAngularVelocity = Vec3(0);
    rigidPaused = false;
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

void Disassemble::ReportOff() {
    if (disassembleCounted > 0 || reportedOptional_) return;
    // The game state counts only required parts off; an optional one is marked here.
    if (isOptional) reportedOptional_ = true;
    GameManager::GetInstance().OnDisassemble(*this);
}

Rigidbody* Disassemble::CreatePreparedBody() {
    PrepRigidbody* prep = GetBehaviour<PrepRigidbody>();
    Rigidbody* body = prep ? &prep->CreateRigidbody() : nullptr;
    // A loose part falls onto thin tables and floors without passing through them.
    if (body && GetDisassembled()) body->collisionDetection = CollisionDetection::Continuous;
    return body;
}

}  // namespace tf

/*
 * Follows a linked value by its changes, not its level. Messages that match the mode reach
 * DoLinkedMovement, which adds each change to deltaangle and, once the sum is large enough,
 * applies it times the direction vectors and clears it. The first value only sets the reference
 * prevangle, so nothing moves until a later one differs. Free rotations set the local rotation
 * outright and send just their angle through the accumulator, for translation and scale.
 */
#include "messaging/linked_movement.h"

#include <cmath>

#include "messaging/linked_values.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"

namespace tf {

TF_BEHAVIOUR(LinkedMovement);

void LinkedMovement::Reflect(TypeBuilder& t) {
    t.Field<&LinkedMovement::linkedMovementMode>("linkedMovementMode");
    t.Field<&LinkedMovement::linkedTranslationDirection>("linkedTranslationDirection");
    t.Field<&LinkedMovement::linkedRotationDirection>("linkedRotationDirection");
    t.Field<&LinkedMovement::linkedScaleDirection>("linkedScaleDirection");
    t.Field<&LinkedMovement::linkedRotationParent>("linkedRotationParent");
    t.Field<&LinkedMovement::moveWhenDisassembled>("moveWhenDisassembled");
    t.Field<&LinkedMovement::rotateThreshold>("rotateThreshold");
    t.Field<&LinkedMovement::rotateDelay>("rotateDelay");
    t.Field<&LinkedMovement::angleOffset>("angleOffset");
    t.Handler<&LinkedMovement::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&LinkedMovement::OnLinkedMovement>(msg::OnLinkedMovement);
    t.Handler<&LinkedMovement::OnLinkedRotationFree>(msg::OnLinkedRotationFree);
}

void LinkedMovement::Start() {
    SetUp();
}

// Also on the first value, should one arrive before the behaviour has started.
void LinkedMovement::SetUp() {
    if (setUp_) return;
    setUp_ = true;
    dis = GetBehaviour<Disassemble>();
}

void LinkedMovement::OnLinkedRotation(float angle) {
    if (linkedMovementMode == LinkedMovementMode::Rotation) DoLinkedMovement(angle);
}

void LinkedMovement::OnLinkedMovement(float distance) {
    if (linkedMovementMode == LinkedMovementMode::Translation) DoLinkedMovement(distance);
}

void LinkedMovement::DoLinkedMovement(float v) {
    SetUp();
    // The value is dropped without updating prevangle, so if the part is put back, the change made
    // meanwhile arrives as one step.
    if (dis && dis->GetDisassembled() && !moveWhenDisassembled) return;
    // A value that is not a number would stay in prevangle and deltaangle for good.
    if (!IsFinite(v)) {
        RefuseLinkedValue(*this, refusing_, "value " + LinkedNumberText(v), "not a number");
        return;
    }
    // Dropped values leave the reference alone: with an angleOffset of 5 and values 10, 3, 6, the
    // 3 is ignored and the 6 counts as a change of -4.
    if (angleOffset > 0 && std::abs(v) < angleOffset) return;
    if (!init) {
        prevangle = v;
        init = true;
        refusing_ = false;
        return;
    }
    if (v == prevangle) return;

    // With a rotateThreshold of 5 and values 0, 3, 7, the 3 is only stored; at 7 the sum is 3 + 4
    // = 7, and all 7 are applied.
    float d = deltaangle + (v - prevangle);
    // Lets one step through below the threshold: with a rotateDelay of 2 and a threshold of 5, a
    // sum of 3 is applied at once.
    bool firstStep = rotateDelay != 0 && std::abs(d) > rotateDelay;
    bool apply = firstStep || std::abs(d) > rotateThreshold;
    if (apply) {
        // Worked out in full before anything moves, so that a step too large to be a
        // number leaves the pose as it was.
        Vec3 offset = d * linkedTranslationDirection;
        // The length of the direction is the gear ratio: (0, 0, 2) and a change of -3 give 6
        // degrees, with the sense taken from d.
        float angle = LinkedSign(d) * std::abs(d * glm::length(linkedRotationDirection));
        Transform& tr = GetTransform();
        Vec3 scale = tr.LocalScale() + d * linkedScaleDirection;
        if (!IsFinite(d) || !IsFinite(offset) || !IsFinite(angle) || !IsFinite(scale)) {
            RefuseLinkedValue(*this, refusing_, "value " + LinkedNumberText(v),
                              "the step from " + LinkedNumberText(prevangle) + " is not finite");
            // Neither prevangle nor deltaangle has changed, so the next value is measured from the
            // last one accepted.
            return;
        }
        SceneObject* pivot = linkedRotationParent.Get();
        if (firstStep) {
            tr.Translate(offset, Space::Self);
            tr.SetLocalRotation(tr.LocalRotation() * AngleAxis(angle, linkedRotationDirection));
            tr.SetLocalScale(scale);
            rotateDelay = 0;  // never again for this behaviour
        } else {
            if (linkedTranslationDirection != Vec3(0)) tr.Translate(offset, Space::Self);
            if (linkedRotationDirection != Vec3(0)) {
                if (pivot) {
                    const Transform& p = pivot->GetTransform();
                    // The pivot's position and axes are read at each step, so a pivot that has
                    // itself moved is used where it is now.
                    tr.RotateAround(p.Position(), p.TransformDirection(linkedRotationDirection),
                                    angle);
                } else {
                    tr.SetLocalRotation(tr.LocalRotation() *
                                        AngleAxis(angle, linkedRotationDirection));
                }
            }
            if (linkedScaleDirection != Vec3(0)) tr.SetLocalScale(scale);
        }
        d = 0;
    }
    deltaangle = d;
    prevangle = v;
    refusing_ = false;
}

void LinkedMovement::OnLinkedRotationFree(Quat rotation) {
    if (linkedMovementMode != LinkedMovementMode::FreeRotation) return;
    // A quaternion of almost no length holds no usable axis, so it is refused before it is taken
    // apart.
    if (!IsFinite(rotation) || glm::length(rotation) < 1e-6f) {
        RefuseLinkedValue(*this, refusing_, "free rotation", "not a rotation");
        return;
    }
    float a = 0;
    Vec3 u{0};
    ToAngleAxis(rotation, a, u);
    if (linkedTranslationDirection != Vec3(0) || linkedScaleDirection != Vec3(0)) {
        // This may also turn the object when linkedRotationDirection is set; the local rotation
        // assigned below then replaces that turn.
        DoLinkedMovement(a);
    }
    if (linkedRotationDirection != Vec3(0)) {
        float scaled = a * glm::length(linkedRotationDirection);
        if (!IsFinite(scaled)) {
            RefuseLinkedValue(*this, refusing_, "free rotation", "the scaled angle is not finite");
            return;
        }
        // The sender's axis as it arrives: the object copies its orientation, angle scaled.
        GetTransform().SetLocalRotation(AngleAxis(scaled, u));
    }
}

}  // namespace tf

#include "messaging/linked_movement_curve.h"

#include <cmath>

#include "messaging/linked_values.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"

namespace tf {

TF_BEHAVIOUR(LinkedMovementCurve);

void LinkedMovementCurve::Reflect(TypeBuilder& t) {
    t.Field<&LinkedMovementCurve::linkedMovementMode>("linkedMovementMode");
    t.Field<&LinkedMovementCurve::linkedTranslationDirection>("linkedTranslationDirection");
    t.Field<&LinkedMovementCurve::linkedRotationDirection>("linkedRotationDirection");
    t.Field<&LinkedMovementCurve::linkedScaleDirection>("linkedScaleDirection");
    t.Field<&LinkedMovementCurve::curve>("curve");
    t.Field<&LinkedMovementCurve::scaleX>("scaleX");
    t.Field<&LinkedMovementCurve::scaleY>("scaleY");
    t.Field<&LinkedMovementCurve::canOn>("canOn");
    t.Handler<&LinkedMovementCurve::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&LinkedMovementCurve::OnLinkedMovement>(msg::OnLinkedMovement);
    t.Handler<&LinkedMovementCurve::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void LinkedMovementCurve::Start() {
    SetUp();
}

// Also on the first value, should one arrive before the behaviour has started: the start
// pose must be the object's, never the zero pose.
void LinkedMovementCurve::SetUp() {
    if (setUp_) return;
    setUp_ = true;
    dis = GetBehaviour<Disassemble>();
    const Transform& tr = GetTransform();
    oriPosition = tr.LocalPosition();
    oriRotation = tr.LocalRotation();
    oriScale = tr.LocalScale();
}

void LinkedMovementCurve::OnLinkedRotation(float angle) {
    if (linkedMovementMode == LinkedMovementMode::Rotation) DoLinkedMovement(angle);
}

void LinkedMovementCurve::OnLinkedMovement(float distance) {
    if (linkedMovementMode == LinkedMovementMode::Translation) DoLinkedMovement(distance);
}

void LinkedMovementCurve::OnLinkedDisassemble(DisassembleState state) {
    if (state == DisassembleState::Disassembled) canOn = false;
}

void LinkedMovementCurve::DoLinkedMovement(float v) {
    SetUp();
    if ((dis && dis->GetDisassembled()) || !canOn) return;
    // A scaleX of 0 would divide values into infinities and 0 into no number at all. An
    // infinite value is fine: the curve holds its end keys out there.
    if (scaleX == 0 || !IsFinite(scaleX)) {
        RefuseLinkedValue(*this, refusing_, "scaleX " + LinkedNumberText(scaleX),
                          "values cannot be divided by it");
        return;
    }
    float input = v / scaleX;
    if (std::isnan(input)) {
        RefuseLinkedValue(*this, refusing_, "value " + LinkedNumberText(v), "not a number");
        return;
    }
    float c = curve.Evaluate(input) * scaleY;
    Vec3 position = oriPosition + c * linkedTranslationDirection;
    // The turn's sense follows the input, not the curve's output.
    float angle = LinkedSign(v) * std::abs(c * glm::length(linkedRotationDirection));
    Vec3 scale = oriScale + c * linkedScaleDirection;
    if (!IsFinite(c) || !IsFinite(position) || !IsFinite(angle) || !IsFinite(scale)) {
        RefuseLinkedValue(*this, refusing_, "value " + LinkedNumberText(v),
                          "the pose is not finite");
        return;
    }
    refusing_ = false;
    Transform& tr = GetTransform();
    if (linkedTranslationDirection != Vec3(0)) tr.SetLocalPosition(position);
    if (linkedRotationDirection != Vec3(0)) {
        tr.SetLocalRotation(oriRotation * AngleAxis(angle, linkedRotationDirection));
    }
    if (linkedScaleDirection != Vec3(0)) tr.SetLocalScale(scale);
}

}  // namespace tf

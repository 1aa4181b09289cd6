/*
 * Drives a number field of another behaviour from a linked value. The handler that matches
 * linkedCondition hands the value to Apply, which clamps it, maps it onto the output range, writes
 * it through the reflected field and then tells the listeners. They hear the value even when the
 * write fails.
 */
#include "messaging/linked_variable.h"

#include <cmath>

#include "messaging/messages.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(LinkedVariable);

void LinkedVariable::Reflect(TypeBuilder& t) {
    t.Field<&LinkedVariable::linkedCondition>("linkedCondition");
    t.Field<&LinkedVariable::targetObj>("targetObj");
    t.Field<&LinkedVariable::componentName>("componentName");
    t.Field<&LinkedVariable::variableName>("variableName");
    t.Field<&LinkedVariable::minSource>("minSource");
    t.Field<&LinkedVariable::maxSource>("maxSource");
    t.Field<&LinkedVariable::variableMin>("variableMin");
    t.Field<&LinkedVariable::variableMax>("variableMax");
    t.Field<&LinkedVariable::listeners>("listeners");
    t.Handler<&LinkedVariable::OnLinkedMovement>(msg::OnLinkedMovement);
    t.Handler<&LinkedVariable::OnLinkedRotation>(msg::OnLinkedRotation);
}

void LinkedVariable::OnLinkedMovement(float v) {
    if (linkedCondition == LinkedCondition::Movement) Apply(v);
}

void LinkedVariable::OnLinkedRotation(float v) {
    if (linkedCondition == LinkedCondition::Rotation) Apply(v);
}

void LinkedVariable::Apply(float v) {
    // Clamping first keeps the result within the output range. With a source of 0 to 90 and an
    // output of 1 to 3, an input of 45 gives 2, and 120 is cut to 90 and gives 3.
    float clamped = Clamp(v, minSource, maxSource);
    float a =
        variableMin + (variableMax - variableMin) * (clamped - minSource) / (maxSource - minSource);
    if (!IsFinite(a)) {
        // Equal source ends divide by zero; a NaN would spread into the target.
        Report(badRange_, "value is not a number (source range " + std::to_string(minSource) +
                              " to " + std::to_string(maxSource) + "); nothing written");
        return;
    }
    if (targetObj) Write(a);
    SendToListeners(listeners, msg::OnLinkedVariable, a);
}

bool LinkedVariable::Write(float a) {
    for (const auto& b : targetObj->Behaviours()) {
        // The first live behaviour of the named type decides the outcome; a second one of that
        // type on the same object is not written.
        if (!b->IsAlive() || b->Type().Name() != componentName) continue;
        const FieldInfo* field = b->Type().FindField(variableName);
        // Others of the same type would lack the field too, so the search ends and the report
        // after the loop covers it.
        if (!field) break;
        void* self = static_cast<Behaviour*>(b.get());
        // A null address means the field has another type, so the types are tried in turn.
        // Whole-number fields get the nearest integer with halves away from zero: 2.5 becomes 3
        // and -2.5 becomes -3.
        if (float* f = FieldAddress<float>(*field, self)) {
            *f = a;
        } else if (double* d = FieldAddress<double>(*field, self)) {
            *d = a;
        } else if (int* i = FieldAddress<int>(*field, self)) {
            *i = static_cast<int>(std::lround(a));
        } else {
            // Shares its flag with the report after the loop, so a wrong type and a missing field
            // produce one line between them.
            Report(badField_, "field " + componentName + "." + variableName + " on " +
                                  targetObj->Path() + " is not a number");
            return false;
        }
        // A store through a raw address bypasses the reflection layer, so it is told here, once
        // the new value is in place.
        FieldWrittenByAddress(*field, self);
        return true;
    }
    Report(badField_,
           "no number field " + componentName + "." + variableName + " on " + targetObj->Path());
    return false;
}

void LinkedVariable::Report(bool& reported, std::string_view problem) {
    if (reported) return;
    reported = true;
    Log::Error("LinkedVariable on " + Owner().Path() + ": " + std::string(problem));
}

}  // namespace tf

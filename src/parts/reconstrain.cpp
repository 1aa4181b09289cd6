/*
 * Steps a part through a list of constraint sets, replacing its limits each time the condition of
 * the next entry is met. The message handlers detect the condition and call Trigger, which starts
 * a sequence that applies the entry at the end of the frame. constraintIndex names the entry
 * waiting to be applied and moves forward by one per applied entry. Once it passes the end of the
 * list, GetCurrentConstraint returns null and further messages change nothing.
 */
#include "parts/reconstrain.h"

#include "messaging/messages.h"
#include "parts/disassemble.h"

namespace tf {

TF_BEHAVIOUR(Reconstrain);

void Constraint::Reflect(RecordBuilder& r) {
    r.Field<&Constraint::constrainCondition>("constrainCondition");
    r.Field<&Constraint::constrainDirection>("constrainDirection");
    r.Field<&Constraint::constrainMandatory>("constrainMandatory");
    r.Field<&Constraint::constrainMinDistance>("constrainMinDistance");
    r.Field<&Constraint::constrainDistance>("constrainDistance");
    r.Field<&Constraint::rotationDirection>("rotationDirection");
    r.Field<&Constraint::rotationMandatory>("rotationMandatory");
    r.Field<&Constraint::rotationMinAngle>("rotationMinAngle");
    r.Field<&Constraint::rotationAngle>("rotationAngle");
    r.Field<&Constraint::freeRotation>("freeRotation");
    r.Field<&Constraint::setDisassembleState>("setDisassembleState");
    r.Field<&Constraint::disassembleState>("disassembleState");
    r.Field<&Constraint::disassembleOnExceedMinConstraint>("disassembleOnExceedMinConstraint");
    r.Field<&Constraint::disassembleOnExceedConstraint>("disassembleOnExceedConstraint");
    r.Field<&Constraint::renableCollisionsOnDisassemble>("renableCollisionsOnDisassemble");
    r.Field<&Constraint::canDisassemble>("canDisassemble");
    r.Field<&Constraint::setDisassembleSound>("setDisassembleSound");
    r.Field<&Constraint::disassembleSound>("disassembleSound");
}

void Reconstrain::Reflect(TypeBuilder& t) {
    t.Field<&Reconstrain::constraints>("constraints");
    t.Handler<&Reconstrain::OnLinkedMovement>(msg::OnLinkedMovement);
    t.Handler<&Reconstrain::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&Reconstrain::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&Reconstrain::OnDetach>(msg::OnDetach);
}

void Reconstrain::Start() {
    Part();
}

// Messages may come before the start hook; the part is looked up then too.
Disassemble* Reconstrain::Part() {
    if (!dis) dis = Ref<Disassemble>(GetBehaviour<Disassemble>());
    return dis.Get();
}

const Constraint* Reconstrain::GetCurrentConstraint() const {
    if (constraintIndex < 0 || constraintIndex >= static_cast<int>(constraints.size()))
        return nullptr;
    return &constraints[static_cast<std::size_t>(constraintIndex)];
}

void Reconstrain::OnLinkedMovement(float distance) {
    const Constraint* next = GetCurrentConstraint();
    Disassemble* part = Part();
    // The limits tested below belong to the part as it is now; the waiting entry supplies just the
    // condition.
    if (!next || !part || next->constrainCondition != ConstraintCondition::Disassembled) return;
    // A limit of 0 counts as no limit. With a minimum of -0.2 and a maximum of 0.5, reports of
    // -0.2 and 0.5 both reach an end, while 0.3 does not.
    if ((part->constrainMinDistance != 0 && distance <= part->constrainMinDistance) ||
        (part->constrainDistance != 0 && distance >= part->constrainDistance)) {
        ReachedEnd();
    }
}

void Reconstrain::OnLinkedRotation(float degrees) {
    const Constraint* next = GetCurrentConstraint();
    Disassemble* part = Part();
    if (!next || !part || next->constrainCondition != ConstraintCondition::Disassembled) return;
    if ((part->rotationMinAngle != 0 && degrees <= part->rotationMinAngle) ||
        (part->rotationAngle != 0 && degrees >= part->rotationAngle)) {
        ReachedEnd();
    }
}

void Reconstrain::ReachedEnd() {
    // Both callers have already found the part, so it is not checked again. The progress is reset
    // at once, but the new limits wait for the end of the frame.
    Part()->ResetProgressTransform();
    Trigger(ConstraintCondition::Disassembled);
}

void Reconstrain::OnLinkedDisassemble(DisassembleState state) {
    const Constraint* next = GetCurrentConstraint();
    if (state == DisassembleState::Disassembled && next &&
        next->constrainCondition == ConstraintCondition::LinkedDisassemble) {
        Trigger(ConstraintCondition::LinkedDisassemble);
    }
}

void Reconstrain::OnDetach() {
    // The condition is not tested here; Apply drops the trigger if the waiting entry wants another
    // one.
    Trigger(ConstraintCondition::Detach);
}

void Reconstrain::Trigger(ConstraintCondition trigger) {
    // The index is passed by value, which fixes the entry this trigger is meant for.
    StartSequence(Apply(trigger, constraintIndex));
}

// Bound to the entry that was next when the trigger came: a slide end and a turn end in
// the same step apply that entry once and leave the following one waiting for its own.
Sequence Reconstrain::Apply(ConstraintCondition trigger, int index) {
    co_await end_of_frame();
    // Looked up again after the wait, since another sequence may have moved the index meanwhile.
    const Constraint* next = GetCurrentConstraint();
    // Two triggers at index 0 both carry 0. The first applies entry 0 and raises the index to 1;
    // the second finds 0 != 1 and does nothing.
    if (next && index == constraintIndex && next->constrainCondition == trigger) {
        SetDisassemble(*next);
        // The entry counts as used even when there was no part to apply it to.
        ++constraintIndex;
    }
    co_await next_frame();
}

void Reconstrain::SetDisassemble(const Constraint& entry) {
    Disassemble* part = Part();
    if (!part) return;
    // For linked releases and detaching this is the first reset; for a reached end it also clears
    // progress made since the trigger.
    part->ResetProgressTransform();
    // Each limit is overwritten, not merged, so a value left at 0 in the entry removes the part's
    // earlier limit.
    part->constrainDirection = entry.constrainDirection;
    part->constrainMandatory = entry.constrainMandatory;
    part->constrainMinDistance = entry.constrainMinDistance;
    part->constrainDistance = entry.constrainDistance;
    part->rotationDirection = entry.rotationDirection;
    part->rotationMandatory = entry.rotationMandatory;
    part->rotationMinAngle = entry.rotationMinAngle;
    part->rotationAngle = entry.rotationAngle;
    part->freeRotation = entry.freeRotation;
    // State and sound have their own switches, so an entry can leave the part's current ones in
    // place.
    if (entry.setDisassembleState) part->disassembleState = entry.disassembleState;
    part->disassembleOnExceedMinConstraint = entry.disassembleOnExceedMinConstraint;
    part->disassembleOnExceedConstraint = entry.disassembleOnExceedConstraint;
    part->renableCollisionsOnDisassemble = entry.renableCollisionsOnDisassemble;
    part->canDisassemble = entry.canDisassemble;
    if (entry.setDisassembleSound) part->disassembleSound = entry.disassembleSound;
}

}  // namespace tf

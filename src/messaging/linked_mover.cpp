#include "messaging/linked_mover.h"

#include "messaging/linked_values.h"
#include "messaging/messages.h"

namespace tf {

TF_BEHAVIOUR(LinkedMover);

void LinkedMover::Reflect(TypeBuilder& t) {
    t.Field<&LinkedMover::isOn>("isOn");
    t.Field<&LinkedMover::canOn>("canOn");
    t.Field<&LinkedMover::duration>("duration");
    t.Field<&LinkedMover::listeners>("listeners");
    t.Handler<&LinkedMover::OnLinkedTouch>(msg::OnLinkedTouch);
}

double LinkedMover::Now() const {
    return GetScene().GetTime().time;
}

void LinkedMover::OnLinkedTouch(bool on) {
    if (!canOn) return;
    if (!IsFinite(duration)) {
        RefuseLinkedValue(*this, refusing_, "duration " + LinkedNumberText(duration),
                          "not a number");
        return;
    }
    refusing_ = false;
    if (on == isOn) return;  // the message repeats the current state
    // During a run only the direction changes: startTime stays, so the count goes on from
    // the mirrored point (a run back at 1.5 of 2 seconds after 0.5 s goes on forward from 0.5).
    if (isMoving) {
        isOn = on;
        return;
    }
    isOn = on;
    if (isOn ? time == 0 : time == duration) {
        isMoving = true;
        startTime = Now();
    }
}

void LinkedMover::Update() {
    if (!isMoving) return;
    double elapsed = Now() - startTime;
    time = static_cast<float>(isOn ? elapsed : duration - elapsed);
    // By index, with a handle per step: a listener may change the list.
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        Ref<SceneObject> target = listeners[i];
        if (!target) continue;
        Send(target, msg::OnLinkedMovement, time);
        Send(target, msg::OnLinkedRotation, time);
    }
    // The last value of a run goes out unclamped: it may lie just beyond either end.
    if (time > duration) {
        time = duration;
        isMoving = false;
    } else if (time < 0) {
        time = 0;
        isMoving = false;
    }
}

}  // namespace tf

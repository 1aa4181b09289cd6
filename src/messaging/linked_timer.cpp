/*
 * Schedules its own OnTimer message and, at each firing, sends the calls bound in the scene to
 * their targets. Start or a StartTimer message sets up the schedule, and StopTimer drops it.
 */
#include "messaging/linked_timer.h"

#include "messaging/messages.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(LinkedTimer);

void TimerCall::Reflect(RecordBuilder& r) {
    r.Field<&TimerCall::target>("target");
    r.Field<&TimerCall::message>("message");
    r.Field<&TimerCall::argument>("argument");
    r.Field<&TimerCall::number>("number");
    r.Field<&TimerCall::flag>("flag");
}

void LinkedTimer::Reflect(TypeBuilder& t) {
    t.Field<&LinkedTimer::autoStart>("autoStart");
    t.Field<&LinkedTimer::timerDuration>("timerDuration");
    t.Field<&LinkedTimer::repeat>("repeat");
    t.Field<&LinkedTimer::repeatDuration>("repeatDuration");
    t.Field<&LinkedTimer::timerAction>("timerAction");
    t.Handler<&LinkedTimer::StartTimer>(msg::StartTimer);
    t.Handler<&LinkedTimer::StopTimer>(msg::StopTimer);
    // StartTimer schedules by the text of this message, so the binding and the scheduled name must
    // stay the same.
    t.Handler<&LinkedTimer::OnTimer>(msg::OnTimer);
}

void LinkedTimer::Start() {
    if (autoStart) StartTimer();
}

void LinkedTimer::StartTimer() {
    if (!repeat) {
        Invoke(msg::OnTimer.Text(), timerDuration);
        return;
    }
    // The negated comparison also refuses a NaN period, which a test for 0 or less would let
    // through.
    if (!(repeatDuration > 0)) {
        // A period of 0 would fire every frame for the rest of the level.
        Log::Error("LinkedTimer on " + Owner().Path() +
                   ": repeatDuration must be above 0; the timer fires once");
        Invoke(msg::OnTimer.Text(), timerDuration);
        return;
    }
    // With a timerDuration of 2 and a repeatDuration of 5 the firings come 2, 7 and 12 seconds
    // after the start, and so on.
    InvokeRepeating(msg::OnTimer.Text(), timerDuration, repeatDuration);
}

void LinkedTimer::StopTimer() {
    CancelInvoke();
}

void LinkedTimer::OnTimer() {
    // By index: a bound call may reach this timer and change its list.
    for (std::size_t i = 0; i < timerAction.size(); ++i) {
        // A copy, not a reference: the view handed to Send points into call.message, which must
        // stay valid if a receiver changes the list.
        TimerCall call = timerAction[i];
        SceneObject* target = call.target.Get();
        if (!target || call.message.empty()) continue;
        MessageValue value;
        if (call.argument == TimerArgument::Number) value = MessageValue(call.number);
        if (call.argument == TimerArgument::Flag) value = MessageValue(call.flag);
        Send(target, std::string_view(call.message), value);
    }
}

}  // namespace tf

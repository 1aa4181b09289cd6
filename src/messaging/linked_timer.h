// Fires the calls bound in the scene after a delay, once or repeating. Other objects start
// and stop it with the StartTimer and StopTimer messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/scene.h"

namespace tf {

// What a bound call carries.
enum class TimerArgument { None, Number, Flag };
template <>
struct EnumNames<TimerArgument> {
    static constexpr std::string_view names[] = {"None", "Number", "Flag"};
};

// One call bound in the scene: `message` sent to `target` with the chosen value.
struct TimerCall {
    Ref<SceneObject> target;  // an empty or destroyed target is skipped
    std::string message;      // a name that nothing handles is ignored
    TimerArgument argument = TimerArgument::None;
    float number = 0;
    bool flag = false;
    static void Reflect(RecordBuilder& r);
};

class LinkedTimer : public Behaviour {
public:
    bool autoStart = true;    // StartTimer when the behaviour starts
    float timerDuration = 0;  // game seconds before the first firing
    bool repeat = true;
    float repeatDuration = 0;            // game seconds between firings; must be above 0 to repeat
    std::vector<TimerCall> timerAction;  // run in order at every firing

    // Schedules a firing (repeating with `repeat`); calls without StopTimer in between add
    // independent firings. A repeat period of 0 or less is refused with an error line and
    // the timer fires once.
    void StartTimer();
    // Cancels every pending firing.
    void StopTimer();
    // One firing: the bound calls, in order.
    void OnTimer();

    void Start() override;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

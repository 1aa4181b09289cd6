// The device's local date and time. Everything in the game that shows or acts on the time
// of day asks LocalNow(); tests and scripted plays set it with SetLocalTime, after which it
// runs on with the scene's real time from the moment it was set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/scene/scene.h"

namespace tf {

struct LocalDateTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;   // 0 to 23
    int minute = 0;
    int second = 0;
    float fraction = 0;  // of the second, [0, 1)
};

// The scene's local clock: the system's, unless a time was set.
class LocalClock : public SceneService {
public:
    explicit LocalClock(Scene& scene) : scene_(scene) {}
    LocalDateTime Now() const;
    // From now on the clock reads `at`, advancing with the scene's real time.
    void Set(const LocalDateTime& at);
    // Back to the system's clock.
    void FollowSystem() { set_.reset(); }

private:
    Scene& scene_;
    std::optional<double> set_;  // seconds since 1970-01-01 00:00 of the set time, as civil time
    double setAtRealTime_ = 0;
};

LocalDateTime LocalNow(Scene& scene);
void SetLocalTime(Scene& scene, const LocalDateTime& at);

// "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DDTHH:MM:SS" or "HH:MM:SS" (on 2000-01-01); none for
// anything else, or a field out of its range.
std::optional<LocalDateTime> ParseLocalDateTime(std::string_view text);

// `pattern` with these replaced: yyyy (year), MM (month), dd (day), HH and H (hour 0-23),
// hh and h (hour 1-12), mm (minute), ss (second), tt (AM or PM); anything else is copied,
// and text between single quotes is copied as it is.
std::string FormatLocalDateTime(const LocalDateTime& at, std::string_view pattern);

}  // namespace tf

/*
 * Reads the local time from the system or from a set moment that runs on with the scene's real
 * time, and turns it to and from text. A set time is kept as civil seconds, counted as though
 * every day had 86400 of them and no time zone existed, so no daylight-saving jump occurs while it
 * runs.
 */
#include "platform/display/local_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tf {

namespace {

namespace chr = std::chrono;

// `at` must be a real date. 1970-01-02 01:00:00 gives 1 * 86400 + 3600 = 90000.
double CivilSeconds(const LocalDateTime& at) {
    const chr::sys_days day{chr::year{at.year} / chr::month{static_cast<unsigned>(at.month)} /
                            chr::day{static_cast<unsigned>(at.day)}};
    return static_cast<double>(day.time_since_epoch().count()) * 86400.0 + at.hour * 3600.0 +
           at.minute * 60.0 + at.second + at.fraction;
}

LocalDateTime FromCivilSeconds(double seconds) {
    const double whole = std::floor(seconds);
    const long long total = static_cast<long long>(whole);
    long long days = total / 86400;
    long long rest = total % 86400;
    // Division rounds toward zero, so times before 1970 are moved into the day before: -1 gives
    // day 0 and rest -1, then day -1 and rest 86399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    const chr::year_month_day ymd{chr::sys_days{chr::days{days}}};
    LocalDateTime at;
    at.year = static_cast<int>(ymd.year());
    at.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    at.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    at.hour = static_cast<int>(rest / 3600);
    at.minute = static_cast<int>(rest / 60 % 60);
    at.second = static_cast<int>(rest % 60);
    at.fraction = static_cast<float>(seconds - whole);
    return at;
}

bool Valid(const LocalDateTime& at) {
    if (at.year < 1 || at.year > 9999 || at.hour < 0 || at.hour > 23 || at.minute < 0 ||
        at.minute > 59 || at.second < 0 || at.second > 59)
        return false;
    const chr::year_month_day ymd{chr::year{at.year}, chr::month{static_cast<unsigned>(at.month)},
                                  chr::day{static_cast<unsigned>(at.day)}};
    // ok() knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
    return at.month >= 1 && at.month <= 12 && at.day >= 1 && ymd.ok();
}

}  // namespace

LocalDateTime LocalClock::Now() const {
    // Set to 10:00:00 at real time 5, the clock reads 10:01:00 at real time 65.
    if (set_) return FromCivilSeconds(*set_ + (scene_.GetTime().realTime - setAtRealTime_));
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    LocalDateTime at;
    // tm counts years from 1900 and months from 0.
    at.year = local.tm_year + 1900;
    at.month = local.tm_mon + 1;
    at.day = local.tm_mday;
    at.hour = local.tm_hour;
    at.minute = local.tm_min;
    at.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second reads as :59
    at.fraction = static_cast<float>(now.tv_nsec) * 1e-9f;
    return at;
}

void LocalClock::Set(const LocalDateTime& at) {
    set_ = CivilSeconds(at);
    setAtRealTime_ = scene_.GetTime().realTime;
}

LocalDateTime LocalNow(Scene& scene) {
    return scene.Service<LocalClock>().Now();
}

void SetLocalTime(Scene& scene, const LocalDateTime& at) {
    scene.Service<LocalClock>().Set(at);
}

std::optional<LocalDateTime> ParseLocalDateTime(std::string_view text) {
    // sscanf needs a terminated string, which a string_view need not be.
    const std::string s(text);
    LocalDateTime at;
    int used = 0;
    char sep = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &at.year, &at.month, &at.day, &sep,
                    &at.hour, &at.minute, &at.second, &used) == 7 &&
        (sep == ' ' || sep == 'T')) {
    } else {
        // The first attempt may have filled some fields: "12:30:00" leaves 12 in the year before
        // it fails at the colon.
        at = LocalDateTime{};
        at.year = 2000;
        used = 0;
        if (std::sscanf(s.c_str(), "%2d:%2d:%2d%n", &at.hour, &at.minute, &at.second, &used) != 3)
            return std::nullopt;
    }
    // %n gave the characters read, so trailing text is refused: "12:30:00 pm" reads 8 of 11.
    if (static_cast<std::size_t>(used) != s.size() || !Valid(at)) return std::nullopt;
    return at;
}

std::string FormatLocalDateTime(const LocalDateTime& at, std::string_view pattern) {
    std::string out;
    auto two = [&](int v) {
        char b[8];
        std::snprintf(b, sizeof b, "%02d", v);
        out += b;
    };
    // Hours 0 and 12 both show as 12, and 15 as 3.
    const int hour12 = at.hour % 12 == 0 ? 12 : at.hour % 12;
    std::size_t i = 0;
    auto starts = [&](std::string_view token) { return pattern.substr(i, token.size()) == token; };
    // Longer tokens are tried before their one-letter forms, or "HH" would print the hour twice.
    // At 15:05, "h:mm tt" gives "3:05 PM".
    while (i < pattern.size()) {
        if (pattern[i] == '\'') {
            const std::size_t end = pattern.find('\'', i + 1);
            // Without a closing quote the rest of the pattern is copied; two quotes in a row write
            // nothing.
            const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
            out.append(pattern.substr(i + 1, stop - i - 1));
            i = stop + 1;
        } else if (starts("yyyy")) {
            char b[8];
            std::snprintf(b, sizeof b, "%04d", at.year);
            out += b;
            i += 4;
        } else if (starts("MM")) {
            two(at.month), i += 2;
        } else if (starts("dd")) {
            two(at.day), i += 2;
        } else if (starts("HH")) {
            two(at.hour), i += 2;
        } else if (starts("hh")) {
            two(hour12), i += 2;
        } else if (starts("mm")) {
            two(at.minute), i += 2;
        } else if (starts("ss")) {
            two(at.second), i += 2;
        } else if (starts("tt")) {
            out += at.hour < 12 ? "AM" : "PM", i += 2;
        } else if (pattern[i] == 'H') {
            out += std::to_string(at.hour), i += 1;
        } else if (pattern[i] == 'h') {
            out += std::to_string(hour12), i += 1;
        } else {
            out += pattern[i], i += 1;
        }
    }
    return out;
}

}  // namespace tf

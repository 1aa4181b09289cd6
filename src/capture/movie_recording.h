// The camera movie's samples and their text form, one line a frame:
// "time|timeScale|x,y,z|qx,qy,qz,qw|Key", e.g. 0.5|1|0,2.5,-10|0,0,0,1|None. Numbers are
// floats of at most 7 significant digits with "." for the decimal point, whatever the
// locale; keys are "None", "Return", "B" and "Alpha1" to "Alpha9".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/math.h"

namespace tf {

enum class MovieKey {
    None,
    Return,
    B,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9
};

std::string_view MovieKeyName(MovieKey key);
std::optional<MovieKey> MovieKeyFromName(std::string_view name);

struct MovieRecorderData {
    float time = 0;
    float timeScale = 1;
    Vec3 position{0};
    Quat rotation{1, 0, 0, 0};
    MovieKey keyCode = MovieKey::None;

    MovieRecorderData() = default;
    MovieRecorderData(float tim, float slowmo, Vec3 pos, Quat rot, MovieKey key)
        : time(tim), timeScale(slowmo), position(pos), rotation(rot), keyCode(key) {}
};

std::string FormatMovieLine(const MovieRecorderData& sample);
// Nothing for a line that is not a sample (wrong number of fields, a bad number or key).
std::optional<MovieRecorderData> ParseMovieLine(std::string_view line);

// Every good line of the text; each bad one is logged with its line number and skipped.
std::vector<MovieRecorderData> ParseMovie(std::string_view text, std::string_view label);
// Writes the samples to `file` by atomic replace; false (logged) when it could not.
bool SaveMovie(const std::filesystem::path& file, const std::vector<MovieRecorderData>& data);

}  // namespace tf

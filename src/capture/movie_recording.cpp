/*
 * Turns camera samples into text lines and back. SaveMovie formats every sample with
 * FormatMovieLine and writes the whole text at once; ParseMovie cuts the text into lines and hands
 * each to ParseMovieLine, which returns a sample only if every field is good. Both directions
 * share the key name table and must keep the same field order and quaternion order.
 */
#include "capture/movie_recording.h"

#include <charconv>

#include "platform/scene/log.h"
#include "platform/storage/storage.h"

namespace tf {

namespace {

// The position in this table is the numeric value of the MovieKey, in both directions: "Alpha1" is
// entry 3 and MovieKey::Alpha1 is 3. A new key must go to the same place in both.
constexpr std::string_view kKeyNames[] = {"None",   "Return", "B",      "Alpha1",
                                          "Alpha2", "Alpha3", "Alpha4", "Alpha5",
                                          "Alpha6", "Alpha7", "Alpha8", "Alpha9"};

// General format switches to an exponent for large or tiny values: 0.5 gives "0.5" and 10000000
// gives "1e+07", which ParseNumber reads back.
void AppendNumber(std::string& out, float v) {
    char buffer[32];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 7);
    if (ec != std::errc()) {
        // Some digit must be written, because Split drops empty pieces and the line would then
        // have too few.
        out += '0';
        return;
    }
    out.append(buffer, end);
}

// The whole piece must be a number, so "1.5x" fails, as do "inf" and "nan". The plus sign is
// removed because from_chars does not accept one. A false result may still have changed `out`.
bool ParseNumber(std::string_view s, float& out) {
    if (s.empty()) return false;
    if (s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// Pieces between separators, empty pieces dropped.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    // The pieces are views into `s` and are valid only as long as its text. "1,,2" gives "1" and
    // "2".
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(sep, start);
        if (end == std::string_view::npos) end = s.size();
        if (end > start) out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

// The index is not checked, so `key` must be one of the named enumerators.
std::string_view MovieKeyName(MovieKey key) {
    return kKeyNames[static_cast<int>(key)];
}

std::optional<MovieKey> MovieKeyFromName(std::string_view name) {
    for (int i = 0; i < static_cast<int>(std::size(kKeyNames)); ++i) {
        if (kKeyNames[i] == name) return static_cast<MovieKey>(i);
    }
    return std::nullopt;
}

std::string FormatMovieLine(const MovieRecorderData& s) {
    std::string out;
    AppendNumber(out, s.time);
    out += '|';
    AppendNumber(out, s.timeScale);
    out += '|';
    for (int i = 0; i < 3; ++i) {
        if (i) out += ',';
        AppendNumber(out, s.position[i]);
    }
    out += '|';
    // The text has w last, while the Quat constructor takes it first; ParseMovieLine reorders it
    // when reading.
    const float q[4] = {s.rotation.x, s.rotation.y, s.rotation.z, s.rotation.w};
    for (int i = 0; i < 4; ++i) {
        if (i) out += ',';
        AppendNumber(out, q[i]);
    }
    out += '|';
    out += MovieKeyName(s.keyCode);
    return out;
}

std::optional<MovieRecorderData> ParseMovieLine(std::string_view line) {
    // In a file with Windows line ends the key would otherwise read "None\r" and match no name.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = Split(line, '|');
    if (fields.size() != 5) return std::nullopt;
    MovieRecorderData s;
    if (!ParseNumber(fields[0], s.time) || !ParseNumber(fields[1], s.timeScale))
        return std::nullopt;
    const std::vector<std::string_view> p = Split(fields[2], ',');
    const std::vector<std::string_view> r = Split(fields[3], ',');
    if (p.size() != 3 || r.size() != 4) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        if (!ParseNumber(p[i], s.position[i])) return std::nullopt;
    }
    float q[4];
    for (int i = 0; i < 4; ++i) {
        if (!ParseNumber(r[i], q[i])) return std::nullopt;
    }
    // The text "0,0,0,1" puts 1 in q[3], which becomes w: no rotation.
    s.rotation = Quat(q[3], q[0], q[1], q[2]);
    std::optional<MovieKey> key = MovieKeyFromName(fields[4]);
    if (!key) return std::nullopt;
    s.keyCode = *key;
    return s;
}

std::vector<MovieRecorderData> ParseMovie(std::string_view text, std::string_view label) {
    std::vector<MovieRecorderData> out;
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Blank lines are counted too, so the logged number matches the line in the file.
        ++number;
        // This has to come before the blank-line test, whose continue would otherwise look at the
        // same line forever.
        start = end + 1;
        if (line.empty() || line == "\r") continue;
        if (std::optional<MovieRecorderData> s = ParseMovieLine(line)) {
            out.push_back(*s);
        } else {
            Log::Error(std::string(label) + ":" + std::to_string(number) +
                       ": not a recording line, skipped: \"" + std::string(line) + "\"");
        }
    }
    return out;
}

bool SaveMovie(const std::filesystem::path& file, const std::vector<MovieRecorderData>& data) {
    std::string text;
    for (const MovieRecorderData& s : data) {
        text += FormatMovieLine(s);
        text += '\n';
    }
    if (!WriteFileAtomically(file, text)) {
        Log::Error("Cannot save the recording to " + file.string());
        return false;
    }
    return true;
}

}  // namespace tf

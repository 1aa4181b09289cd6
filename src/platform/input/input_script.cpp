/*
 * Converts per-frame input records to and from a line-based text format, and builds such records
 * from code. Reading cuts the text into lines, fields at semicolons, and words; each field fills
 * part of one record, and an error message left behind drops the whole line. Writing emits the
 * same fields under the same keywords, so both directions have to change together when a field is
 * added. The builder gathers records in a map sorted by frame and fills the gaps with blank ones
 * on output.
 */
#include "platform/input/input_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/scene/log.h"

namespace tf {

namespace {

// Indexed by the numeric value of TouchPhase, and the index is cast back to a phase when reading,
// so the order here must match the enum.
constexpr std::array<std::string_view, 5> kPhaseNames = {"began", "moved", "stationary", "ended",
                                                         "canceled"};

struct NamedKey {
    Key key;
    std::string_view name;
};

// Keys other than letters and digits.
constexpr NamedKey kNamedKeys[] = {
    {Key::Space, "space"},
    {Key::Escape, "escape"},
    {Key::Return, "return"},
    {Key::Enter, "enter"},
    {Key::Tab, "tab"},
    {Key::Backspace, "backspace"},
    {Key::Delete, "delete"},
    {Key::Insert, "insert"},
    {Key::Home, "home"},
    {Key::End, "end"},
    {Key::PageUp, "page up"},
    {Key::PageDown, "page down"},
    {Key::Up, "up"},
    {Key::Down, "down"},
    {Key::Left, "left"},
    {Key::Right, "right"},
    {Key::LeftShift, "left shift"},
    {Key::RightShift, "right shift"},
    {Key::LeftCtrl, "left ctrl"},
    {Key::RightCtrl, "right ctrl"},
    {Key::LeftAlt, "left alt"},
    {Key::RightAlt, "right alt"},
    {Key::LeftCmd, "left cmd"},
    {Key::RightCmd, "right cmd"},
    {Key::F1, "f1"},
    {Key::F2, "f2"},
    {Key::F3, "f3"},
    {Key::F4, "f4"},
    {Key::F5, "f5"},
    {Key::F6, "f6"},
    {Key::F7, "f7"},
    {Key::F8, "f8"},
    {Key::F9, "f9"},
    {Key::F10, "f10"},
    {Key::F11, "f11"},
    {Key::F12, "f12"},
    {Key::ScrollLock, "scroll lock"},
    {Key::Minus, "-"},
    {Key::Equals, "="},
    {Key::LeftBracket, "["},
    {Key::RightBracket, "]"},
    {Key::Semicolon, ";"},
    {Key::Quote, "'"},
    {Key::Comma, ","},
    {Key::Period, "."},
    {Key::Slash, "/"},
    {Key::Backslash, "\\"},
    {Key::BackQuote, "`"},
};

// Letters and digits name themselves; the names live here so that views stay valid.
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
// KeyName cuts one character out at the digit's offset, so the digits must stay in ascending order
// without gaps.
constexpr std::string_view kDigits = "0123456789";

// Strips spaces, tabs and carriage returns from both ends, so scripts with CRLF line ends read the
// same. The result is a view into the caller's text and copies nothing.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty input gives one empty piece. The
// views point into `s`, whose text must outlive them.
std::vector<std::string_view> Split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = s.find(separator, start);
        // For the last piece `end` is npos, so the count is huge and substr clamps it to the end
        // of the text.
        parts.push_back(s.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// Only a space separates words; runs of spaces produce empty pieces, which are dropped. A tab
// between two words does not split them, it is only trimmed at a word's ends.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> words;
    for (std::string_view w : Split(s, ' ')) {
        w = Trim(w);
        if (!w.empty()) words.push_back(w);
    }
    return words;
}

bool ParseFloat(std::string_view s, float& out) {
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be consumed, so "1.5x" fails. from_chars also accepts "inf" and "nan",
    // which the isfinite test turns away.
    return error == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// Decimal only, with no leading plus sign; a value too large for int comes back as an error rather
// than wrapping.
bool ParseInt(std::string_view s, int& out) {
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    return error == std::errc() && end == s.data() + s.size();
}

void AppendFloat(std::string& out, float v) {
    char buffer[32];
    // Without a precision to_chars writes the shortest text that reads back to the same float, so
    // 0.1f becomes "0.1". If it fails, the empty range appends nothing.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, error == std::errc() ? end : buffer);
}

void AppendFloats(std::string& out, std::initializer_list<float> values) {
    for (float v : values) {
        out += ' ';
        AppendFloat(out, v);
    }
}

// Reads `count` numbers from words[1..]; false with a reason when they are not there.
bool Numbers(const std::vector<std::string_view>& words, std::size_t count, float* out,
             std::string& reason) {
    // The keyword counts as a word, so "gravity 0 -1 0" has four words for a count of 3. An extra
    // number is refused just like a missing one.
    if (words.size() != count + 1) {
        reason = "'" + std::string(words[0]) + "' takes " + std::to_string(count) + " numbers";
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!ParseFloat(words[i + 1], out[i])) {
            reason = "'" + std::string(words[i + 1]) + "' is not a number";
            return false;
        }
    }
    return true;
}

// A list of small indices below `limit` as bits.
bool Bits(const std::vector<std::string_view>& words, int limit, std::uint32_t& out,
          std::string& reason) {
    // Starting from zero means that a keyword with no numbers is valid and clears the mask, and
    // that a repeated field replaces the earlier one.
    out = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        int index = 0;
        // The range test comes before the shift below, which is only defined for indices under 32;
        // `limit` must therefore not exceed 32.
        if (!ParseInt(words[i], index) || index < 0 || index >= limit) {
            reason = "'" + std::string(words[i]) + "' is not a " + std::string(words[0]) +
                     " number from 0 to " + std::to_string(limit - 1);
            return false;
        }
        // "buttons 0 2" gives 1 | 4 = 5. Listing an index twice changes nothing.
        out |= std::uint32_t{1} << index;
    }
    return true;
}

// The inverse of Bits: 5 with the keyword "buttons" gives "buttons 0 2", in ascending order.
void AppendBits(std::string& out, std::string_view keyword, std::uint32_t bits) {
    out += keyword;
    for (int i = 0; i < 32; ++i) {
        if (bits & (std::uint32_t{1} << i)) out += ' ' + std::to_string(i);
    }
}

// Applies one field to the record. The field must be trimmed and not empty, since the first word
// is read unchecked. Every false return sets `reason`, which ParseInputScript relies on to tell
// failure from success; the record may be partly filled by then.
bool ParseField(std::string_view field, InputRecord& record, std::string& reason) {
    std::vector<std::string_view> words = Words(field);
    std::string_view keyword = words[0];
    if (keyword == "touch") {
        TouchRecord t;
        float xy[2];
        std::optional<TouchPhase> phase;
        // The word count is tested first so that the indexing after it stays in range, and the
        // phase is looked up within the condition so that all three mistakes share one message.
        if (words.size() != 5 || !ParseInt(words[1], t.id) ||
            !(phase = TouchPhaseFromName(words[4]))) {
            reason =
                "'touch' takes an id, x, y and a phase (began, moved, stationary, ended, "
                "canceled)";
            return false;
        }
        // The id and phase are left out and the keyword kept in front, the layout Numbers expects,
        // so x and y get the same checks as other fields.
        std::vector<std::string_view> numbers = {words[0], words[2], words[3]};
        if (!Numbers(numbers, 2, xy, reason)) return false;
        // Several touch fields may share a line, one for each finger, so the id has to be unique
        // within the record.
        for (const TouchRecord& other : record.touches) {
            if (other.id == t.id) {
                reason = "touch " + std::to_string(t.id) + " is listed twice";
                return false;
            }
        }
        t.position = Vec2(xy[0], xy[1]);
        t.phase = *phase;
        record.touches.push_back(t);
    } else if (keyword == "mouse") {
        float xy[2];
        if (!Numbers(words, 2, xy, reason)) return false;
        record.mouse = Vec2(xy[0], xy[1]);
    } else if (keyword == "buttons") {
        std::uint32_t bits = 0;
        if (!Bits(words, kMouseButtonCount, bits, reason)) return false;
        record.mouseButtons = static_cast<std::uint8_t>(bits);
    } else if (keyword == "wheel") {
        float xy[2];
        if (!Numbers(words, 2, xy, reason)) return false;
        record.wheel = Vec2(xy[0], xy[1]);
    } else if (keyword == "keys") {
        // Goes back to the raw field because key names such as "left shift" contain spaces, which
        // Words would have split. The keyword opens the field, so find returns 0.
        std::string_view names = Trim(field.substr(field.find("keys") + 4));
        // "keys" with nothing after it is accepted and adds no key.
        if (names.empty()) return true;
        for (std::string_view name : Split(names, ',')) {
            name = Trim(name);
            Key key = KeyFromName(name);
            if (key == Key::None) {
                reason =
                    name.empty() ? "an empty key name" : "unknown key '" + std::string(name) + "'";
                return false;
            }
            // Naming a key twice is harmless, and a second keys field on the line adds to the
            // first instead of replacing it.
            if (std::find(record.keys.begin(), record.keys.end(), key) == record.keys.end())
                record.keys.push_back(key);
        }
        // Sorting makes records compare equal whatever order the script lists the keys in.
        std::sort(record.keys.begin(), record.keys.end());
    } else if (keyword == "pad") {
        if (!Bits(words, kControllerButtonCount, record.controllerButtons, reason)) return false;
    } else if (keyword == "stick") {
        std::array<float, kControllerAxisCount> axes{};
        if (!Numbers(words, kControllerAxisCount, axes.data(), reason)) return false;
        record.controllerAxes = axes;
    } else if (keyword == "attitude") {
        float q[4];
        if (!Numbers(words, 4, q, reason)) return false;
        // The w component is the last one written but the first constructor argument;
        // FormatInputRecord writes the components in the same x y z w order.
        record.attitude = Quat(q[3], q[0], q[1], q[2]);  // written x y z w
    } else if (keyword == "gravity") {
        float g[3];
        if (!Numbers(words, 3, g, reason)) return false;
        record.gravity = Vec3(g[0], g[1], g[2]);
    } else {
        reason = "unknown field '" + std::string(keyword) + "'";
        return false;
    }
    return true;
}

}  // namespace

std::string_view TouchPhaseName(TouchPhase phase) {
    auto i = static_cast<std::size_t>(phase);
    // A value outside the enum is written as "canceled", so the output is still a phase the parser
    // knows.
    return i < kPhaseNames.size() ? kPhaseNames[i] : "canceled";
}

std::optional<TouchPhase> TouchPhaseFromName(std::string_view name) {
    for (std::size_t i = 0; i < kPhaseNames.size(); ++i) {
        if (kPhaseNames[i] == name) return static_cast<TouchPhase>(i);
    }
    return std::nullopt;
}

// Relies on the letters and the digits each being consecutive in Key: Key::C minus Key::A is 2,
// which picks "c". Key::None and other values without a name give "none", which KeyFromName maps
// back to Key::None.
std::string_view KeyName(Key key) {
    int k = static_cast<int>(key);
    int a = static_cast<int>(Key::A), d = static_cast<int>(Key::Digit0);
    if (k >= a && k <= static_cast<int>(Key::Z)) return kLetters.substr(k - a, 1);
    if (k >= d && k <= static_cast<int>(Key::Digit9)) return kDigits.substr(k - d, 1);
    for (const NamedKey& n : kNamedKeys) {
        if (n.key == key) return n.name;
    }
    return "none";
}

Key KeyFromName(std::string_view name) {
    // Single characters that are neither a lower-case letter nor a digit, such as "-", go on to
    // the table. Upper-case letters match nothing and come out as Key::None.
    if (name.size() == 1) {
        char c = name[0];
        if (c >= 'a' && c <= 'z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
        if (c >= '0' && c <= '9')
            return static_cast<Key>(static_cast<int>(Key::Digit0) + (c - '0'));
    }
    for (const NamedKey& n : kNamedKeys) {
        if (n.name == name) return n.key;
    }
    // The script format separates fields with ';' and keys with ','.
    if (name == "semicolon") return Key::Semicolon;
    if (name == "comma") return Key::Comma;
    return Key::None;
}

// Leaves out whatever is unset, zero or empty, so a blank record for frame 7 is just "7:". The
// parser gives the same defaults for absent fields.
std::string FormatInputRecord(const InputRecord& r) {
    std::string out = std::to_string(r.frame) + ":";
    std::vector<std::string> fields;
    if (r.mouse) {
        std::string f = "mouse";
        AppendFloats(f, {r.mouse->x, r.mouse->y});
        fields.push_back(f);
    }
    if (r.mouseButtons) {
        std::string f;
        AppendBits(f, "buttons", r.mouseButtons);
        fields.push_back(f);
    }
    if (r.wheel != Vec2(0)) {
        std::string f = "wheel";
        AppendFloats(f, {r.wheel.x, r.wheel.y});
        fields.push_back(f);
    }
    if (!r.keys.empty()) {
        std::string f = "keys ";
        for (std::size_t i = 0; i < r.keys.size(); ++i) {
            if (i) f += ", ";
            tf::Key k = r.keys[i];
            // The two separator characters are spelled out; written as they are, they would split
            // the field or the key list when read back.
            f += k == Key::Semicolon ? "semicolon" : k == Key::Comma ? "comma" : KeyName(k);
        }
        fields.push_back(f);
    }
    for (const TouchRecord& t : r.touches) {
        std::string f = "touch " + std::to_string(t.id);
        AppendFloats(f, {t.position.x, t.position.y});
        f += ' ';
        f += TouchPhaseName(t.phase);
        fields.push_back(f);
    }
    if (r.controllerButtons) {
        std::string f;
        AppendBits(f, "pad", r.controllerButtons);
        fields.push_back(f);
    }
    if (r.controllerAxes) {
        std::string f = "stick";
        for (float v : *r.controllerAxes)
            AppendFloats(f, {v});
        fields.push_back(f);
    }
    if (r.attitude) {
        std::string f = "attitude";
        AppendFloats(f, {r.attitude->x, r.attitude->y, r.attitude->z, r.attitude->w});
        fields.push_back(f);
    }
    if (r.gravity) {
        std::string f = "gravity";
        AppendFloats(f, {r.gravity->x, r.gravity->y, r.gravity->z});
        fields.push_back(f);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += i ? "; " : " ";
        out += fields[i];
    }
    return out;
}

// Keeps going after a bad line. `reason` doubles as the failure flag: while it is empty the record
// is kept.
std::vector<InputRecord> ParseInputScript(std::string_view text, std::string_view sourceName) {
    std::vector<InputRecord> records;
    int lineNumber = 0;
    for (std::string_view line : Split(text, '\n')) {
        // Counted before blank and comment lines are passed over, so messages give the position in
        // the source text.
        ++lineNumber;
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        std::string reason;
        InputRecord record;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            !ParseInt(Trim(line.substr(0, colon)), record.frame) || record.frame < 1) {
            reason = "a line starts with a frame number from 1 up and a colon";
        } else if (!records.empty() && record.frame <= records.back().frame) {
            // Compared with the last record kept, not the last line seen: frames 5, 3, 6 keep 5
            // and 6.
            reason = "frame " + std::to_string(record.frame) + " does not come after frame " +
                     std::to_string(records.back().frame);
        } else {
            std::string_view rest = line.substr(colon + 1);
            for (std::string_view field : Split(rest, ';')) {
                field = Trim(field);
                // Empty fields are allowed, so a trailing semicolon or a line with only a frame
                // number is valid.
                if (field.empty()) continue;
                if (!ParseField(field, record, reason)) break;
            }
        }
        if (!reason.empty()) {
            Log::Error(std::string(sourceName) + ":" + std::to_string(lineNumber) + ": " + reason +
                       "; line skipped");
            continue;
        }
        records.push_back(std::move(record));
    }
    return records;
}

// ---- InputScript

InputRecord& InputScript::At(int frame) {
    // Creates a blank record on first use. References into a map survive later insertions, so the
    // caller can hold this one while other frames are added.
    InputRecord& r = frames_[frame];
    r.frame = frame;
    return r;
}

InputScript& InputScript::Touch(int frame, int id, Vec2 position, TouchPhase phase) {
    // Appends, so use one call per id and frame: the parser refuses a line that lists a touch id
    // twice.
    At(frame).touches.push_back({id, position, phase});
    return *this;
}

InputScript& InputScript::Key(int frame, std::string_view name, int frames) {
    // The qualified name is needed because inside this class `Key` means the member function.
    tf::Key key = KeyFromName(name);
    if (key == tf::Key::None) {
        Log::Error("Input script: unknown key '" + std::string(name) + "'");
        return *this;
    }
    // Frame 3 with a count of 2 holds the key in frames 3 and 4; a count of zero or less sets
    // nothing.
    for (int f = frame; f < frame + frames; ++f) {
        std::vector<tf::Key>& keys = At(f).keys;
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(key);
        std::sort(keys.begin(), keys.end());
    }
    return *this;
}

InputScript& InputScript::Mouse(int frame, Vec2 position) {
    At(frame).mouse = position;
    return *this;
}

InputScript& InputScript::MouseButton(int frame, int button, int frames) {
    // An unknown button is ignored without a log message, unlike an unknown key name.
    if (button < 0 || button >= kMouseButtonCount) return *this;
    for (int f = frame; f < frame + frames; ++f)
        At(f).mouseButtons |= static_cast<std::uint8_t>(1u << button);
    return *this;
}

InputScript& InputScript::Wheel(int frame, Vec2 notches) {
    // A second call for the same frame replaces the scroll instead of adding to it.
    At(frame).wheel = notches;
    return *this;
}

InputScript& InputScript::ControllerButton(int frame, int button, int frames) {
    if (button < 0 || button >= kControllerButtonCount) return *this;
    for (int f = frame; f < frame + frames; ++f)
        At(f).controllerButtons |= std::uint32_t{1} << button;
    return *this;
}

InputScript& InputScript::ControllerAxes(int frame,
                                         const std::array<float, kControllerAxisCount>& axes) {
    At(frame).controllerAxes = axes;
    return *this;
}

InputScript& InputScript::Attitude(int frame, Quat attitude, Vec3 gravity) {
    At(frame).attitude = attitude;
    At(frame).gravity = gravity;
    return *this;
}

// Fills the gaps between used frames with blank records: using frames 2 and 4 gives 1 to 5, with
// 1, 3 and 5 blank. An empty script gives one blank record, and frames below 1 are not output.
std::vector<InputRecord> InputScript::Records() const {
    std::vector<InputRecord> out;
    int last = frames_.empty() ? 0 : frames_.rbegin()->first;
    for (int f = 1; f <= last + 1; ++f) {
        auto it = frames_.find(f);
        InputRecord r = it == frames_.end() ? InputRecord{} : it->second;
        r.frame = f;
        out.push_back(std::move(r));
    }
    return out;
}

std::string InputScript::Text() const {
    std::string out;
    for (const InputRecord& r : Records())
        out += FormatInputRecord(r) + "\n";
    return out;
}

}  // namespace tf

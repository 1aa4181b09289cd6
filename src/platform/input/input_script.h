// What the input devices hold in one frame, as the scripted input file stores it (one line a
// frame, see docs/input-format.md), and the names of keys. Plays are recorded and replayed
// through these records, and tests build them with InputScript.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/math.h"

namespace tf {

// The numbers are the game's touch phase values.
enum class TouchPhase : std::uint8_t {
    Began = 0,
    Moved = 1,
    Stationary = 2,
    Ended = 3,
    Canceled = 4
};

std::string_view TouchPhaseName(TouchPhase phase);  // "began", "moved", ...
std::optional<TouchPhase> TouchPhaseFromName(std::string_view name);

// Keys by their place on a US keyboard (a layout does not move them).
// clang-format off
enum class Key : std::uint8_t {
    None,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Space, Escape, Return, Enter, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
    Up, Down, Left, Right,
    LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt, LeftCmd, RightCmd,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Minus, Equals, LeftBracket, RightBracket, Semicolon, Quote, Comma, Period, Slash,
    Backslash, BackQuote, ScrollLock,
    Count
};
// clang-format on
inline constexpr int kKeyCount = static_cast<int>(Key::Count);

// Lower-case names: "a".."z", "0".."9", "space", "escape", "return", "enter" (keypad),
// "tab", "backspace", "delete", "insert", "home", "end", "page up", "page down", "up",
// "down", "left", "right", "left shift", "right shift", "left ctrl", "right ctrl",
// "left alt", "right alt", "left cmd", "right cmd", "f1".."f12", "scroll lock", "-", "=", "[", "]",
// ";",
// "'", ",", ".", "/", "\\", "`". Scripts write "," and ";" as "comma" and "semicolon",
// which KeyFromName also takes.
std::string_view KeyName(Key key);
Key KeyFromName(std::string_view name);  // Key::None when unknown

// Game controller axes; sticks are -1..1 with y up, triggers 0..1.
enum class ControllerAxis : std::uint8_t {
    LeftX,
    LeftY,
    RightX,
    RightY,
    LeftTrigger,
    RightTrigger,
    Count
};
inline constexpr int kControllerAxisCount = static_cast<int>(ControllerAxis::Count);
// "joystick button 0".."19": a, b, x, y, back, guide, start, left stick, right stick, left
// shoulder, right shoulder, d-pad up, down, left, right, misc, paddles 1 to 4.
inline constexpr int kControllerButtonCount = 20;
inline constexpr int kMouseButtonCount = 3;  // 0 left, 1 right, 2 middle

struct TouchRecord {
    int id = 0;
    Vec2 position{0};  // pixels, origin bottom-left
    TouchPhase phase = TouchPhase::Began;
    bool operator==(const TouchRecord&) const = default;
};

// One frame of input. A record sets the whole state of its frame, except that the mouse
// stays where it was unless `mouse` is set, and fingers that are down stay down, unmoved,
// until a record lifts them. Keys, buttons and controller buttons not listed are up.
struct InputRecord {
    int frame = 0;  // counted from 1, the first frame of the play
    std::vector<TouchRecord> touches;
    std::optional<Vec2> mouse;            // pixels, origin bottom-left
    std::uint8_t mouseButtons = 0;        // bit i: mouse button i held
    Vec2 wheel{0};                        // this frame's scroll, in notches (y up)
    std::vector<Key> keys;                // held, in Key order
    std::uint32_t controllerButtons = 0;  // bit i: "joystick button i" held
    std::optional<std::array<float, kControllerAxisCount>> controllerAxes;
    std::optional<Quat> attitude;  // orientation sensor, when it reports
    std::optional<Vec3> gravity;
    bool operator==(const InputRecord&) const = default;
};

// One line, without the line break. Numbers are written so that they read back exactly.
std::string FormatInputRecord(const InputRecord& record);

// Records in frame order. A malformed line is logged with `sourceName` and its line number
// and skipped; so is a frame number that does not grow.
std::vector<InputRecord> ParseInputScript(std::string_view text, std::string_view sourceName);

// Builds a script in code, for tests and benchmarks. Each call sets something in one frame;
// Text() writes a line for every frame from 1 to one past the last one used, so that a key
// held in the last frame is released after it.
class InputScript {
public:
    InputScript& Touch(int frame, int id, Vec2 position, TouchPhase phase);
    // Held during `frames` frames from `frame` on; an unknown name is logged and ignored.
    InputScript& Key(int frame, std::string_view name, int frames = 1);
    InputScript& Mouse(int frame, Vec2 position);
    InputScript& MouseButton(int frame, int button, int frames = 1);
    InputScript& Wheel(int frame, Vec2 notches);
    InputScript& ControllerButton(int frame, int button, int frames = 1);
    InputScript& ControllerAxes(int frame, const std::array<float, kControllerAxisCount>& axes);
    InputScript& Attitude(int frame, Quat attitude, Vec3 gravity);

    std::vector<InputRecord> Records() const;
    std::string Text() const;

private:
    InputRecord& At(int frame);
    std::map<int, InputRecord> frames_;
};

}  // namespace tf

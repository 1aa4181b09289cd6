// What the game asks of input each frame: keys, mouse and controller buttons, and the
// named axes and buttons built on them.
#include <algorithm>
#include <cmath>

#include "platform/input/input.h"
#include "platform/scene/log.h"

namespace tf {

namespace {
// The comparison is strict, so a trigger at exactly 0.5 is not held and one at 0.51 is. Held and
// WasHeld share this threshold, which lets a trigger give press and release edges just as a button
// does.
constexpr float kTriggerHeld = 0.5f;  // an analogue trigger counts as held past half way
}  // namespace

// ---- controllers

Controller* Input::FindController(int instanceId, bool create) {
    // The returned pointer points into controllers_, so adding or removing a controller can leave
    // it dangling; use it before the list changes.
    for (Controller& c : controllers_) {
        if (c.instanceId == instanceId) return &c;
    }
    if (!create) return nullptr;
    Controller c;
    c.instanceId = instanceId;
    c.name = "game controller";
    controllers_.push_back(std::move(c));
    // Looking up a known id leaves this flag alone; only a newly created entry counts as a change.
    controllersChanged_ = true;
    return &controllers_.back();
}

// Rebuilds the merged state from nothing, so a button or axis of a controller that has gone does
// not linger. With an empty list every total becomes zero, whatever was stored before.
void Input::UpdateControllerTotals() {
    controllerButtons_ = 0;
    controllerAxes_ = {};
    for (const Controller& c : controllers_) {
        controllerButtons_ |= c.buttons;
        for (std::size_t a = 0; a < controllerAxes_.size(); ++a) {
            // Magnitudes are compared but the signed value is kept: -0.8 on one controller and 0.5
            // on another give -0.8. On a tie the earlier controller wins.
            if (std::abs(c.axes[a]) > std::abs(controllerAxes_[a])) controllerAxes_[a] = c.axes[a];
        }
    }
}

float Input::GetControllerAxis(ControllerAxis axis) const {
    auto a = static_cast<std::size_t>(axis);
    // A negative enum value turns into a huge unsigned number, so this single comparison rejects
    // both ends of the range.
    return a < controllerAxes_.size() ? controllerAxes_[a] : 0.0f;
}

bool Input::GetControllerButton(int button) const {
    return Held({InputCode::Kind::Controller, button});
}
bool Input::GetControllerButtonDown(int button) const {
    InputCode c{InputCode::Kind::Controller, button};
    // Works on the merged buttons: if one controller already holds button 0, pressing button 0 on
    // a second one gives no new press.
    return Held(c) && !WasHeld(c);
}
bool Input::GetControllerButtonUp(int button) const {
    InputCode c{InputCode::Kind::Controller, button};
    return !Held(c) && WasHeld(c);
}

// ---- mouse and keys

bool Input::GetMouseButton(int button) const {
    return Held({InputCode::Kind::Mouse, button});
}
bool Input::GetMouseButtonDown(int button) const {
    InputCode c{InputCode::Kind::Mouse, button};
    return Held(c) && !WasHeld(c);
}
bool Input::GetMouseButtonUp(int button) const {
    InputCode c{InputCode::Kind::Mouse, button};
    return !Held(c) && WasHeld(c);
}

bool Input::GetKey(Key key) const {
    return Held({InputCode::Kind::Key, static_cast<int>(key)});
}
bool Input::GetKeyDown(Key key) const {
    InputCode c{InputCode::Kind::Key, static_cast<int>(key)};
    return Held(c) && !WasHeld(c);
}
bool Input::GetKeyUp(Key key) const {
    InputCode c{InputCode::Kind::Key, static_cast<int>(key)};
    return !Held(c) && WasHeld(c);
}
bool Input::GetKey(std::string_view name) const {
    // An unknown name resolves to kind None, which is neither held now nor before, so the held,
    // down and up queries by name all answer false for it.
    return Held(Resolve(name));
}
bool Input::GetKeyDown(std::string_view name) const {
    InputCode c = Resolve(name);
    return Held(c) && !WasHeld(c);
}
bool Input::GetKeyUp(std::string_view name) const {
    InputCode c = Resolve(name);
    return !Held(c) && WasHeld(c);
}

bool Input::AnyKey() const {
    // Sticks and analogue triggers do not count here, since only button bits are tested.
    return keys_.any() || mouseButtons_ || controllerButtons_;
}
bool Input::AnyKeyDown() const {
    // Compares bit by bit, so a new press counts even while something else is held: mouse bits
    // going from 01 to 11 leave 10, which is a press.
    return (keys_ & ~previousKeys_).any() || (mouseButtons_ & ~previousMouseButtons_) ||
           (controllerButtons_ & ~previousControllerButtons_);
}

// Turns a name into a code once and remembers it in resolved_, so queries made every frame cost a
// map lookup instead of parsing. It is const yet writes the mutable cache and the set of reported
// names.
Input::InputCode Input::Resolve(std::string_view name) const {
    if (auto it = resolved_.find(name); it != resolved_.end()) return it->second;
    InputCode code;
    auto number = [&](std::string_view prefix, int limit) {
        if (name.substr(0, prefix.size()) != prefix) return -1;
        std::string_view digits = name.substr(prefix.size());
        // At most two digits are accepted, so n cannot exceed 99 or overflow. "joystick button 12"
        // goes 1, then 12, and is then checked against the limit.
        if (digits.empty() || digits.size() > 2) return -1;
        int n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return -1;
            n = n * 10 + (c - '0');
        }
        return n < limit ? n : -1;
    };
    // A number that is malformed or out of range gives -1 and falls through to the later cases,
    // ending as an unknown name unless KeyFromName accepts it.
    if (int m = number("mouse ", kMouseButtonCount); m >= 0) {
        code = {InputCode::Kind::Mouse, m};
    } else if (int j = number("joystick button ", kControllerButtonCount); j >= 0) {
        code = {InputCode::Kind::Controller, j};
    } else if (name == "left trigger" || name == "right trigger") {
        code = {InputCode::Kind::Trigger,
                static_cast<int>(name == "left trigger" ? ControllerAxis::LeftTrigger
                                                        : ControllerAxis::RightTrigger)};
    } else if (Key k = KeyFromName(name); k != Key::None) {
        code = {InputCode::Kind::Key, static_cast<int>(k)};
    } else if (reported_.insert(std::string(name)).second) {
        Log::Error("Unknown input name '" + std::string(name) + "'");
    }
    // Unknown names are cached too, as None, so asking again neither parses nor logs.
    resolved_.emplace(std::string(name), code);
    return code;
}

// The single test of the current state behind the key, mouse, controller and named button queries.
// Indexes are checked before any shift or bitset access, so an out-of-range button or key simply
// reads as not held; key index 0 is never held.
bool Input::Held(InputCode c) const {
    switch (c.kind) {
        case InputCode::Kind::Key:
            return c.index > 0 && c.index < kKeyCount && keys_[static_cast<std::size_t>(c.index)];
        case InputCode::Kind::Mouse:
            return c.index >= 0 && c.index < kMouseButtonCount && (mouseButtons_ >> c.index & 1);
        case InputCode::Kind::Controller:
            return c.index >= 0 && c.index < kControllerButtonCount &&
                   (controllerButtons_ >> c.index & 1);
        case InputCode::Kind::Trigger:
            // The index is not range-checked: Resolve only stores the left or right trigger axis
            // here, and a code built elsewhere must keep to valid axes.
            return controllerAxes_[static_cast<std::size_t>(c.index)] > kTriggerHeld;
        case InputCode::Kind::None:
            return false;
    }
    return false;
}

// Mirrors Held on the previous frame's state. The ranges and threshold must stay the same in both,
// or an unchanged input could look like a press or release.
bool Input::WasHeld(InputCode c) const {
    switch (c.kind) {
        case InputCode::Kind::Key:
            return c.index > 0 && c.index < kKeyCount &&
                   previousKeys_[static_cast<std::size_t>(c.index)];
        case InputCode::Kind::Mouse:
            return c.index >= 0 && c.index < kMouseButtonCount &&
                   (previousMouseButtons_ >> c.index & 1);
        case InputCode::Kind::Controller:
            return c.index >= 0 && c.index < kControllerButtonCount &&
                   (previousControllerButtons_ >> c.index & 1);
        case InputCode::Kind::Trigger:
            return previousControllerAxes_[static_cast<std::size_t>(c.index)] > kTriggerHeld;
        case InputCode::Kind::None:
            return false;
    }
    return false;
}

// ---- named axes and buttons

void Input::SetAxis(AxisSettings settings) {
    for (AxisState& a : axes_) {
        if (a.settings.name == settings.name) {
            // Replacing an axis also resets its smoothed, value and raw numbers to 0, so no motion
            // carries over from the old settings.
            a = AxisState{std::move(settings)};
            return;
        }
    }
    axes_.push_back(AxisState{std::move(settings)});
}

const Input::AxisState* Input::FindAxis(std::string_view name) const {
    for (const AxisState& a : axes_) {
        if (a.settings.name == name) return &a;
    }
    // The "axis " prefix keeps these entries apart from key and button names in reported_, so the
    // same unknown word is logged once for each use.
    if (reported_.insert("axis " + std::string(name)).second)
        Log::Error("Unknown input axis '" + std::string(name) + "'");
    return nullptr;
}

float Input::GetAxis(std::string_view name) const {
    const AxisState* a = FindAxis(name);
    // Returns the stored result, so repeated calls do not advance the smoothing.
    return a ? a->value : 0.0f;
}

float Input::GetAxisRaw(std::string_view name) const {
    const AxisState* a = FindAxis(name);
    return a ? a->raw : 0.0f;
}

void Input::SetButton(std::string_view name, const std::vector<std::string>& inputs) {
    std::vector<InputCode> codes;
    for (const std::string& input : inputs) {
        InputCode c = Resolve(input);
        if (c.kind != InputCode::Kind::None) codes.push_back(c);
    }
    // The entry is stored even when no input name was recognised. Such a button is known, so
    // FindButton does not report it, but it is never held.
    buttons_[std::string(name)] = std::move(codes);
}

const std::vector<Input::InputCode>* Input::FindButton(std::string_view name) const {
    if (auto it = buttons_.find(name); it != buttons_.end()) return &it->second;
    if (reported_.insert("button " + std::string(name)).second)
        Log::Error("Unknown input button '" + std::string(name) + "'");
    return nullptr;
}

bool Input::GetButton(std::string_view name) const {
    const auto* codes = FindButton(name);
    return codes && std::any_of(codes->begin(), codes->end(), [&](InputCode c) { return Held(c); });
}

bool Input::GetButtonDown(std::string_view name) const {
    const auto* codes = FindButton(name);
    if (!codes) return false;
    bool now = std::any_of(codes->begin(), codes->end(), [&](InputCode c) { return Held(c); });
    bool before =
        std::any_of(codes->begin(), codes->end(), [&](InputCode c) { return WasHeld(c); });
    // The whole list is treated as one button. With mouse 0 already holding "Fire1", pressing left
    // ctrl gives now and before both true, so no second press. Testing each code for its own edge
    // would fire again.
    return now && !before;
}

bool Input::GetButtonUp(std::string_view name) const {
    const auto* codes = FindButton(name);
    if (!codes) return false;
    bool now = std::any_of(codes->begin(), codes->end(), [&](InputCode c) { return Held(c); });
    bool before =
        std::any_of(codes->begin(), codes->end(), [&](InputCode c) { return WasHeld(c); });
    // The release comes only when the last held input is let go. Swapping one input for another
    // within a frame gives neither a press nor a release.
    return !now && before;
}

}  // namespace tf

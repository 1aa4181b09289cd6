/*
 * Gathers input into one consistent state per frame, from device events, a replayed script or a
 * feeder's records. RunStage fixes the order: Age moves the last state into the previous one,
 * events and records then change the current state, and Settle derives touch deltas, phases and
 * axes before the frame is recorded. An event that would change the same key, button or finger
 * twice in one frame waits in waiting_, so that a quick press is still seen. touches_ and
 * touchStates_ are parallel lists and must grow and shrink together.
 */
#include "platform/input/input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/display/display.h"
#include "platform/scene/log.h"
#include "platform/storage/storage.h"

namespace tf {

namespace {

// The mouse acting as a finger (simulateTouchesWithMouse) is this device.
constexpr std::int64_t kMouseFingerDevice = -2;
// A recording in progress is written at least this often, in real seconds.
constexpr double kRecordFlushSeconds = 5;

// Does not step past the target: from 0.9 towards 1 by 0.3 gives 1, not 1.2.
float MoveTowards(float value, float target, float step) {
    if (std::abs(target - value) <= step) return target;
    return value + (target > value ? step : -step);
}

bool Ending(TouchPhase p) {
    return p == TouchPhase::Ended || p == TouchPhase::Canceled;
}

}  // namespace

Input::Input(Scene& scene) : display_(scene.Service<Display>()) {
    using S = AxisSettings::Source;
    AxisSettings horizontal{.name = "Horizontal",
                            .negative = {Key::A, Key::Left},
                            .positive = {Key::D, Key::Right},
                            .controllerAxis = static_cast<int>(ControllerAxis::LeftX)};
    AxisSettings vertical{.name = "Vertical",
                          .negative = {Key::S, Key::Down},
                          .positive = {Key::W, Key::Up},
                          .controllerAxis = static_cast<int>(ControllerAxis::LeftY)};
    SetAxis(horizontal);
    SetAxis(vertical);
    SetAxis({.name = "Mouse X", .source = S::MouseX});
    SetAxis({.name = "Mouse Y", .source = S::MouseY});
    SetAxis({.name = "Mouse ScrollWheel", .source = S::Wheel});

    // One press can serve several buttons: "joystick button 0" is listed for Fire1, Submit and
    // MainTrigger.
    SetButton("Fire1", {"left ctrl", "mouse 0", "joystick button 0"});
    SetButton("Fire2", {"left alt", "mouse 1", "joystick button 1"});
    SetButton("Fire3", {"left shift", "mouse 2", "joystick button 2"});
    SetButton("Jump", {"space", "joystick button 3"});
    SetButton("Submit", {"return", "enter", "joystick button 0"});
    SetButton("Cancel", {"escape", "joystick button 1"});
    SetButton("MainTrigger", {"right trigger", "joystick button 0"});
    SetButton("TopTrigger", {"joystick button 10"});
    SetButton("WeaponLeft", {"joystick button 13"});
    SetButton("WeaponRight", {"joystick button 14"});
    SetButton("WeaponUp", {"joystick button 11"});
    SetButton("WeaponDown", {"joystick button 12"});

    // The stage holds a bare `this`, so the Input must stay at its address for as long as the
    // scene runs the stage.
    scene.AddStage(Scene::Stage::Input, [this](float seconds) { RunStage(seconds); });
}

Input::~Input() {
    StopRecording();
}

// ---- the frame

void Input::RunStage(float realSeconds) {
    clock_ += realSeconds;
    // Has to come before anything new lands, or this frame's changes would be copied into the
    // previous state and no longer show as changes.
    Age();
    if (pump_) pump_();
    ApplyEvents();
    if (replaying_) {
        ++replayFrame_;
        // Frames count from 1 and one record is taken per frame. Script frames must rise strictly:
        // a record whose frame has passed matches no more and holds up those behind it. In a frame
        // without a record, held keys and buttons stay held.
        if (scriptNext_ < script_.size() && script_[scriptNext_].frame == replayFrame_)
            ApplyRecord(script_[scriptNext_++]);
    }
    // A record from the feeder sets the controllers as a replayed one does: the attached
    // devices' totals do not overwrite it this frame.
    bool fed = false;
    if (!replaying_ && feeder_) {
        InputRecord record;
        fed = feeder_(record);
        if (fed) ApplyRecord(record);
    }
    Settle(realSeconds, fed);
    if (recording_) {
        // Taken after Settle, so the phases written are the final ones. Lines are numbered from 1,
        // as the replay expects.
        InputRecord record = CurrentRecord();
        record.frame = ++recordFrame_;
        recorded_ += FormatInputRecord(record);
        recorded_ += '\n';
        if (clock_ - lastFlush_ >= kRecordFlushSeconds) FlushRecording();
    }
}

// Opens the frame: touches that ended have had their one frame of being seen and go, the rest
// start as resting, and the current buttons, keys and axes become the previous ones.
void Input::Age() {
    // Backwards, so that an erase does not shift the entries still to be visited.
    for (std::size_t i = touches_.size(); i-- > 0;) {
        if (!Ending(touches_[i].phase)) continue;
        touches_.erase(touches_.begin() + static_cast<std::ptrdiff_t>(i));
        touchStates_.erase(touchStates_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (std::size_t i = 0; i < touches_.size(); ++i) {
        touchStates_[i].previousPosition = touches_[i].position;
        touchStates_[i].phaseGiven = false;
        touches_[i].phase = TouchPhase::Stationary;  // until it moves or ends
    }
    previousMouse_ = mouse_;
    wheel_ = Vec2(0);
    previousMouseButtons_ = mouseButtons_;
    previousKeys_ = keys_;
    for (Controller& c : controllers_)
        c.previousButtons = c.buttons;
    previousControllerButtons_ = controllerButtons_;
    previousControllerAxes_ = controllerAxes_;
    controllersChanged_ = false;
}

// Events held back earlier go ahead of the new ones. The swap empties waiting_ because the loop
// fills it again.
void Input::ApplyEvents() {
    deviceInput_ = false;
    std::vector<Event> events;
    events.swap(waiting_);
    events.insert(events.end(), queue_.begin(), queue_.end());
    queue_.clear();
    // Two events of the same key, button or finger keep their order.
    auto same = [](const Event& a, const Event& b) {
        using K = Event::Kind;
        auto finger = [](K k) {
            return k == K::FingerDown || k == K::FingerMove || k == K::FingerUp;
        };
        // Down, move and up of one finger form a single sequence, so a move cannot overtake a lift
        // that waits.
        if (finger(a.kind) && finger(b.kind)) return a.device == b.device && a.finger == b.finger;
        if (a.kind != b.kind) return false;
        if (a.kind == K::ControllerButton) return a.device == b.device && a.code == b.code;
        return (a.kind == K::Key || a.kind == K::MouseButton) && a.code == b.code;
    };
    for (const Event& e : events) {
        using K = Event::Kind;
        // A replay owns every device's state; attached controllers are still tracked.
        if (replaying_ && e.kind != K::ControllerAdded && e.kind != K::ControllerRemoved) continue;
        bool blocked = std::any_of(waiting_.begin(), waiting_.end(),
                                   [&](const Event& w) { return same(w, e); });
        // Example: down, up, down of a key in one frame. The down applies, the up waits since the
        // key already changed, and the second down waits behind it. They apply in the next two
        // frames. Without the blocking, the second down would be dropped at once as the key is
        // held, and the key would end up released.
        if (blocked || !Apply(e)) {
            waiting_.push_back(e);
        } else if (e.kind != K::ControllerAdded && e.kind != K::ControllerRemoved &&
                   e.kind != K::ReleaseAll) {
            deviceInput_ = true;
        }
    }
}

// True when the event is dealt with, even if it changed nothing; false asks ApplyEvents to try it
// again next frame.
bool Input::Apply(const Event& e) {
    using K = Event::Kind;
    switch (e.kind) {
        case K::Key: {
            if (e.code <= 0 || e.code >= kKeyCount) return true;
            auto k = static_cast<std::size_t>(e.code);
            if (keys_[k] == e.down) return true;
            // Changed already this frame: a second change would hide the first from a comparison
            // with previousKeys_.
            if (keys_[k] != previousKeys_[k]) return false;
            keys_[k] = e.down;
            return true;
        }
        case K::MouseButton: {
            // The code must lie in 0 to 7, the bits of the mask.
            auto bit = static_cast<std::uint8_t>(1u << e.code);
            bool held = mouseButtons_ & bit;
            if (held == e.down) return true;
            if (held != static_cast<bool>(previousMouseButtons_ & bit)) return false;
            if (e.code == 0 && simulateTouchesWithMouse) {
                int i = SdlTouchIndex(kMouseFingerDevice, 0);
                if (e.down && i >= 0) return false;  // its last frame is not over
                if (!e.down && i >= 0 && touches_[i].phase == TouchPhase::Began) return false;
            }
            mouseButtons_ = e.down ? (mouseButtons_ | bit) : (mouseButtons_ & ~bit);
            mouse_ = e.value;
            if (e.code == 0 && simulateTouchesWithMouse) {
                int i = SdlTouchIndex(kMouseFingerDevice, 0);
                if (e.down) {
                    AddTouch(FreeFingerId(), mouse_,
                             {.fromSdl = true, .device = kMouseFingerDevice, .finger = 0});
                } else if (i >= 0) {
                    touches_[i].position = mouse_;
                    touches_[i].phase = TouchPhase::Ended;
                }
            }
            return true;
        }
        case K::MouseMove: {
            mouse_ = e.value;
            int i = simulateTouchesWithMouse ? SdlTouchIndex(kMouseFingerDevice, 0) : -1;
            // Just the position is set; Settle finds out whether the touch moved.
            if (i >= 0 && !Ending(touches_[i].phase)) touches_[i].position = mouse_;
            return true;
        }
        case K::Wheel:
            wheel_ += e.value;
            return true;
        case K::FingerDown: {
            int i = SdlTouchIndex(e.device, e.finger);
            // A second down of a finger that is still down merely moves it. One that lifted this
            // frame must first be dropped by Age, so that its next touch gets its own Began.
            if (i >= 0) {
                if (Ending(touches_[i].phase)) return false;  // lifted this frame
                touches_[i].position = e.value;
                return true;
            }
            AddTouch(FreeFingerId(), e.value,
                     {.fromSdl = true, .device = e.device, .finger = e.finger});
            return true;
        }
        case K::FingerMove: {
            int i = SdlTouchIndex(e.device, e.finger);
            if (i >= 0 && !Ending(touches_[i].phase)) touches_[i].position = e.value;
            return true;
        }
        case K::FingerUp: {
            int i = SdlTouchIndex(e.device, e.finger);
            if (i < 0 || Ending(touches_[i].phase)) return true;
            if (touches_[i].phase == TouchPhase::Began)
                return false;  // seen down for a frame first
            touches_[i].position = e.value;
            touches_[i].phase = TouchPhase::Ended;
            return true;
        }
        case K::ControllerAdded: {
            SDL_GameController* device = SDL_GameControllerOpen(e.code);
            if (!device) {
                Log::Error("Game controller " + std::to_string(e.code) +
                           " could not be opened: " + SDL_GetError());
                return true;
            }
            // The index that opens a device can change as others come and go; the instance id does
            // not, so entries are kept by it.
            int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(device));
            if (Controller* known = FindController(id, false); known && known->device) {
                SDL_GameControllerClose(device);  // opened twice: drop the extra reference
                return true;
            }
            Controller& c = *FindController(id, true);
            const char* name = SDL_GameControllerName(device);
            c.name = name ? name : "game controller";
            // The deleter ties SDL's handle to the entry: erasing the controller lets go of it.
            c.device = std::shared_ptr<void>(device, [](void* d) {
                // SDL_Quit closes every controller itself.
                if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
                    SDL_GameControllerClose(static_cast<SDL_GameController*>(d));
            });
            Log::Trace("Game controller attached: " + c.name);
            return true;
        }
        case K::ControllerRemoved: {
            auto it = std::find_if(controllers_.begin(), controllers_.end(),
                                   [&](const Controller& c) { return c.instanceId == e.code; });
            if (it == controllers_.end()) return true;
            Log::Trace("Game controller removed: " + it->name);
            controllers_.erase(it);
            controllersChanged_ = true;
            return true;
        }
        case K::ControllerButton: {
            Controller& c = *FindController(static_cast<int>(e.device), true);
            // The code must be below 32, the width of the mask.
            std::uint32_t bit = std::uint32_t{1} << e.code;
            bool held = c.buttons & bit;
            if (held == e.down) return true;
            if (held != static_cast<bool>(c.previousButtons & bit)) return false;
            c.buttons = e.down ? (c.buttons | bit) : (c.buttons & ~bit);
            return true;
        }
        case K::ControllerAxis:
            // Axes have no press to lose, so the latest value in the frame wins.
            FindController(static_cast<int>(e.device), true)->axes[e.code] = e.value.x;
            return true;
        case K::ReleaseAll:
            // Takes effect at once, without the wait for a second change. Touches are cancelled
            // rather than ended, and a real release that arrives later finds nothing held and is
            // ignored.
            keys_.reset();
            mouseButtons_ = 0;
            for (Controller& c : controllers_)
                c.buttons = 0;
            for (Touch& t : touches_) {
                if (!Ending(t.phase)) t.phase = TouchPhase::Canceled;
            }
            return true;
    }
    return true;
}

// Keys, buttons, wheel and controller values are replaced whole, so a key the record leaves out is
// released. Touches are not: one that the record does not name stays down and rests.
void Input::ApplyRecord(const InputRecord& r) {
    for (const TouchRecord& t : r.touches) {
        int i = TouchIndex(t.id);
        if (i < 0) {
            AddTouch(t.id, t.position, {});
            i = static_cast<int>(touches_.size()) - 1;
        } else if (t.phase == TouchPhase::Began) {
            touchStates_[i].previousPosition = t.position;
        }
        touches_[i].position = t.position;
        touches_[i].phase = t.phase;
        touchStates_[i].phaseGiven = true;
    }
    if (r.mouse) mouse_ = *r.mouse;
    // The jump from the real pointer to the script's first position is not a movement.
    if (replayFrame_ == 1) previousMouse_ = mouse_;
    mouseButtons_ = r.mouseButtons;
    wheel_ = r.wheel;
    keys_.reset();
    for (Key k : r.keys)
        keys_[static_cast<std::size_t>(k)] = true;
    controllerButtons_ = r.controllerButtons;
    // A record without axes means centred sticks.
    controllerAxes_ = r.controllerAxes.value_or(std::array<float, kControllerAxisCount>{});
    if (r.attitude) {
        sensor_.attitude = *r.attitude;
        // Lets a replay drive the head pose on a device that has no sensor.
        sensor_.available = true;
    }
    if (r.gravity) sensor_.gravity = *r.gravity;
}

void Input::Settle(float realSeconds, bool fed) {
    for (std::size_t i = 0; i < touches_.size(); ++i) {
        Touch& t = touches_[i];
        TouchState& s = touchStates_[i];
        if (t.phase == TouchPhase::Began) {
            t.deltaPosition = Vec2(0);
            t.deltaTime = 0;
            s.lastSample = clock_;
            continue;
        }
        t.deltaPosition = t.position - s.previousPosition;
        if (!s.phaseGiven && !Ending(t.phase))
            t.phase = t.deltaPosition != Vec2(0) ? TouchPhase::Moved : TouchPhase::Stationary;
        // A resting touch keeps its old sample time, so the next move spans the pause: last
        // sampled at 1.0 and moved at 1.5, it gets a deltaTime of 0.5.
        if (t.phase != TouchPhase::Stationary) {
            t.deltaTime = static_cast<float>(clock_ - s.lastSample);
            s.lastSample = clock_;
        }
    }
    if (!replaying_ && !fed) UpdateControllerTotals();

    Vec2 mouseDelta = MouseDelta();
    for (AxisState& a : axes_) {
        const AxisSettings& s = a.settings;
        switch (s.source) {
            case AxisSettings::Source::MouseX:
                // Mouse and wheel axes are already per-frame amounts, so they skip the smoothing;
                // `continue` goes on to the next axis.
                a.value = a.raw = mouseDelta.x * s.scale;
                continue;
            case AxisSettings::Source::MouseY:
                a.value = a.raw = mouseDelta.y * s.scale;
                continue;
            case AxisSettings::Source::Wheel:
                a.value = a.raw = wheel_.y * s.scale;
                continue;
            case AxisSettings::Source::Keys:
                break;
        }
        auto any = [&](const std::vector<Key>& keys) {
            return std::any_of(keys.begin(), keys.end(), [&](Key k) { return GetKey(k); });
        };
        float target = (any(s.positive) ? 1.0f : 0.0f) - (any(s.negative) ? 1.0f : 0.0f);
        if (target != 0) {
            // With snap a reversal starts from the centre: at 0.6, with target -1 and a step of
            // 0.3, the result is -0.3 instead of 0.3.
            if (s.snap && a.smoothed * target < 0) a.smoothed = 0;
            a.smoothed = MoveTowards(a.smoothed, target, s.sensitivity * realSeconds);
        } else {
            a.smoothed = MoveTowards(a.smoothed, 0, s.gravity * realSeconds);
        }
        // The dead zone hides the value but leaves `smoothed` alone; if that were zeroed, steps
        // smaller than the zone could never leave it.
        a.value = std::abs(a.smoothed) < s.dead ? 0 : a.smoothed;
        a.raw = target;
        if (s.controllerAxis >= 0 && s.controllerAxis < kControllerAxisCount) {
            float c = controllerAxes_[static_cast<std::size_t>(s.controllerAxis)];
            if (std::abs(c) < s.controllerDead) c = 0;
            // Whichever is further from the centre wins: keys at 0.4 and a stick at -0.7 give
            // -0.7.
            if (std::abs(c) > std::abs(a.value)) a.value = c;
            if (std::abs(c) > std::abs(a.raw)) a.raw = c;
        }
    }
}

// Run when a replay starts or stops, so that nothing held on one side stays held on the other. The
// mouse position and the attached controllers are kept; events still waiting are dropped.
void Input::ResetState() {
    touches_.clear();
    touchStates_.clear();
    previousMouse_ = mouse_;
    wheel_ = Vec2(0);
    mouseButtons_ = previousMouseButtons_ = 0;
    keys_.reset();
    previousKeys_.reset();
    for (Controller& c : controllers_)
        c.buttons = c.previousButtons = 0;
    controllerButtons_ = previousControllerButtons_ = 0;
    controllerAxes_ = previousControllerAxes_ = {};
    for (AxisState& a : axes_)
        a.smoothed = a.value = a.raw = 0;
    queue_.clear();
    waiting_.clear();
}

// ---- touches

int Input::TouchIndex(int fingerId) const {
    for (std::size_t i = 0; i < touches_.size(); ++i) {
        if (touches_[i].fingerId == fingerId) return static_cast<int>(i);
    }
    return -1;
}

int Input::SdlTouchIndex(std::int64_t device, std::int64_t finger) const {
    for (std::size_t i = 0; i < touches_.size(); ++i) {
        const TouchState& s = touchStates_[i];
        if (s.fromSdl && s.device == device && s.finger == finger) return static_cast<int>(i);
    }
    return -1;
}

// Gives the lowest free number: with 0 and 2 in use it is 1. A touch that ended keeps its number
// until Age drops it.
int Input::FreeFingerId() const {
    int id = 0;
    while (TouchIndex(id) >= 0)
        ++id;
    return id;
}

// Appends to both lists, which keeps their indexes matched. Starting previousPosition at the touch
// itself leaves no false delta.
void Input::AddTouch(int fingerId, Vec2 position, TouchState state) {
    Touch t;
    t.fingerId = fingerId;
    t.position = position;
    t.phase = TouchPhase::Began;
    state.previousPosition = position;
    state.lastSample = clock_;
    touches_.push_back(t);
    touchStates_.push_back(state);
}

Touch Input::GetTouch(int index) const {
    if (index < 0 || index >= TouchCount()) return Touch{};
    return touches_[static_cast<std::size_t>(index)];
}

// ---- scripts

bool Input::Replay(const std::filesystem::path& file) {
    std::optional<std::string> text = ReadFile(file);
    if (!text) return false;
    ReplayText(*text, file.string());
    return true;
}

void Input::ReplayText(std::string_view text, std::string_view sourceName) {
    ReplayRecords(ParseInputScript(text, sourceName));
}

// Also restarts a replay in progress; the next RunStage is frame 1.
void Input::ReplayRecords(std::vector<InputRecord> records) {
    script_ = std::move(records);
    scriptNext_ = 0;
    replayFrame_ = 0;
    replaying_ = true;
    ResetState();
}

void Input::StopReplay() {
    if (!replaying_) return;
    replaying_ = false;
    script_.clear();
    scriptNext_ = 0;
    ResetState();
}

bool Input::ReplayFinished() const {
    // True once the last record is applied, but replaying_ stays set: device events are ignored
    // until StopReplay.
    return replaying_ && scriptNext_ >= script_.size();
}

void Input::Record(const std::filesystem::path& file) {
    StopRecording();
    recordFile_ = file;
    recorded_.clear();
    recordFrame_ = 0;
    recording_ = true;
    FlushRecording();  // an unwritable file is reported now, not at the end
}

void Input::StopRecording() {
    if (!recording_) return;
    FlushRecording();
    recording_ = false;
}

void Input::FlushRecording() {
    lastFlush_ = clock_;
    // Writes the whole recording anew each time, so recorded_ must keep its lines from the first
    // frame on.
    WriteFileAtomically(recordFile_, "# Tinkerfall 3D input, one line a frame\n" + recorded_);
}

InputRecord Input::CurrentRecord() const {
    InputRecord r;
    for (const Touch& t : touches_)
        r.touches.push_back({t.fingerId, t.position, t.phase});
    r.mouse = mouse_;
    r.mouseButtons = mouseButtons_;
    r.wheel = wheel_;
    for (int k = 1; k < kKeyCount; ++k) {
        if (keys_[static_cast<std::size_t>(k)]) r.keys.push_back(static_cast<Key>(k));
    }
    r.controllerButtons = controllerButtons_;
    // Left out when centred; ApplyRecord reads the absence as zeros.
    if (std::any_of(controllerAxes_.begin(), controllerAxes_.end(), [](float v) { return v != 0; }))
        r.controllerAxes = controllerAxes_;
    if (sensor_.enabled) {
        r.attitude = sensor_.attitude;
        r.gravity = sensor_.gravity;
    }
    return r;
}

}  // namespace tf

// Touches, mouse, keyboard, game controllers, named axes and buttons and the orientation
// sensor, as the game reads them in a frame. Fed from window events or from a scripted
// input file (one record a frame); the two paths produce the same state, and a play can be
// recorded in the same format. Made with scene.Service<Input>().
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/head_pose.h"
#include "platform/input/input_script.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Display;

struct Touch {
    int fingerId = 0;       // small and reused: the lowest id free when the finger went down
    Vec2 position{0};       // pixels, origin bottom-left, y up
    Vec2 deltaPosition{0};  // pixels moved since the previous frame
    // Real seconds between the touch's last two samples (frames in which it moved or
    // ended); 0 in the frame it began, kept while it stays still.
    float deltaTime = 0;
    TouchPhase phase = TouchPhase::Began;
};

// A named axis. Keys pull the value toward -1 or 1 at `sensitivity` units a second and it
// falls back to 0 at `gravity` units a second (with `snap`, pressing the opposite way jumps
// to 0 first); GetAxisRaw gives the keys' -1, 0 or 1 without smoothing. A controller axis
// adds its raw value (dead zone `controllerDead`); whichever of keys and controller is
// larger wins. Mouse sources give the mouse movement of this frame in pixels (the wheel in
// notches) times `scale`, smoothed by nothing.
struct AxisSettings {
    enum class Source { Keys, MouseX, MouseY, Wheel };
    std::string name;
    Source source = Source::Keys;
    std::vector<Key> negative{};
    std::vector<Key> positive{};
    int controllerAxis = -1;  // a ControllerAxis, or -1 for none
    float gravity = 3;
    float sensitivity = 3;
    float dead = 0.001f;
    bool snap = true;
    float controllerDead = 0.19f;
    float scale = 0.1f;  // mouse sources
};

// An attached game controller.
struct Controller {
    int instanceId = 0;
    std::string name;
    std::array<float, kControllerAxisCount> axes{};  // see ControllerAxis
    std::uint32_t buttons = 0;                       // bit i: button i held
    std::uint32_t previousButtons = 0;               // last frame's
    std::shared_ptr<void> device;                    // the open device; null when scripted
};

// The device orientation sensor. Desktops have none; scripts and tests may set the values
// (or a replay does), and the game switches it on and off.
struct OrientationSensor {
    bool available = false;
    bool enabled = false;
    Quat attitude = Identity();  // the device's rotation
    Vec3 gravity{0, -1, 0};      // units of g, in the device's frame
};

class Input : public SceneService {
public:
    // Adds the Input stage to the scene: age last frame's state, run the event pump,
    // apply this frame's scripted record, then settle phases, deltas and axes.
    explicit Input(Scene& scene);
    ~Input() override;  // writes a recording in progress
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // ---- feeding from the window
    // Called at the start of each frame's input stage; it polls the window's events and
    // hands each to HandleSdlEvent.
    void SetEventPump(std::function<void()> pump) { pump_ = std::move(pump); }
    // Takes a `const SDL_Event*`. Events are applied during the input stage (ones that
    // arrive between frames wait for the next). Mouse events synthesized from touches and
    // touches synthesized from the mouse are ignored, so one finger never counts twice; a
    // release that comes in the same frame as its press waits for the next frame, so
    // every press is seen. Ignored while a replay runs.
    void HandleSdlEvent(const void* sdlEvent);
    // Releases every key and button and cancels every touch in the coming input stage
    // (the window lost focus; SDL's focus-lost event does it too).
    void ReleaseAll();
    // The left mouse button also acts as a finger (desktop play); off by default.
    bool simulateTouchesWithMouse = false;

    // ---- touches
    int TouchCount() const { return static_cast<int>(touches_.size()); }
    // Touch i of this frame, in the order the fingers went down; a zero touch when out of range.
    Touch GetTouch(int index) const;
    const std::vector<Touch>& Touches() const { return touches_; }

    // ---- mouse
    Vec2 MousePosition() const { return mouse_; }  // pixels, origin bottom-left
    Vec2 MouseDelta() const { return mouse_ - previousMouse_; }
    Vec2 MouseScrollDelta() const { return wheel_; }  // notches this frame, y up
    // 0 left, 1 right, 2 middle.
    bool GetMouseButton(int button) const;
    bool GetMouseButtonDown(int button) const;
    bool GetMouseButtonUp(int button) const;

    // ---- keys. Names as KeyName gives them, plus "mouse 0".."mouse 2",
    // "joystick button 0".."19" (any controller) and "left trigger", "right trigger" (a
    // controller's analogue trigger, held while pulled more than half way); an unknown
    // name is logged once.
    bool GetKey(Key key) const;
    bool GetKeyDown(Key key) const;
    bool GetKeyUp(Key key) const;
    bool GetKey(std::string_view name) const;
    bool GetKeyDown(std::string_view name) const;
    bool GetKeyUp(std::string_view name) const;
    bool AnyKey() const;      // a key, mouse button or controller button held
    bool AnyKeyDown() const;  // ... pressed this frame

    // ---- named axes: "Horizontal" (a/d, left/right, left stick x), "Vertical" (s/w,
    // down/up, left stick y), "Mouse X", "Mouse Y" (pixels × 0.1), "Mouse ScrollWheel".
    float GetAxis(std::string_view name) const;
    float GetAxisRaw(std::string_view name) const;
    void SetAxis(AxisSettings settings);  // adds or replaces by name

    // ---- named buttons, each a list of input names (any of them counts). Defaults:
    // "Fire1" left ctrl, mouse 0, joystick button 0; "Fire2" left alt, mouse 1, joystick
    // button 1; "Fire3" left shift, mouse 2, joystick button 2; "Jump" space, joystick
    // button 3; "Submit" return, enter, joystick button 0; "Cancel" escape, joystick
    // button 1; the head-mounted controller's "MainTrigger" joystick button 0,
    // "TopTrigger" joystick button 10 (right shoulder), "WeaponLeft"/"WeaponRight"/
    // "WeaponUp"/"WeaponDown" the d-pad (13, 14, 11, 12); the head-mounted controller's
    // "MainTrigger" is also the right trigger. Unknown names are logged once.
    bool GetButton(std::string_view name) const;
    bool GetButtonDown(std::string_view name) const;
    bool GetButtonUp(std::string_view name) const;
    // Replaces the inputs of a named button (adds it when new); unknown input names are
    // logged and left out.
    void SetButton(std::string_view name, const std::vector<std::string>& inputs);
    // Named buttons from an input-settings file:
    //   {"buttons": {"MainTrigger": ["right trigger", "joystick button 0"], ...}}
    // Each listed button is replaced; buttons not listed keep their inputs. A file that
    // cannot be read or parsed, and each entry that is not a list of names, is logged and
    // skipped; false when the file gave nothing.
    bool LoadSettings(const std::filesystem::path& file);
    bool LoadSettingsText(std::string_view text, std::string_view sourceName);

    // ---- game controllers (SDL game controllers, attached and removed at any time)
    const std::vector<Controller>& Controllers() const { return controllers_; }
    // All controllers together: the axis furthest from rest, any button.
    float GetControllerAxis(ControllerAxis axis) const;
    bool GetControllerButton(int button) const;
    bool GetControllerButtonDown(int button) const;
    bool GetControllerButtonUp(int button) const;
    bool ControllersChanged() const { return controllersChanged_; }  // this frame

    // ---- orientation sensor. A desktop has none; a scripted record with an attitude makes
    // it available (a replayed phone).
    OrientationSensor& Sensor() { return sensor_; }
    const OrientationSensor& Sensor() const { return sensor_; }
    // Where the head-mounted camera reads the head's rotation: the orientation sensor
    // unless another source was set (a headset runtime).
    HeadPoseSource& HeadPose();
    void SetHeadPoseSource(std::unique_ptr<HeadPoseSource> source) {
        headPose_ = std::move(source);
    }

    // ---- scripted input. A replay drives every device from the script, one record a
    // frame from the next frame on, through the same state the window path fills; it
    // starts from released keys and no touches, and the first frame has no mouse movement.
    // After the last record the state stays as it was (keys held stay held).
    bool Replay(const std::filesystem::path& file);  // false (logged) when unreadable
    void ReplayText(std::string_view text, std::string_view sourceName = "input script");
    void ReplayRecords(std::vector<InputRecord> records);
    void StopReplay();
    bool Replaying() const { return replaying_; }
    bool ReplayFinished() const;  // the last record has been played
    // A player in code: called at the start of every input stage in which no replay runs,
    // after the window's events; when it returns true, the record it filled is applied
    // exactly as a replayed record is (its frame number is not read). Empty: none.
    void SetFeeder(std::function<bool(InputRecord&)> feeder) { feeder_ = std::move(feeder); }
    // A person touched a device this frame: an event of a key, button, finger, the mouse or
    // a controller came from the window (not from a script or the feeder).
    bool DeviceInputThisFrame() const { return deviceInput_; }
    // Writes the state of each frame from the next one on to `file`, in the same format:
    // every few seconds and at StopRecording (or when the scene goes), atomically.
    void Record(const std::filesystem::path& file);
    void StopRecording();
    bool Recording() const { return recording_; }
    // The state of the current frame as a record (what Record writes for it).
    InputRecord CurrentRecord() const;

private:
    // An input event as it was received, to be applied during the input stage.
    struct Event {
        enum class Kind : std::uint8_t {
            Key,
            MouseButton,
            MouseMove,
            Wheel,
            FingerDown,
            FingerMove,
            FingerUp,
            ControllerAdded,
            ControllerRemoved,
            ControllerButton,
            ControllerAxis,
            ReleaseAll
        };
        Kind kind = Kind::Key;
        bool down = false;
        int code = 0;  // key, button, axis, device index or instance id
        std::int64_t device = 0;
        std::int64_t finger = 0;
        Vec2 value{0};  // position (pixels, bottom-left), wheel notches or axis value
    };
    // What a touch needs beyond what the game sees.
    struct TouchState {
        Vec2 previousPosition{0};
        double lastSample = 0;
        bool phaseGiven = false;  // from a script: kept as written
        bool fromSdl = false;
        std::int64_t device = 0;
        std::int64_t finger = 0;
    };
    // A key, a mouse button or a controller button.
    struct InputCode {
        enum class Kind : std::uint8_t { None, Key, Mouse, Controller, Trigger };
        Kind kind = Kind::None;
        int index = 0;
    };

    void RunStage(float realSeconds);
    void Age();
    void ApplyEvents();
    bool Apply(const Event& e);  // false: wait for the next frame
    void QueueEvent(const Event& e) { queue_.push_back(e); }
    void ApplyRecord(const InputRecord& record);
    void Settle(float realSeconds, bool fed);
    void ResetState();
    int TouchIndex(int fingerId) const;
    int SdlTouchIndex(std::int64_t device, std::int64_t finger) const;
    int FreeFingerId() const;
    void AddTouch(int fingerId, Vec2 position, TouchState state);
    Controller* FindController(int instanceId, bool create);
    void UpdateControllerTotals();
    void FlushRecording();

    InputCode Resolve(std::string_view name) const;
    bool Held(InputCode code) const;
    bool WasHeld(InputCode code) const;
    struct AxisState {
        AxisSettings settings;
        float smoothed = 0;  // the keys' share, moving toward their target
        float value = 0;     // this frame's GetAxis
        float raw = 0;       // this frame's GetAxisRaw
    };
    const AxisState* FindAxis(std::string_view name) const;
    const std::vector<InputCode>* FindButton(std::string_view name) const;

    Display& display_;
    std::function<void()> pump_;
    std::function<bool(InputRecord&)> feeder_;
    bool deviceInput_ = false;
    std::vector<Event> queue_;
    std::vector<Event> waiting_;  // held back to the next frame
    double clock_ = 0;            // real seconds of input stages so far

    std::vector<Touch> touches_;
    std::vector<TouchState> touchStates_;  // beside touches_
    Vec2 mouse_{0};
    Vec2 previousMouse_{0};
    Vec2 wheel_{0};
    std::uint8_t mouseButtons_ = 0;
    std::uint8_t previousMouseButtons_ = 0;
    std::bitset<kKeyCount> keys_;
    std::bitset<kKeyCount> previousKeys_;
    std::vector<Controller> controllers_;
    std::uint32_t controllerButtons_ = 0;  // all controllers, or the script's
    std::uint32_t previousControllerButtons_ = 0;
    std::array<float, kControllerAxisCount> controllerAxes_{};
    std::array<float, kControllerAxisCount> previousControllerAxes_{};
    bool controllersChanged_ = false;
    OrientationSensor sensor_;
    std::unique_ptr<HeadPoseSource> headPose_;

    std::vector<AxisState> axes_;
    std::map<std::string, std::vector<InputCode>, std::less<>> buttons_;
    mutable std::map<std::string, InputCode, std::less<>> resolved_;
    mutable std::set<std::string, std::less<>> reported_;

    bool replaying_ = false;
    std::vector<InputRecord> script_;
    std::size_t scriptNext_ = 0;
    int replayFrame_ = 0;

    bool recording_ = false;
    std::filesystem::path recordFile_;
    std::string recorded_;
    int recordFrame_ = 0;
    double lastFlush_ = 0;
};

}  // namespace tf

// The self-player: takes the loaded level apart by itself, as a person would, through the
// same input a person gives. Each frame it looks at what the game shows (the parts that can
// come off now, the main camera, what a tap there would hit) and feeds the next touch and
// keys into the input service: it turns and moves the camera until a part is in view and
// not hidden, taps it, drags it along its slide or round its turn until it comes free,
// pulls a part that hangs free on the dragger away, and goes on to the next one. It stops
// when the level is complete or when no part it can reach comes off, and then says which
// parts are left and why. It knows nothing about a level beyond what the game knows.
//
// Used by the game's --autoplay run, by benchmarks and as the title screen's attract mode.
// It lives as long as the scene it plays, or shorter.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "parts/disassemble.h"
#include "platform/input/input_script.h"
#include "platform/render/mesh.h"
#include "platform/scene/math.h"
#include "platform/scene/object.h"
#include "platform/scene/scene.h"

namespace tf {

class Camera;
class MouseOrbit;

class Autoplay {
public:
    // Starts feeding the scene's input from the next frame on; with `feedInput` false the
    // owner calls Feed itself once a frame (the menu player does, while a level runs).
    explicit Autoplay(Scene& scene, bool feedInput = true);
    ~Autoplay();  // hands the input back
    Autoplay(const Autoplay&) = delete;
    Autoplay& operator=(const Autoplay&) = delete;

    // The level is complete (and a moment has passed to show it), or nothing more comes off.
    bool Finished() const { return phase_ == Phase::Done || phase_ == Phase::Stuck; }
    bool Completed() const { return phase_ == Phase::Done; }
    // Why it stopped: empty while it plays; "complete", or the parts left and what holds each.
    const std::string& Summary() const { return summary_; }

    // Fills the input record of the coming frame; false when it gives none.
    bool Feed(InputRecord& record);

    // Game seconds it waits after the level is complete before it counts as finished.
    float finishDelay = 3.5f;

private:
    enum class Phase {
        Choose,   // find the next part
        Seek,     // turn and move the camera until a wanted part is in view
        TapDown,  // the tap on the part
        TapUp,
        DragDown,  // the touch that starts the drag
        Dragging,  // working the part along its slide or turn
        PullAway,  // the part is free and hangs on the dragger
        Settle,    // the touch is up: watch what became of the part
        GoHome,    // lost its way: the Home key glides the camera back to the model
        Done,
        Stuck
    };
    // Where one drag is going.
    struct DragPlan {
        Ref<Disassemble> part;  // the part that moves (a redirect target, maybe)
        Vec3 start{0};          // world point under the finger when the drag began
        float distance = 0;     // metres along the picking ray
        Vec3 pivot{0};          // the part's position when the drag began
        Vec3 slideAxis{0};      // world
        Vec3 turnAxis{0};       // world
        float slideAtStart = 0;
        float turnAtStart = 0;
        float turned = 0;    // degrees turned in this drag, as the finger went
        Vec3 lastRadial{0};  // finger point about the turn axis in the last frame
        int frames = 0;
        int stalled = 0;  // frames in a row without progress
        enum class Mode { Pull, Slide, Turn } mode = Mode::Pull;
        float goal = 0;            // slide position or turn angle to reach
        Disassemble::PullWay way;  // the part's way out, through the point first touched
    };

    // A look over the parts for one that shows, spread over frames: each frame tests parts
    // until it has cast its share of rays, so that a level of hundreds of parts costs no
    // more a frame than a small one. Parts come nearest the screen centre first; one whose
    // bounds are off the screen is never tested.
    struct Scan {
        bool active = false;
        bool unneeded = false;   // the parts no counted part needs
        bool firstOnly = false;  // stop at the first that shows (seeking)
        std::vector<Ref<Disassemble>> parts;
        std::vector<float> nearest;  // pixels from the centre the part can show at, at least
        std::size_t next = 0;
        Ref<Disassemble> best;
        Vec2 bestPoint{0};
        float bestDistance = 0;
    };
    void BeginScan(bool unneeded, bool firstOnly);
    // True once every part has been tested (or the rest cannot beat the best).
    bool ContinueScan();
    // Pixels from `centre` to the nearest point of the part's bounds on the screen (0 when
    // it cannot tell); none when the bounds are off the area touches may use.
    std::optional<float> NearestOnScreen(const Disassemble& part, Vec2 centre) const;

    void Step(InputRecord& record);
    MouseOrbit* Orbit() const;
    Camera* View() const;
    Vec2 ScreenSize() const;

    // ---- what the game shows
    std::vector<Disassemble*> Wanted(bool alsoUnneeded) const;
    bool Usable(const Disassemble& part) const;
    int Attempts(const Disassemble& part) const;
    Bounds PartBounds(const Disassemble& part) const;
    // A screen point whose tap and drag rays both reach the part first; none when hidden.
    // With `behind` (a screen direction), the point furthest back along it.
    std::optional<Vec2> VisiblePoint(const Disassemble& part, Vec2 behind = Vec2(0)) const;
    bool FreeForTouch(Vec2 point) const;
    bool StillOn(Vec2 point, const Disassemble& part)
        const;  // a tap there reaches it  // not on the pad, the interface or a dead zone
    SceneObject* PickAt(Vec2 point, std::uint32_t mask, float* distance = nullptr,
                        Vec3* world = nullptr) const;

    // ---- touches and camera motion
    void Touch(InputRecord& record, Vec2 position, TouchPhase phase);
    void Lift(InputRecord& record);
    void LookToward(InputRecord& record, Vec3 world);
    void EndLook(InputRecord& record);

    // ---- working a part
    bool BeginDrag(Disassemble& part, Vec2 point);
    void PlanGoal();
    float Progress(Vec3 draggerPoint, Vec3& radial) const;
    // Where the game puts the dragger for the finger at `point` (the drag's own rule).
    Vec3 PullAt(Vec2 point) const;
    void DragStep(InputRecord& record);
    void GiveUp(Disassemble* part, const std::string& why);
    void Stop(bool completed);

    Scene& scene_;
    bool feeds_ = true;
    Phase phase_ = Phase::Choose;
    std::string summary_;
    int taken_ = 0;
    int frame_ = 0;
    int phaseFrames_ = 0;  // frames spent in the current phase

    // The finger.
    bool touchDown_ = false;
    Vec2 touch_{0};
    Vec2 touchBegan_{0};
    bool looking_ = false;  // the finger is down for looking

    // The part being worked.
    Ref<Disassemble> current_;
    std::string currentName_;
    Vec2 tapPoint_{0};
    Vec2 lastTap_{-1000};  // where and when (real seconds) the last tap went down
    double lastTapTime_ = -1000;
    DragPlan drag_;
    int strokes_ = 0;  // touches spent on the current part's drag
    int backOff_ = 0;  // frames to step back before the next grip (the last stroke ran out of room)
    Vec2 slideScreen_{0};  // the screen direction the last stroke slid the part
    // Local rotations of the parts as first seen: the frame their slides and turns use.
    std::map<const Disassemble*, Quat> initialLocal_;
    int seekFrames_ = 0;
    // Attempts per part and the reason of the last failure; parts that failed too often are
    // left until another part has come off.
    std::map<const Disassemble*, int> attempts_;
    std::map<const Disassemble*, std::string> failures_;
    std::set<const Disassemble*> unreachable_;
    bool wentHome_ = false;  // since the last part came off
    double completedAt_ = -1;
    Scan scan_;
    mutable Ref<MouseOrbit> orbit_;  // the enabled orbit camera, found once
    mutable Ref<Camera> view_;       // the main camera, found once a frame
    mutable int viewFrame_ = -1;
    mutable int rays_ = 0;  // cast in this frame
};

}  // namespace tf

// The head-mounted controller: its named buttons (or their keyboard substitutes) as
// queries, and its main trigger as a touch-like phase with tap counting, the controller
// pseudo-touch. Process-wide, like the touch trackers: every caller on the main thread
// shares one state.
#pragma once

#include <cstdint>

#include "platform/input/input_script.h"

namespace tf {

class Scene;

class VRControllerTracker {
public:
    VRControllerTracker() = delete;

    // Real seconds below which a trigger press is a tap.
    static constexpr double kTapSeconds = 0.5;

    // True in the frame of the event: the named button, or its keyboard substitute pressed.
    static bool GetMainTriggerDown(const Scene& scene);  // "MainTrigger" pressed, or O
    static bool GetMainTriggerUp(const Scene& scene);    // "MainTrigger" released, or G
    static bool GetTopTriggerDown(const Scene& scene);   // "TopTrigger" pressed, or L
    static bool GetTopTriggerUp(const Scene& scene);     // "TopTrigger" released, or V
    static bool GetWeaponLeftDown(const Scene& scene);   // "WeaponLeft" pressed, or H
    static bool GetWeaponLeftUp(const Scene& scene);     // "WeaponLeft" released, or R
    static bool GetWeaponRightDown(const Scene& scene);  // "WeaponRight" pressed, or U
    static bool GetWeaponRightUp(const Scene& scene);    // "WeaponRight" released, or F
    static bool GetWeaponUpDown(const Scene& scene);     // "WeaponUp" pressed, or Y
    static bool GetWeaponDownDown(const Scene& scene);   // "WeaponDown" pressed, or J

    // Once a frame (later calls in the same frame do nothing): ages the phase (ended
    // becomes cancelled, began becomes moved, the count goes back to 0), then follows the
    // main trigger. A press and a release seen in one frame are both kept: began now, ended
    // in the next frame.
    static void UpdateTapCount(Scene& scene, float ignored = 0);
    static int GetTapCount() { return tapCount_; }
    static bool IsValidTouchPhase() { return touchPhase_ != TouchPhase::Canceled; }
    static TouchPhase Phase() { return touchPhase_; }
    static void Reset() {
        tapCount_ = 0;
        touchPhase_ = TouchPhase::Canceled;
    }
    // Forgets everything, as at start-up (tests).
    static void Clear() {
        Reset();
        tapTime0_ = 0;
        trackingState_ = 0;
        lastUpdateFrame_ = 0;
        releaseWaiting_ = false;
    }
    static int TrackingState() { return trackingState_; }

private:
    static void Release(double now);
    static inline int tapCount_ = 0;
    static inline double tapTime0_ = 0;
    static inline int trackingState_ = 0;  // 0 idle, 1 pressed
    static inline std::uint64_t lastUpdateFrame_ = 0;
    static inline TouchPhase touchPhase_ = TouchPhase::Canceled;
    static inline bool releaseWaiting_ = false;
};

}  // namespace tf

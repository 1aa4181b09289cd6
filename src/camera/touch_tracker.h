// Tap and double-tap counting for the camera and the level HUD. TouchTracker watches
// single-finger touches; StylusTracker turns the mouse's primary button into a touch-like
// phase (the stylus pseudo-touch) and counts its taps. Both are process-wide: every caller
// on the main thread shares one state.
//
// A tap is a press whose release lies within 10 × scale pixels of where it began. A tap
// that ends within 10 × scale pixels of where the previous single tap began, less than
// 0.5 s of real time after it, is a double tap; a third quick tap starts afresh.
#pragma once

#include <cstdint>

#include "platform/input/input_script.h"
#include "platform/scene/math.h"

namespace tf {

class Scene;
struct GuiEvent;
struct Touch;

// The state both trackers keep. Positions are pixels; only distances between them count.
struct TapState {
    Vec2 touchBeganPos{0};
    Vec2 touchEndedPos{0};
    int tapCount = 0;       // 1 after a tap, 2 after a double tap, 0 after a press that was none
    Vec2 tapPos1{0};        // where the last single tap began
    double tapTime1 = 0;    // real seconds when the last single tap ended
    int trackingState = 0;  // 0 idle, 1 tracking a press
    std::uint64_t lastUpdateFrame = 0;

    // The count for a press that began at touchBeganPos and ended at touchEndedPos, at
    // `realTimeNow` seconds.
    void EvaluateTap(float scale, double realTimeNow);
};

class TouchTracker {
public:
    TouchTracker() = delete;

    // Once a frame at most (later calls in the same frame do nothing): follows the one
    // touch of the scene's Input from its begin to its end and counts it. Any other number
    // of touches stops the tracking without a count.
    static void UpdateTapCount(Scene& scene, float scale);
    // Kept until the next tracked touch ends or Reset.
    static int GetTapCount() { return state_.tapCount; }
    static int GetTapCount(const Touch&) { return state_.tapCount; }
    static void Reset() { state_.tapCount = 0; }

    // The whole state, for the inspector and tests.
    static const TapState& State() { return state_; }
    // Forgets everything, as at start-up (tests).
    static void Clear() { state_ = {}; }

private:
    static inline TapState state_{};
};

class StylusTracker {
public:
    StylusTracker() = delete;

    // Once for every interface event (`event` null when there is none). The phase ages at
    // the first call of a later frame: ended becomes cancelled, began becomes moved, and
    // the tap count goes back to 0, so ended and began last one frame and a count lives
    // one frame. Only the mouse's primary button counts, and only while no finger touches.
    static void UpdateTapCount(Scene& scene, const GuiEvent* event, float scale = 1);
    static int GetTapCount() { return state_.tapCount; }
    // The pseudo-touch is active (not cancelled).
    static bool IsValidTouchPhase() { return touchPhase_ != TouchPhase::Canceled; }
    static TouchPhase Phase() { return touchPhase_; }
    static void Reset() {
        state_.tapCount = 0;
        touchPhase_ = TouchPhase::Canceled;
    }

    static const TapState& State() { return state_; }
    static void Clear() {
        state_ = {};
        touchPhase_ = TouchPhase::Canceled;
    }

private:
    static inline TapState state_{};
    static inline TouchPhase touchPhase_ = TouchPhase::Canceled;
};

}  // namespace tf

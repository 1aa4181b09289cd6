/*
 * Turns raw presses into single and double taps, once from touches and once from mouse events of
 * the interface. Both trackers keep a small state machine, 0 for idle and 1 for a press being
 * followed, and hand the start and end points to the same tap test on release. The frame number of
 * the last update separates repeated calls within a frame from the first call of a new one.
 */
#include "camera/touch_tracker.h"

#include "platform/input/input.h"
#include "platform/scene/scene.h"
#include "platform/ui/ui_immediate.h"

namespace tf {

namespace {

constexpr float kTapPixels = 10;           // × scale
constexpr double kDoubleTapSeconds = 0.5;  // real time

}  // namespace

void TapState::EvaluateTap(float scale, double realTimeNow) {
    const float reach = kTapPixels * scale;
    // A press that moved too far is no tap, but the remembered first tap stays and can still pair
    // with a later one.
    if (glm::distance(touchEndedPos, touchBeganPos) >= reach) {
        tapCount = 0;
        return;
    }
    tapCount = 1;
    // Times run from release to release. At scale 1, a tap at (100, 100) followed 0.3 s later by a
    // release at (104, 100) is 4 pixels off, under 10, and gives 2. The pair is then forgotten, so
    // a third quick tap counts as 1.
    if (glm::distance(touchEndedPos, tapPos1) < reach &&
        realTimeNow - tapTime1 < kDoubleTapSeconds) {
        tapCount = 2;
        tapPos1 = Vec2(0);
        tapTime1 = 0;
    } else {
        tapPos1 = touchBeganPos;
        tapTime1 = realTimeNow;
    }
}

void TouchTracker::UpdateTapCount(Scene& scene, float scale) {
    const Time& time = scene.GetTime();
    if (state_.lastUpdateFrame == time.frameCount) return;
    const Input& input = scene.Service<Input>();
    const int count = input.TouchCount();
    if (state_.trackingState == 1) {
        if (count == 1) {
            const Touch touch = input.GetTouch(0);
            if (touch.phase == TouchPhase::Ended) {
                state_.touchEndedPos = touch.position;
                state_.EvaluateTap(scale, time.realTime);
                state_.trackingState = 0;
            } else if (touch.phase == TouchPhase::Canceled) {
                state_.trackingState = 0;
            }
        } else {
            // A second finger ends the tracking, and lifting it does not resume it: a new start
            // needs a Began.
            state_.trackingState = 0;
        }
    } else if (state_.trackingState == 0) {
        if (count == 1) {
            const Touch touch = input.GetTouch(0);
            if (touch.phase == TouchPhase::Began) {
                state_.touchBeganPos = touch.position;
                state_.trackingState = 1;
            }
        }
    }
    state_.lastUpdateFrame = time.frameCount;
}

void StylusTracker::UpdateTapCount(Scene& scene, const GuiEvent* event, float scale) {
    const Time& time = scene.GetTime();
    // Began and Ended last for one frame. Later calls in the same frame skip this, so they still
    // see the phase and the tap count.
    if (time.frameCount > state_.lastUpdateFrame) {
        if (touchPhase_ == TouchPhase::Ended) {
            touchPhase_ = TouchPhase::Canceled;
            state_.tapCount = 0;
        } else if (touchPhase_ == TouchPhase::Began) {
            touchPhase_ = TouchPhase::Moved;
            state_.tapCount = 0;
        }
    }
    if (!event) return;
    const bool down = event->type == GuiEventType::MouseDown;
    const bool up = event->type == GuiEventType::MouseUp;
    const bool drag = event->type == GuiEventType::MouseDrag;
    if (!down && !up && !drag) return;

    // The interface reports the mouse's primary button as pointer -1, fingers from 0.
    const bool mouseOnly = event->pointerId == -1 && scene.Service<Input>().TouchCount() == 0;
    if (state_.trackingState == 0) {
        if (down && mouseOnly) {
            touchPhase_ = TouchPhase::Began;
            state_.touchBeganPos = event->mousePosition;
            state_.trackingState = 1;
            state_.lastUpdateFrame = time.frameCount;
            return;
        }
    } else if (state_.trackingState == 1) {
        // A repeated press keeps the first start point.
        if (mouseOnly && down) {
            state_.lastUpdateFrame = time.frameCount;
            return;
        }
        if (mouseOnly && drag) {
            touchPhase_ = TouchPhase::Moved;
            state_.lastUpdateFrame = time.frameCount;
            return;
        }
        // A release ends the press, and so does an event that is not mouse-only, but the latter is
        // not tested as a tap.
        touchPhase_ = TouchPhase::Ended;
        if (mouseOnly && up) {
            state_.touchEndedPos = event->mousePosition;
            state_.EvaluateTap(scale, time.realTime);
        }
        state_.trackingState = 0;
    }
    state_.lastUpdateFrame = time.frameCount;
}

}  // namespace tf

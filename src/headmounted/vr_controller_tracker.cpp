/*
 * Answers per frame whether a controller button, or the key standing in for it, went down or up,
 * and turns the main trigger into a touch-like phase: Began, Moved, Ended, then Canceled. The
 * state is static and shared, so UpdateTapCount has to run before anyone reads the phase; the
 * first call in a frame does the work.
 */
#include "headmounted/vr_controller_tracker.h"

#include "platform/input/input.h"
#include "platform/scene/scene.h"

namespace tf {

namespace {

// A scene without input has no controller either.
bool Down(const Scene& scene, std::string_view button, Key key) {
    const Input* in = scene.FindService<Input>();
    return in && (in->GetButtonDown(button) || in->GetKeyDown(key));
}

// A release has a key of its own that is pressed, not let go: O starts a trigger press and G ends
// it, however long O is held.
bool Up(const Scene& scene, std::string_view button, Key key) {
    const Input* in = scene.FindService<Input>();
    return in && (in->GetButtonUp(button) || in->GetKeyDown(key));
}

}  // namespace

bool VRControllerTracker::GetMainTriggerDown(const Scene& s) {
    return Down(s, "MainTrigger", Key::O);
}
bool VRControllerTracker::GetMainTriggerUp(const Scene& s) {
    return Up(s, "MainTrigger", Key::G);
}
bool VRControllerTracker::GetTopTriggerDown(const Scene& s) {
    return Down(s, "TopTrigger", Key::L);
}
bool VRControllerTracker::GetTopTriggerUp(const Scene& s) {
    return Up(s, "TopTrigger", Key::V);
}
bool VRControllerTracker::GetWeaponLeftDown(const Scene& s) {
    return Down(s, "WeaponLeft", Key::H);
}
bool VRControllerTracker::GetWeaponLeftUp(const Scene& s) {
    return Up(s, "WeaponLeft", Key::R);
}
bool VRControllerTracker::GetWeaponRightDown(const Scene& s) {
    return Down(s, "WeaponRight", Key::U);
}
bool VRControllerTracker::GetWeaponRightUp(const Scene& s) {
    return Up(s, "WeaponRight", Key::F);
}
bool VRControllerTracker::GetWeaponUpDown(const Scene& s) {
    return Down(s, "WeaponUp", Key::Y);
}
bool VRControllerTracker::GetWeaponDownDown(const Scene& s) {
    return Down(s, "WeaponDown", Key::J);
}

void VRControllerTracker::Release(double now) {
    touchPhase_ = TouchPhase::Ended;
    trackingState_ = 0;
    // Pressed at 10.0 and released at 10.3 gives 0.3, below 0.5, so one tap; released at 10.6 the
    // phase still ends but the count stays 0.
    if (now - tapTime0_ < kTapSeconds) {
        tapCount_ = 1;
        tapTime0_ = 0;
    }
}

void VRControllerTracker::UpdateTapCount(Scene& scene, float) {
    const Time& time = scene.GetTime();
    if (lastUpdateFrame_ == time.frameCount) return;
    // Ageing comes before the buttons are read, so Began and Ended each last one frame for readers
    // to catch.
    if (touchPhase_ == TouchPhase::Ended) {
        touchPhase_ = TouchPhase::Canceled;
        tapCount_ = 0;
    } else if (touchPhase_ == TouchPhase::Began) {
        touchPhase_ = TouchPhase::Moved;
        tapCount_ = 0;
    }
    const bool pressed = GetMainTriggerDown(scene);
    const bool released = GetMainTriggerUp(scene);
    if (trackingState_ == 1) {
        if (released || releaseWaiting_) {
            releaseWaiting_ = false;
            Release(time.realTime);
        }
    } else if (pressed) {
        touchPhase_ = TouchPhase::Began;
        trackingState_ = 1;
        tapTime0_ = time.realTime;
        // Both in one frame (O and G together): the release follows in the next frame.
        releaseWaiting_ = released;
    }
    lastUpdateFrame_ = time.frameCount;
}

}  // namespace tf

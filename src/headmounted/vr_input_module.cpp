/*
 * Drives the interface with the gaze as its one pointer. Process casts that pointer, updates hover
 * and selection, then takes the first source that is active, touch, controller or mouse, and turns
 * it into Press, DragStep or Click. Those three share the event system's PointerEventData and
 * pressed_: Press fills them, DragStep works on what Press found, and Click ends in ClearClick,
 * which opens the way for the next press. The controller phase is not advanced here;
 * VRControllerTracker::UpdateTapCount has to do that.
 */
#include "headmounted/vr_input_module.h"

#include <cmath>
#include <limits>

#include "headmounted/vr_controller_tracker.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/scene/scene.h"

namespace tf {

// Looking along +Z has x = 0; the tiny positive value keeps the division defined and gives a polar
// angle of pi/2. Atan alone covers half a turn, so pi is added for negative x: (-1, 0, 0) gives
// pi. The clamp keeps rounding past 1 from making asin return NaN.
Vec2 VRInputModule::SphericalAngles(Vec3 g) {
    g = Normalized(g);
    const float x = g.x == 0 ? std::numeric_limits<float>::min() : g.x;
    float polar = std::atan(g.z / x);
    if (x < 0) polar += kPi;
    return {polar, std::asin(Clamp(g.y, -1, 1))};
}

// On a 1600 by 900 display this is (1200, 450).
Vec2 VRInputModule::GazePoint() const {
    const Display& d = scene_.Service<Display>();
    return {0.75f * static_cast<float>(d.width), 0.5f * static_cast<float>(d.height)};
}

// The gaze is the only pointer; it presses nothing by itself.
void VRInputModule::ReadPointers(std::vector<PointerState>& out) {
    out.clear();
    PointerState gaze;
    gaze.id = kGazePointer;
    gaze.position = GazePoint();
    out.push_back(gaze);
}

bool VRInputModule::IsPointerOverUi(EventSystem&, int) {
    return pointerData_ && pointerData_->pointerEnter;
}

void VRInputModule::Process(EventSystem& events) {
    const Camera* cam = Camera::Main(scene_);
    const Vec3 forward = cam ? cam->GetTransform().Forward() : kForward;
    const Vec2 angles = SphericalAngles(forward);
    if (!pointerData_) {
        pointerData_ = &events.PointerData(kGazePointer);
        // Starting from the present angles makes the first delta zero instead of a jump from the
        // initial pose.
        lastHeadPose_ = angles;
    }
    PointerEventData& data = *pointerData_;
    data.position = GazePoint();
    data.scrollDelta = Vec2(0);
    data.isTouch = false;
    const std::vector<UiRaycastHit> hits = events.RaycastAll(data.position);
    data.currentRaycast = hits.empty() ? UiRaycastHit{} : hits.front();
    data.delta = angles - lastHeadPose_;
    lastHeadPose_ = angles;

    // Hover, and the selection kept only while the gaze stays on it.
    SceneObject* current = data.currentRaycast.object.Get();
    events.HandleEnterExit(data, current);
    SceneObject* selectable = EventSystem::FindHandler(current, UiEventKind::Select);
    // Gazing at another selectable clears the selection; it does not select the new one.
    if (selectable != events.Selected()) {
        events.SetSelected(nullptr);
    } else if (SceneObject* s = events.Selected()) {
        EventSystem::Execute(s, UiEventKind::UpdateSelected, data);
    }

    const Input& in = scene_.Service<Input>();
    const double now = scene_.GetTime().realTime;
    // A press at 5.00 holds off further presses and clicks until 5.10; drag steps are tested first
    // and are not held off.
    const bool blocked = now - data.clickTime < clickTime;
    if (in.TouchCount() > 0) {
        const int n = in.TouchCount();
        const Touch t = in.GetTouch(0);
        if (n == 1 && t.phase == TouchPhase::Moved) return DragStep(data);
        if (blocked) return;
        if (!pressed_ && n == 1 && t.phase == TouchPhase::Began) return Press(events, data);
        if (n != 1 || t.phase != TouchPhase::Ended) return;
        return Click(data);
    }
    if (VRControllerTracker::IsValidTouchPhase()) {
        const TouchPhase phase = VRControllerTracker::Phase();
        if (phase == TouchPhase::Moved) return DragStep(data);
        if (blocked) return;
        if (!pressed_ && phase == TouchPhase::Began) return Press(events, data);
        if (phase != TouchPhase::Ended) return;
        // A long press clicks nothing, but what it pressed is let go and a drag it made
        // still ends properly.
        if (VRControllerTracker::GetTapCount() != 1) data.eligibleForClick = false;
        return Click(data);
    }
    if (in.GetMouseButton(0) && !in.GetMouseButtonDown(0)) return DragStep(data);
    if (blocked) return;
    if (!pressed_ && in.GetMouseButtonDown(0)) return Press(events, data);
    if (in.GetMouseButton(0)) return;
    // Also reached with no button held and nothing pressed, where it just clears. It completes a
    // touch or trigger press whose end fell within the blocked time.
    Click(data);
}

void VRInputModule::Press(EventSystem&, PointerEventData& data) {
    SceneObject* current = data.currentRaycast.object.Get();
    data.pressPosition = data.position;
    data.pressRaycast = data.currentRaycast;
    SceneObject* pressed = EventSystem::ExecuteHierarchy(current, UiEventKind::PointerDown, data);
    // An element that handles clicks but not PointerDown still becomes the pressed one, so Click
    // can reach it.
    if (!pressed) pressed = EventSystem::FindHandler(current, UiEventKind::PointerClick);
    data.pointerPress = Ref<SceneObject>(pressed);
    data.rawPointerPress = Ref<SceneObject>(current);
    data.lastPress = data.pointerPress;
    data.pointerDrag = Ref<SceneObject>(EventSystem::FindHandler(current, UiEventKind::Drag));
    if (data.pointerDrag)
        EventSystem::Execute(data.pointerDrag.Get(), UiEventKind::InitializePotentialDrag, data);
    data.eligibleForClick = true;
    data.delta = Vec2(0);
    data.dragging = false;
    data.useDragThreshold = true;
    data.clickCount = 1;
    data.clickTime = scene_.GetTime().realTime;
    pressed_ = true;
}

void VRInputModule::DragStep(PointerEventData& data) {
    SceneObject* drag = data.pointerDrag.Get();
    if (!drag || data.delta == Vec2(0)) return;
    if (!data.dragging) {
        EventSystem::Execute(drag, UiEventKind::BeginDrag, data);
        data.dragging = true;
    }
    // A drag never ends in a click; a pressed object other than the dragged one lets go.
    data.eligibleForClick = false;
    if (data.pointerPress && data.pointerPress.Get() != drag) {
        EventSystem::Execute(data.pointerPress.Get(), UiEventKind::PointerUp, data);
        // Cleared so that Click does not send a second PointerUp.
        data.pointerPress.Reset();
    }
    if (data.pointerDrag) EventSystem::Execute(data.pointerDrag.Get(), UiEventKind::Drag, data);
}

// The order is PointerUp, then PointerClick, or for a drag Drop on what the gaze is on and EndDrag
// on the dragged object. References are read again between calls because handlers run there.
void VRInputModule::Click(PointerEventData& data) {
    if (SceneObject* pressed = data.pointerPress.Get()) {
        EventSystem::Execute(pressed, UiEventKind::PointerUp, data);
        if (data.eligibleForClick && data.pointerPress)
            EventSystem::Execute(data.pointerPress.Get(), UiEventKind::PointerClick, data);
    }
    if (!data.eligibleForClick && data.dragging) {
        EventSystem::ExecuteHierarchy(data.currentRaycast.object.Get(), UiEventKind::Drop, data);
        if (data.pointerDrag)
            EventSystem::Execute(data.pointerDrag.Get(), UiEventKind::EndDrag, data);
    }
    ClearClick(data);
}

void VRInputModule::ClearClick(PointerEventData& data) {
    data.pointerPress.Reset();
    data.rawPointerPress.Reset();
    data.eligibleForClick = false;
    data.clickCount = 0;
    // Zero ends the blocked time, so a new press may follow a click at once.
    data.clickTime = 0;
    data.pointerDrag.Reset();
    data.dragging = false;
    pressed_ = false;
}

}  // namespace tf

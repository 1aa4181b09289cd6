// The interface input of head-mounted mode: the pointer is the gaze, the centre of the
// right eye's view, and presses, clicks and drags come from a touch (the viewer's button),
// the controller's main trigger or the mouse, in that order. A drag follows the head's
// turn, measured in angles of the gaze.
#pragma once

#include <optional>

#include "platform/scene/math.h"
#include "platform/ui/ui_events.h"

namespace tf {

class Scene;

class VRInputModule : public PointerInputModule {
public:
    // The gaze pointer's id in the event system.
    static constexpr int kGazePointer = -2;

    explicit VRInputModule(Scene& scene) : scene_(scene) {}

    // Unscaled seconds a press blocks the next press or click.
    float clickTime = 0.1f;

    void ReadPointers(std::vector<PointerState>& out) override;
    void Process(EventSystem& events) override;
    // The gaze is on an interface element (whatever the id asked about).
    bool IsPointerOverUi(EventSystem& events, int pointerId) override;

    // The gaze direction as polar and elevation angles (radians) of a unit vector.
    static Vec2 SphericalAngles(Vec3 direction);
    // Where the gaze points on the screen: the middle of its right half (top-left pixels).
    Vec2 GazePoint() const;

private:
    void Press(EventSystem& events, PointerEventData& data);
    void DragStep(PointerEventData& data);
    void Click(PointerEventData& data);
    void ClearClick(PointerEventData& data);

    Scene& scene_;
    PointerEventData* pointerData_ = nullptr;  // made on first use, owned by the event system
    Vec2 lastHeadPose_{0};
    bool pressed_ = false;
};

}  // namespace tf

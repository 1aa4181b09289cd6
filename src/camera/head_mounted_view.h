// Where the free camera hands over to the head-mounted camera. The head-mounted camera
// sits on the same object as MouseOrbit and derives from this; MouseOrbit finds it there
// (or adds the behaviour type named kTypeName) when head-mounted mode is switched on.
#pragma once

#include <string_view>
#include <vector>

#include "platform/scene/scene.h"

namespace tf {

class Camera;

class HeadMountedView {
public:
    static constexpr std::string_view kTypeName = "VRMouseOrbit";

    virtual ~HeadMountedView() = default;
    // Entering: the left eye (switched on) and the placement listeners are handed over,
    // then the mode starts.
    virtual void EnterHeadMounted(Camera* secondary, std::vector<Ref<SceneObject>> listeners) = 0;
    // Leaving: the mode stops and the listeners are given back empty.
    virtual void LeaveHeadMounted() = 0;
};

// A menu panel that floats in the world in head-mounted mode. The camera movers carry the
// panels of the camera's hierarchy along with the camera.
class FloatingPanel {
public:
    virtual ~FloatingPanel() = default;
    // The panel's object; null when there is none.
    virtual SceneObject* Panel() const = 0;
    // Switched on: the mode is on and the panel may float.
    virtual bool Floating() const = 0;
};

}  // namespace tf

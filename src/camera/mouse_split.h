// A mouse gesture that cuts an object in two: a stroke with the primary button is sampled
// along its length by rays of the main camera, and the first object hit is cut by the
// plane that contains the stroke's direction and the ray: at once by its shattering
// behaviour ("Split"), or, with a scheduler, as a split task run in a later frame.
#pragma once

#include <optional>

#include "platform/render/split_scheduler.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class MouseSplit : public Behaviour {
public:
    Ref<SplitScheduler> scheduler;  // none: the cut is sent at once
    int raycastCount = 5;           // rays along the stroke; the end point itself is never sampled

    // The cut of the last stroke that hit something: the object and the plane (points x
    // on it satisfy dot(normal, x) + distance = 0). Empty until then.
    Ref<SceneObject> lastCutObject;
    std::optional<Plane> lastCutPlane;

    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    // Casts the stroke's rays; false when it hit nothing or was too short to give a plane.
    bool Cut();

    bool started = false;
    Vec2 start{0};  // screen pixels, bottom-left origin
    Vec2 end{0};
};

}  // namespace tf

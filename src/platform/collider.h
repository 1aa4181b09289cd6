// A collider on a scene object. Physics fills in its shapes; the messaging layer only needs
// to hand colliders around as values.
#pragma once

#include "platform/scene.h"

namespace tf {

class Collider : public Behaviour {
public:
    bool isTrigger = false;  // reports overlaps instead of colliding

    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

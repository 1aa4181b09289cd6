// Makes its object's collider a trigger volume and keeps it one: every physics step it
// switches the collider back to a trigger if anything (a release re-enabling colliders,
// level data) made it solid.
#pragma once

#include "platform/scene/scene.h"

namespace tf {

class ColliderTrigger : public Behaviour {
public:
    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

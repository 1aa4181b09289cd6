/*
 * Tests the collider on each physics step and writes isTrigger only when it is off.
 */
#include "parts/collider_trigger.h"

#include "platform/physics/collider.h"

namespace tf {

TF_BEHAVIOUR(ColliderTrigger);

void ColliderTrigger::Reflect(TypeBuilder&) {}

void ColliderTrigger::FixedUpdate() {
    Collider* collider = GetBehaviour<Collider>();
    if (collider && !collider->isTrigger) collider->isTrigger = true;
}

}  // namespace tf

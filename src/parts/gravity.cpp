/*
 * Changes the physics world's gravity when a level object starts. GravityMultiplier scales
 * whatever it finds, so with both kinds present the result depends on which starts first.
 */
#include "parts/gravity.h"

#include "platform/physics/physics.h"

namespace tf {

TF_BEHAVIOUR(Gravity);
TF_BEHAVIOUR(GravityMultiplier);

void Gravity::Reflect(TypeBuilder& t) {
    t.Field<&Gravity::gravity>("gravity");
}

void Gravity::Start() {
    PhysicsWorld& world = GetScene().Service<PhysicsWorld>();
    oldgravity = world.Gravity();
    world.SetGravity(gravity);  // refuses (and logs) a gravity that is not finite
    applied = true;
}

void Gravity::Destroyed() {
    if (!applied) return;
    applied = false;
    // The world may already be gone, leaving nothing to restore.
    if (PhysicsWorld* world = GetScene().FindService<PhysicsWorld>()) world->SetGravity(oldgravity);
}

void GravityMultiplier::Reflect(TypeBuilder&) {}

void GravityMultiplier::Start() {
    PhysicsWorld& world = GetScene().Service<PhysicsWorld>();
    // A y scale of 0.5 turns -9.81 into -4.905.
    world.SetGravity(world.Gravity() * GetTransform().LocalScale().y);
}

}  // namespace tf

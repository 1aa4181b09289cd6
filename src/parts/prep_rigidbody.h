// Prepared rigid-body settings: kept on a piece of a model so that its rigid body is made
// only when the piece first needs one (it is loosened, dragged free or pushed).
#pragma once

#include "platform/physics/rigidbody.h"
#include "platform/scene/scene.h"

namespace tf {

// Freeze flags per world axis.
struct FreezeAxes {
    bool x = false, y = false, z = false;
    static void Reflect(RecordBuilder& r);
};

class PrepRigidbody : public Behaviour {
public:
    float mass = 1;  // kilograms
    float drag = 0;  // linear damping, 1/s
    float angularDrag = 0.05f;
    bool useGravity = false;
    bool isKinematic = false;
    Interpolation interpolation = Interpolation::None;
    CollisionDetection collisionDetection = CollisionDetection::Discrete;
    FreezeAxes freezePosition;  // movement along world x, y, z
    FreezeAxes freezeRotation;  // rotation about world x, y, z
    Vec3 centerOfMass{0};       // object's local frame; zero: follows the colliders

    // The object's rigid body: the one it has, or a new one made from these settings
    // (with a de-penetration speed of 1 m/s). The body is owned by the object.
    Rigidbody& CreateRigidbody();

    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

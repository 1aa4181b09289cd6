// A capsule that moves only when told to, sliding along what it meets: for walkers and
// cameras that must not pass through walls. It is a collider of its own (static for
// others, never part of a body); Move sweeps it through the world.
#pragma once

#include "platform/physics/collider.h"

namespace tf {

class CapsuleMover : public Collider {
public:
    CapsuleMover() { standalone_ = true; }

    float height = 2;  // end to end, along the object's up axis
    float radius = 0.5f;
    Vec3 center{0};
    float slopeLimit = 45;    // degrees; steeper surfaces are walls
    float skinWidth = 0.01f;  // metres kept between the capsule and what it touches

    // Moves by `displacement` (world metres), sliding along colliders in the way (triggers
    // are passed through). Returns the distance actually travelled.
    float Move(Vec3 displacement);
    // Whether the last Move touched a surface no steeper than slopeLimit below the capsule.
    bool IsGrounded() const { return grounded_; }
    // The collider the last Move ran into (empty when it ran into nothing), and its normal.
    Collider* LastHit() const { return lastHit_.Get(); }
    Vec3 LastHitNormal() const { return lastNormal_; }

    ColliderShape Shape() const override;
    static void Reflect(TypeBuilder& t);

private:
    bool grounded_ = false;
    Ref<Collider> lastHit_;
    Vec3 lastNormal_{0};
};

}  // namespace tf

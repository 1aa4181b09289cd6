// An explosive weapon. When it goes off it tells each object in reach, one per frame, with
// "OnPreExplode" (the colliders caught) and "OnExplode" (the bomb itself); receivers read
// the blast from the fields below. Placing, timing and the effects come with the weapons.
#pragma once

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Bomb : public Behaviour {
public:
    float radius = 5;      // metres; receivers use it as the reach of the explosion force
    float power = 10;      // receivers derive force and damage from it
    float under = 2;       // metres the force's origin is lowered, so that objects are lifted
    Vec3 explosionPos{0};  // world point of the blast, set when the bomb goes off

    // The object a collider's blast is addressed to: the collider's own object when it
    // carries a part component, else that object's parent (null for a root).
    static SceneObject* FindHitTargetTransform(SceneObject* colliderObject);

    static void Reflect(TypeBuilder& t);
};

// The bomb travels as a message value of its own kind.
template <>
struct BehaviourMessageKind<Bomb> {
    static constexpr MessageKind kind = MessageKind::Bomb;
};

}  // namespace tf

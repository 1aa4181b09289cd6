// Pushes its own body when a linked value arrives (a dragged lever shoves a part), and
// keeps pushing in proportion to the last value every physics step. A listed object that
// enters its trigger volume switches it off for good.
#pragma once

#include <vector>

#include "platform/scene/scene.h"

namespace tf {

class Disassemble;
class Collider;

class LinkedForce : public Behaviour {
public:
    Vec3 linkedForceDirection{0};           // newtons in own axes, added once per value
    Vec3 linkedTorqueDirection{0};          // newton metres in own axes, once per value
    Vec3 linkedConstantForceDirection{0};   // newtons per unit of the last value, every step
    Vec3 linkedConstantTorqueDirection{0};  // only applied with a non-zero constant force
    bool canOn = true;                      // cleared for good by a listed object's entry
    std::vector<Ref<SceneObject>> disableOnCollisionWith;
    Ref<Disassemble> dis;  // the part component on this object, found at start
    float delta = 0;       // the last value received

    void OnLinkedRotation(float v) { OnValue(v); }
    void OnLinkedMovement(float v) { OnValue(v); }
    void OnTriggerEnter(Ref<Collider> other);

    void Start() override;
    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    void OnValue(float v);
    bool PartOff() const;
    void StopSound();
};

}  // namespace tf

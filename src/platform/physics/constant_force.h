// Pushes the Rigidbody on its object every physics step: forces in newtons, torques in
// newton metres; the relative ones in the body's local axes.
#pragma once

#include "platform/scene/scene.h"

namespace tf {

class Rigidbody;

class ConstantForce : public Behaviour {
public:
    Vec3 force{0};
    Vec3 relativeForce{0};
    Vec3 torque{0};
    Vec3 relativeTorque{0};

    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    Ref<Rigidbody> body_;
};

}  // namespace tf

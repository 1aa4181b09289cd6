/*
 * Applies the set forces and torques to a Rigidbody on each FixedUpdate, looking the body up on
 * first use and keeping a reference for later calls.
 */
#include "platform/physics/constant_force.h"

#include "platform/physics/rigidbody.h"

namespace tf {

TF_BEHAVIOUR(ConstantForce);

void ConstantForce::Reflect(TypeBuilder& t) {
    t.Field<&ConstantForce::force>("force");
    t.Field<&ConstantForce::relativeForce>("relativeForce");
    t.Field<&ConstantForce::torque>("torque");
    t.Field<&ConstantForce::relativeTorque>("relativeTorque");
}

void ConstantForce::FixedUpdate() {
    Rigidbody* body = body_.Get();
    if (!body) {
        body = GetBehaviour<Rigidbody>();
        // A missing body is no error: the lookup is repeated on the next call, so one added later
        // is found.
        if (!body) return;
        body_ = Ref<Rigidbody>(body);
    }
    if (force != Vec3(0)) body->AddForce(force);
    if (relativeForce != Vec3(0)) body->AddRelativeForce(relativeForce);
    if (torque != Vec3(0)) body->AddTorque(torque);
    if (relativeTorque != Vec3(0)) body->AddRelativeTorque(relativeTorque);
}

}  // namespace tf

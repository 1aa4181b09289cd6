/*
 * Builds a rigid body from stored settings on demand. The settings are read at creation, so
 * changing them afterwards leaves an existing body as it was. Callers get a reference and may
 * override values on it, as LinkedDisassemble does with isKinematic and useGravity.
 */
#include "parts/prep_rigidbody.h"

namespace tf {

TF_BEHAVIOUR(PrepRigidbody);

void FreezeAxes::Reflect(RecordBuilder& r) {
    r.Field<&FreezeAxes::x>("x");
    r.Field<&FreezeAxes::y>("y");
    r.Field<&FreezeAxes::z>("z");
}

void PrepRigidbody::Reflect(TypeBuilder& t) {
    t.Field<&PrepRigidbody::mass>("mass");
    t.Field<&PrepRigidbody::drag>("drag");
    t.Field<&PrepRigidbody::angularDrag>("angularDrag");
    t.Field<&PrepRigidbody::useGravity>("useGravity");
    t.Field<&PrepRigidbody::isKinematic>("isKinematic");
    t.Field<&PrepRigidbody::interpolation>("interpolation");
    t.Field<&PrepRigidbody::collisionDetection>("collisionDetection");
    t.Field<&PrepRigidbody::freezePosition>("freezePosition");
    t.Field<&PrepRigidbody::freezeRotation>("freezeRotation");
    t.Field<&PrepRigidbody::centerOfMass>("centerOfMass");
}

Rigidbody& PrepRigidbody::CreateRigidbody() {
    // An existing body is returned untouched, which makes repeated calls harmless to values
    // changed since.
    if (Rigidbody* existing = GetBehaviour<Rigidbody>()) return *existing;
    Rigidbody& body = Owner().AddBehaviour<Rigidbody>();
    body.mass = mass;
    body.drag = drag;
    body.angularDrag = angularDrag;
    body.useGravity = useGravity;
    body.isKinematic = isKinematic;
    body.interpolation = interpolation;
    body.collisionDetection = collisionDetection;
    body.maxDepenetrationVelocity = 1;
    // Zero means no override, so a centre exactly at the object's origin cannot be requested
    // through this field.
    if (centerOfMass != Vec3(0)) body.SetCenterOfMass(centerOfMass);
    body.SetFreezePosition(freezePosition.x, freezePosition.y, freezePosition.z);
    body.SetFreezeRotation(freezeRotation.x, freezeRotation.y, freezeRotation.z);
    return body;
}

}  // namespace tf

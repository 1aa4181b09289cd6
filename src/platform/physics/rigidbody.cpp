/*
 * Ties a Rigidbody component to its record in the physics world and to the Bullet body behind that
 * record. Created obtains the record; from then on changes to the owner, the active state or the
 * settings only mark it, and the world applies them later. Calls that read or change motion go
 * through Live, which first brings the world up to date and returns null when there is no body to
 * act on. Vector inputs are checked for finiteness first, so a refused call leaves the body
 * untouched.
 */
#include "platform/physics/rigidbody.h"

#include "platform/physics/physics_internal.h"
#include "platform/scene/log.h"

namespace tf {

using namespace physics_detail;

TF_BEHAVIOUR(Rigidbody);

// The record is only detached here, not deleted. Clearing rb keeps the world from reaching a
// destroyed component, and the dirty flag leaves the rest to the world. rec_ is null if Created
// never ran.
Rigidbody::~Rigidbody() {
    if (rec_) {
        rec_->rb = nullptr;
        world_->dirty = true;
    }
}

void Rigidbody::Created() {
    world_ = &GetScene().Service<PhysicsWorld>().Internal();
    rec_ = world_->AddBody(*this);
    WatchOwner(world_);  // the world's own write-back of the pose needs no second look
}

void Rigidbody::ActiveChanged() {
    if (rec_) world_->Touch(*rec_);
}

void Rigidbody::OwnerChanged() {
    if (rec_) world_->Touch(*rec_);
}

// Fields can be written before Created has run, hence the null check. Settings take the
// TouchSettings route, while owner and active changes use Touch.
void Rigidbody::FieldWritten() {
    if (rec_) world_->TouchSettings(*rec_);
}

void Rigidbody::Reflect(TypeBuilder& t) {
    t.Field<&Rigidbody::mass>("mass");
    t.Field<&Rigidbody::drag>("drag");
    t.Field<&Rigidbody::angularDrag>("angularDrag");
    t.Field<&Rigidbody::useGravity>("useGravity");
    t.Field<&Rigidbody::isKinematic>("isKinematic");
    // This one is a plain member, not a Watched one like the other settings, so assigning it in
    // code does not pass through Watched.
    t.Field<&Rigidbody::interpolation>("interpolation");
    t.Field<&Rigidbody::collisionDetection>("collisionDetection");
    t.Field<&Rigidbody::freezePositionX>("freezePositionX");
    t.Field<&Rigidbody::freezePositionY>("freezePositionY");
    t.Field<&Rigidbody::freezePositionZ>("freezePositionZ");
    t.Field<&Rigidbody::freezeRotationX>("freezeRotationX");
    t.Field<&Rigidbody::freezeRotationY>("freezeRotationY");
    t.Field<&Rigidbody::freezeRotationZ>("freezeRotationZ");
    t.Field<&Rigidbody::maxDepenetrationVelocity>("maxDepenetrationVelocity");
}

// A non-null result has a non-null body, so callers use r->body unchecked. Although const, this
// can make the world do pending work, so even a plain getter may cost more than a read.
BodyRec* Rigidbody::Live() const {
    if (!world_ || !rec_) return nullptr;
    // Settings written since the last step apply before anything acts on them (they stay
    // queued for the step, which then finds nothing new).
    const bool written = rec_->settingsQueued;
    // This runs before Ensure, on the body as it stands; RefreshSettings has to wait until after
    // Ensure, when the body is known to exist.
    if (written && rec_->inWorld && rec_->rb) world_->NeedsRebuild(*rec_);
    world_->Ensure();
    // Tested again because Ensure can change what the record holds; the earlier inWorld value no
    // longer counts.
    if (!rec_->inWorld || !rec_->body) return nullptr;
    if (written) world_->RefreshSettings(*rec_, false);
    return rec_;
}

bool Rigidbody::InWorld() const {
    return Live() != nullptr;
}

bool Rigidbody::CheckFinite(Vec3 v, const char* what) const {
    if (IsFinite(v)) return true;
    Log::Error(std::string("Physics: Rigidbody on ") + Owner().Path() + ": " + what +
               " is not finite; ignored");
    return false;
}

// All three axes are written, so (true, false, false) also releases y and z.
void Rigidbody::SetFreezePosition(bool x, bool y, bool z) {
    freezePositionX = x;
    freezePositionY = y;
    freezePositionZ = z;
}

void Rigidbody::SetFreezeRotation(bool x, bool y, bool z) {
    freezeRotationX = x;
    freezeRotationY = y;
    freezeRotationZ = z;
}

Vec3 Rigidbody::Velocity() const {
    BodyRec* r = Live();
    return r ? FromBt(r->body->getLinearVelocity()) : Vec3(0);
}

void Rigidbody::SetVelocity(Vec3 velocity) {
    if (!CheckFinite(velocity, "velocity")) return;
    if (BodyRec* r = Live(); r && !isKinematic) {
        // The product is taken per component, so a locked axis gets no speed: (3, 4, 5) with a
        // factor of (1, 0, 1) becomes (3, 0, 5).
        r->body->setLinearVelocity(ToBt(velocity) * r->body->getLinearFactor());
        // Bullet does not wake a sleeping body when its velocity is set, so without this the new
        // velocity would have no effect.
        r->body->activate(true);
    }
}

Vec3 Rigidbody::AngularVelocity() const {
    BodyRec* r = Live();
    return r ? FromBt(r->body->getAngularVelocity()) : Vec3(0);
}

void Rigidbody::SetAngularVelocity(Vec3 radiansPerSecond) {
    if (!CheckFinite(radiansPerSecond, "angular velocity")) return;
    if (BodyRec* r = Live(); r && !isKinematic) {
        r->body->setAngularVelocity(ToBt(radiansPerSecond) * r->body->getAngularFactor());
        r->body->activate(true);
    }
}

Vec3 Rigidbody::GetPointVelocity(Vec3 worldPoint) const {
    BodyRec* r = Live();
    if (!r || !IsFinite(worldPoint)) return Vec3(0);
    // Despite its name, the Bullet call wants an offset from the centre of mass in world axes, and
    // returns v + w x offset. With v (1, 0, 0), w (0, 0, 2) and offset (0, 1, 0) the result is
    // (-1, 0, 0).
    return FromBt(
        r->body->getVelocityInLocalPoint(ToBt(worldPoint) - r->body->getCenterOfMassPosition()));
}

Vec3 Rigidbody::CenterOfMass() const {
    if (Live()) return rec_->com;
    // Without a body there is no computed centre, so the answer is the value set by hand, or zero
    // in automatic mode.
    return autoCenterOfMass_ ? Vec3(0) : centerOfMass_;
}

Vec3 Rigidbody::WorldCenterOfMass() const {
    if (BodyRec* r = Live()) return FromBt(r->body->getCenterOfMassPosition());
    // Scale is left out on purpose of the frame: the local centre is in unscaled metres.
    return GetTransform().Position() + GetTransform().Rotation() * CenterOfMass();
}

void Rigidbody::SetCenterOfMass(Vec3 local) {
    if (!CheckFinite(local, "centre of mass")) return;
    autoCenterOfMass_ = false;
    centerOfMass_ = local;
    // Both flags are set, the record's and the world's, and the change is taken in later. Before
    // Created the value is simply kept in the fields.
    if (rec_) {
        rec_->dirty = true;
        world_->dirty = true;
    }
}

void Rigidbody::ResetCenterOfMass() {
    autoCenterOfMass_ = true;
    centerOfMass_ = Vec3(0);
    if (rec_) {
        rec_->dirty = true;
        world_->dirty = true;
    }
}

namespace {

// World inertia times a vector (for torques given as angular accelerations).
btVector3 InertiaTimes(const btRigidBody& body, const btVector3& v) {
    // The local inertia is a diagonal, so the vector is turned into body axes, scaled there and
    // turned back. With inertia (1, 2, 3) and the body turned 90 degrees about z, world (1, 0, 0)
    // becomes local (0, -1, 0), then (0, -2, 0), and returns as (2, 0, 0).
    const btMatrix3x3& basis = body.getWorldTransform().getBasis();
    btVector3 local = basis.transpose() * v;
    return basis * (local * body.getLocalInertia());
}

}  // namespace

void Rigidbody::AddForce(Vec3 force, ForceMode mode) {
    if (!CheckFinite(force, "force")) return;
    BodyRec* r = Live();
    if (!r || isKinematic) return;
    btRigidBody& b = *r->body;
    btVector3 f = ToBt(force);
    // Bullet gathers forces until the step but applies impulses to the velocity at once. The two
    // modes that ignore mass multiply by it first, cancelling Bullet's division: at mass 2 an
    // acceleration of 10 is applied as a force of 20.
    switch (mode) {
        case ForceMode::Force:
            b.applyCentralForce(f);
            break;
        case ForceMode::Acceleration:
            b.applyCentralForce(f * r->mass);
            break;
        case ForceMode::Impulse:
            b.applyCentralImpulse(f);
            break;
        case ForceMode::VelocityChange:
            b.applyCentralImpulse(f * r->mass);
            break;
    }
    b.activate(true);
}

void Rigidbody::AddRelativeForce(Vec3 force, ForceMode mode) {
    if (!CheckFinite(force, "force")) return;
    AddForce(GetTransform().Rotation() * force, mode);
}

void Rigidbody::AddTorque(Vec3 torque, ForceMode mode) {
    if (!CheckFinite(torque, "torque")) return;
    BodyRec* r = Live();
    if (!r || isKinematic) return;
    btRigidBody& b = *r->body;
    btVector3 t = ToBt(torque);
    switch (mode) {
        case ForceMode::Force:
            b.applyTorque(t);
            break;
        case ForceMode::Acceleration:
            b.applyTorque(InertiaTimes(b, t));
            break;
        case ForceMode::Impulse:
            b.applyTorqueImpulse(t);
            break;
        case ForceMode::VelocityChange:
            b.applyTorqueImpulse(InertiaTimes(b, t));
            break;
    }
    b.activate(true);
}

void Rigidbody::AddRelativeTorque(Vec3 torque, ForceMode mode) {
    if (!CheckFinite(torque, "torque")) return;
    AddTorque(GetTransform().Rotation() * torque, mode);
}

void Rigidbody::AddForceAtPosition(Vec3 force, Vec3 worldPoint, ForceMode mode) {
    if (!CheckFinite(force, "force") || !CheckFinite(worldPoint, "point")) return;
    BodyRec* r = Live();
    if (!r || isKinematic) return;
    btRigidBody& b = *r->body;
    btVector3 f = ToBt(force);
    // Bullet takes the point as an offset from the centre of mass, in world axes.
    btVector3 arm = ToBt(worldPoint) - b.getCenterOfMassPosition();
    switch (mode) {
        case ForceMode::Force:
            b.applyForce(f, arm);
            break;
        case ForceMode::Acceleration:
            // Only the mass is cancelled here, not the inertia: the centre gets the given
            // acceleration, while the spin still depends on the body's inertia.
            b.applyForce(f * r->mass, arm);
            break;
        case ForceMode::Impulse:
            b.applyImpulse(f, arm);
            break;
        case ForceMode::VelocityChange:
            b.applyImpulse(f * r->mass, arm);
            break;
    }
    b.activate(true);
}

void Rigidbody::AddExplosionForce(float strength, Vec3 centre, float radius, float upwardsModifier,
                                  ForceMode mode) {
    if (!std::isfinite(strength) || !std::isfinite(radius) || !std::isfinite(upwardsModifier) ||
        !IsFinite(centre)) {
        Log::Error("Physics: Rigidbody on " + Owner().Path() +
                   ": explosion with numbers that are not finite; ignored");
        return;
    }
    BodyRec* r = Live();
    if (!r || isKinematic) return;
    Vec3 com = FromBt(r->body->getCenterOfMassPosition());
    float distance = glm::length(com - centre);
    float scale = 1;
    if (radius > 0) {
        // Leaving here also keeps the scale from going negative. At distance 4 of radius 10 the
        // scale is 0.6, so a strength of 100 pushes with 60.
        if (distance > radius) return;
        scale = 1 - distance / radius;
    }
    // Only the direction uses the lowered point; the fade above is measured from the true centre.
    Vec3 direction = Normalized(com - (centre - kUp * upwardsModifier));
    // A body exactly at that point has no direction away from it, so it is pushed up.
    if (direction == Vec3(0)) direction = kUp;
    AddForce(direction * (strength * scale), mode);
}

void Rigidbody::Sleep() {
    BodyRec* r = Live();
    if (!r) return;
    // Motion and gathered forces are cleared first, so that a later wake-up does not resume the
    // old movement.
    r->body->setLinearVelocity(btVector3(0, 0, 0));
    r->body->setAngularVelocity(btVector3(0, 0, 0));
    r->body->clearForces();
    r->body->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
    if (BodyRec* r = Live()) r->body->activate(true);
}

bool Rigidbody::IsSleeping() const {
    BodyRec* r = Live();
    // A body that Bullet merely considers ready to sleep still counts as awake, and one outside
    // the world is not asleep.
    return r && r->body->getActivationState() == ISLAND_SLEEPING;
}

}  // namespace tf

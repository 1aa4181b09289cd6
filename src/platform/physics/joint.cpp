/*
 * Connects joint behaviours to Bullet constraints. Created registers a record in the scene's
 * physics world, and the destructor detaches from it. MakeConstraint chooses the constraint type
 * and fixes its frames, while ApplyJointSettings writes limits and motor values to a constraint
 * that already exists. JointSettingsHash condenses those same joint settings into one number.
 * Springs get no Bullet constraint, so Holding treats them apart.
 */
#include "platform/physics/joint.h"

#include <cstring>

#include "platform/physics/physics_internal.h"
#include "platform/physics/rigidbody.h"

namespace tf {

using namespace physics_detail;

TF_BEHAVIOUR(FixedJoint);
TF_BEHAVIOUR(HingeJoint);
TF_BEHAVIOUR(SpringJoint);
TF_BEHAVIOUR(CharacterJoint);

Joint::~Joint() {
    if (rec_) {
        // The record stays with the world, so its pointer back is cleared before the joint goes
        // away.
        rec_->joint = nullptr;
        world_->dirty = true;
    }
}

void Joint::Created() {
    world_ = &GetScene().Service<PhysicsWorld>().Internal();
    rec_ = world_->AddJoint(*this);
}

bool Joint::Holding() const {
    if (!world_ || !rec_) return false;
    world_->Ensure();
    if (rec_->broken || !rec_->active || !rec_->a) return false;
    // MakeConstraint returns null for a spring, so a missing constraint says nothing about it; for
    // the other kinds it means that nothing holds.
    return GetKind() == Kind::Spring || rec_->constraint != nullptr;
}

void Joint::Reflect(TypeBuilder& t) {
    t.Field<&Joint::connectedBody>("connectedBody");
    t.Field<&Joint::anchor>("anchor");
    t.Field<&Joint::connectedAnchor>("connectedAnchor");
    t.Field<&Joint::autoConfigureConnectedAnchor>("autoConfigureConnectedAnchor");
    t.Field<&Joint::breakForce>("breakForce");
    t.Field<&Joint::breakTorque>("breakTorque");
    t.Field<&Joint::enableCollision>("enableCollision");
}

void HingeJoint::Reflect(TypeBuilder& t) {
    Joint::Reflect(t);
    t.Field<&HingeJoint::axis>("axis");
    t.Field<&HingeJoint::useLimits>("useLimits");
    t.Field<&HingeJoint::minAngle>("minAngle");
    t.Field<&HingeJoint::maxAngle>("maxAngle");
    t.Field<&HingeJoint::useMotor>("useMotor");
    t.Field<&HingeJoint::targetVelocity>("targetVelocity");
    t.Field<&HingeJoint::motorForce>("motorForce");
}

void SpringJoint::Reflect(TypeBuilder& t) {
    Joint::Reflect(t);
    t.Field<&SpringJoint::spring>("spring");
    t.Field<&SpringJoint::damper>("damper");
    t.Field<&SpringJoint::minDistance>("minDistance");
    t.Field<&SpringJoint::maxDistance>("maxDistance");
}

void CharacterJoint::Reflect(TypeBuilder& t) {
    Joint::Reflect(t);
    t.Field<&CharacterJoint::axis>("axis");
    t.Field<&CharacterJoint::swingAxis>("swingAxis");
    t.Field<&CharacterJoint::lowTwistLimit>("lowTwistLimit");
    t.Field<&CharacterJoint::highTwistLimit>("highTwistLimit");
    t.Field<&CharacterJoint::swing1Limit>("swing1Limit");
    t.Field<&CharacterJoint::swing2Limit>("swing2Limit");
}

std::vector<Joint*> JointsOn(const SceneObject& object) {
    return object.GetBehaviours<Joint>();
}

namespace physics_detail {

namespace {

float Radians(float degrees) {
    // An angle that is NaN or infinite becomes 0 and does not reach Bullet. An infinite limit
    // therefore means 0 degrees, not unlimited.
    return std::isfinite(degrees) ? degrees * kDegToRad : 0.0f;
}

// Cone-twist spans below this make Bullet's swing maths unstable.
constexpr float kMinSpan = 0.5f * kDegToRad;

}  // namespace

// The frames are fixed at creation. The constraint refers to both bodies without owning them, so
// they must outlive it.
std::unique_ptr<btTypedConstraint> MakeConstraint(Joint& joint, btRigidBody& a, btRigidBody& b,
                                                  const btTransform& frameA,
                                                  const btTransform& frameB) {
    switch (joint.GetKind()) {
        case Joint::Kind::Fixed:
            return std::make_unique<btFixedConstraint>(a, b, frameA, frameB);
        case Joint::Kind::Hinge:
            return std::make_unique<btHingeConstraint>(a, b, frameA, frameB);
        case Joint::Kind::Character: {
            auto& c = static_cast<CharacterJoint&>(joint);
            // Bullet's twist range is symmetric: turn A's frame to the middle of the range.
            float low = Radians(c.lowTwistLimit), high = Radians(c.highTwistLimit);
            if (low > high) std::swap(low, high);
            // Limits of -20 and 70 degrees turn the frame by 25 about x, and ApplyJointSettings
            // then allows 45 to either side. That function sets only the span and leaves this turn
            // alone.
            btTransform turnedA =
                frameA * btTransform(btQuaternion(btVector3(1, 0, 0), (low + high) * 0.5f));
            return std::make_unique<btConeTwistConstraint>(a, b, turnedA, frameB);
        }
        case Joint::Kind::Spring:
            return nullptr;
    }
    return nullptr;
}

// Covers the joint fields that ApplyJointSettings reads, and not anchors, axes or break limits. A
// field newly used there must be mixed in here too, or changing it would leave the hash the same.
// Fixed and spring joints give the bare starting value.
std::uint64_t JointSettingsHash(const Joint& joint) {
    auto mix = [](std::uint64_t h, float v) {
        std::uint32_t bits;
        // The bit pattern is mixed, not the value: 0 and -0 give different hashes, while an
        // unchanged NaN gives the same one.
        std::memcpy(&bits, &v, sizeof bits);
        return (h ^ bits) * 1099511628211ull;
    };
    std::uint64_t h = 14695981039346656037ull;
    if (auto* hj = dynamic_cast<const HingeJoint*>(&joint)) {
        h = mix(h, hj->useLimits ? 1.0f : 0.0f);
        h = mix(h, hj->minAngle);
        h = mix(h, hj->maxAngle);
        h = mix(h, hj->useMotor ? 1.0f : 0.0f);
        h = mix(h, hj->targetVelocity);
        h = mix(h, hj->motorForce);
    } else if (auto* cj = dynamic_cast<const CharacterJoint*>(&joint)) {
        h = mix(h, cj->lowTwistLimit);
        h = mix(h, cj->highTwistLimit);
        h = mix(h, cj->swing1Limit);
        h = mix(h, cj->swing2Limit);
    }
    return h;
}

// The casts to Bullet types are unchecked, so the constraint must be one that MakeConstraint built
// for this same joint. A fixed joint has nothing to apply.
void ApplyJointSettings(Joint& joint, btTypedConstraint& c) {
    if (auto* hj = dynamic_cast<HingeJoint*>(&joint)) {
        auto& hinge = static_cast<btHingeConstraint&>(c);
        if (hj->useLimits) {
            float lo = Radians(hj->minAngle), hi = Radians(hj->maxAngle);
            // Bullet takes low above high as no limit, so without the swap a minimum of 30 and a
            // maximum of -30 would free the hinge.
            if (lo > hi) std::swap(lo, hi);
            hinge.setLimit(lo, hi);
        } else {
            hinge.setLimit(1, -1);  // low above high: free
        }
        float step = joint.GetScene().GetTime().fixedDeltaTime;
        // Bullet expects the largest impulse per step, hence the product with the step time: a
        // motorForce of 50 at 0.02 seconds gives 1. A negative force becomes 0.
        hinge.enableAngularMotor(hj->useMotor, Radians(hj->targetVelocity),
                                 std::max(0.0f, hj->motorForce) * step);
    } else if (auto* cj = dynamic_cast<CharacterJoint*>(&joint)) {
        auto& cone = static_cast<btConeTwistConstraint&>(c);
        float low = Radians(cj->lowTwistLimit), high = Radians(cj->highTwistLimit);
        // Half the range, whichever limit is larger. Equal limits give 0, which is raised to half
        // a degree.
        float twist = std::max(kMinSpan, std::abs(high - low) * 0.5f);
        // Bullet's first swing span turns about the frame's z (our swing-2 axis), its
        // second about y (the swing axis).
        float swing1 = std::max(kMinSpan, std::abs(Radians(cj->swing1Limit)));
        float swing2 = std::max(kMinSpan, std::abs(Radians(cj->swing2Limit)));
        // The swings are passed in swapped order on purpose; putting them in numeric order would
        // exchange the two limits.
        cone.setLimit(swing2, swing1, twist);
    }
}

}  // namespace physics_detail
}  // namespace tf

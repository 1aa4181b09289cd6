// Joints between two bodies, or between a body and the world. A joint sits on the object of
// its first body (the Rigidbody on the same object); `connectedBody` is the second, empty
// for the world. Anchors are in the joint object's local space (scaled like points); axes
// in its local axes. The joint takes its rest pose from the bodies' poses when it first
// joins the world.
//
// Breaking: when the force the joint applies in a step exceeds breakForce (newtons), or its
// torque exceeds breakTorque (newton metres), it lets go; after the step its object gets
// events::JointBreak with the force (a number), and the joint behaviour is destroyed at the
// end of the frame.
#pragma once

#include <limits>
#include <vector>

#include "platform/scene/scene.h"

namespace tf {

class Rigidbody;

namespace physics_detail {
struct JointRec;
class World;
}  // namespace physics_detail

class Joint : public Behaviour {
public:
    Joint() = default;
    ~Joint() override;

    enum class Kind { Fixed, Hinge, Spring, Character };
    virtual Kind GetKind() const = 0;

    Ref<Rigidbody> connectedBody;  // empty: anchored to the world
    Vec3 anchor{0};
    // Where the joint attaches on the connected body (its local space), or in the world
    // without one. With autoConfigureConnectedAnchor it is taken from the anchor.
    Vec3 connectedAnchor{0};
    bool autoConfigureConnectedAnchor = true;
    float breakForce = std::numeric_limits<float>::infinity();
    float breakTorque = std::numeric_limits<float>::infinity();
    bool enableCollision = false;  // whether the two bodies still collide with each other

    // Whether the joint holds in the world now (both bodies there, not broken).
    bool Holding() const;

    void Created() override;
    static void Reflect(TypeBuilder& t);

private:
    friend class physics_detail::World;
    physics_detail::World* world_ = nullptr;
    physics_detail::JointRec* rec_ = nullptr;
};

// The joints on an object, in order.
std::vector<Joint*> JointsOn(const SceneObject& object);

// Holds the two bodies in their relative pose.
class FixedJoint : public Joint {
public:
    Kind GetKind() const override { return Kind::Fixed; }
};

// Turns about `axis` through `anchor`; limits are degrees from the rest pose; the motor
// drives towards targetVelocity (degrees per second) with at most `force` newton metres.
class HingeJoint : public Joint {
public:
    Vec3 axis{1, 0, 0};
    bool useLimits = false;
    float minAngle = 0;
    float maxAngle = 0;
    bool useMotor = false;
    float targetVelocity = 0;
    float motorForce = 0;
    Kind GetKind() const override { return Kind::Hinge; }
    static void Reflect(TypeBuilder& t);
};

// Pulls the anchors together like a spring once they are further apart than maxDistance
// (and apart once closer than minDistance): spring in N/m, damper in N s/m. Rotation is free.
class SpringJoint : public Joint {
public:
    float spring = 10;
    float damper = 0.2f;
    float minDistance = 0;
    float maxDistance = 0;
    Kind GetKind() const override { return Kind::Spring; }
    static void Reflect(TypeBuilder& t);
};

// A ball joint with limits: twist about `axis` between the low and high limits, swing about
// `swingAxis` up to swing1Limit and about their cross product up to swing2Limit (degrees).
class CharacterJoint : public Joint {
public:
    Vec3 axis{1, 0, 0};
    Vec3 swingAxis{0, 1, 0};
    float lowTwistLimit = -20;
    float highTwistLimit = 70;
    float swing1Limit = 40;
    float swing2Limit = 40;
    Kind GetKind() const override { return Kind::Character; }
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

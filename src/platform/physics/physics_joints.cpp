// Joints in the physics world: building their constraints, springs, and breaking.
#include <algorithm>
#include <cmath>

#include "platform/physics/physics_internal.h"
#include "platform/scene/log.h"

namespace tf::physics_detail {

void World::RemoveConstraint(JointRec& j) {
    // The dynamics world holds a plain pointer to the constraint, so it is taken out there before
    // being freed.
    if (j.constraint) {
        dynamics.removeConstraint(j.constraint.get());
        j.constraint.reset();
    }
}

// Starts from nothing each time: the old constraint goes, the bodies are looked up again, and the
// anchor frames are worked out only if they are not already set. The record's joint must not be
// null.
void World::BuildJoint(JointRec& j) {
    j.dirty = false;
    RemoveConstraint(j);
    Joint& joint = *j.joint;
    Rigidbody* connected = joint.connectedBody.Get();
    if (connected != j.connected) {
        j.connected = connected;
        // frameB is relative to the connected body's object, so it means nothing for a different
        // one.
        j.framesSet = false;
    }
    j.active = joint.IsActiveAndEnabled() && !j.broken;
    // Cleared before the early returns below. A joint still waiting for its bodies stays active
    // with a null, and ApplySprings skips it for that reason.
    j.a = j.b = nullptr;
    if (!j.active) return;
    Rigidbody* own = BodyOn(joint.Owner());
    if (!own || !own->rec_ || own == connected) {
        if (!j.missingBodyLogged) {
            Log::Error("Physics: " + joint.Type().Name() + " on " + joint.Owner().Path() +
                       (own == connected && own ? " is connected to its own body"
                                                : " needs a Rigidbody on its object"));
        }
        j.missingBodyLogged = true;
        return;
    }
    BodyRec* a = own->rec_;
    BodyRec* b = connected ? connected->rec_ : nullptr;
    if (!a->inWorld || (connected && (!b || !b->inWorld))) return;  // waits for its bodies
    j.a = a;
    j.b = b;

    // The frames are kept across rebuilds, so that making the constraint again does not take the
    // bodies' current, possibly strained, pose as the new rest pose.
    if (!j.framesSet) {
        const Transform& t = joint.GetTransform();
        Vec3 anchorWorld = t.TransformPoint(joint.anchor);
        Vec3 axis(1, 0, 0), swing(0, 1, 0);
        if (auto* h = dynamic_cast<HingeJoint*>(&joint)) axis = h->axis;
        if (auto* c = dynamic_cast<CharacterJoint*>(&joint)) {
            axis = c->axis;
            swing = c->swingAxis;
        }
        // A world frame at the anchor: x along the axis (Bullet's hinge turns about z, so
        // the hinge frame is turned below), y along the swing axis.
        Vec3 x = Normalized(t.TransformDirection(axis));
        if (x == Vec3(0)) x = t.Right();
        Vec3 y = t.TransformDirection(swing);
        // Takes out the part of the swing axis that lies along x. With x (1, 0, 0) and swing (1,
        // 1, 0) this leaves (0, 1, 0).
        y = Normalized(y - x * glm::dot(x, y));
        if (y == Vec3(0)) {
            // The swing axis was parallel to x or zero, so some perpendicular is picked. Up serves
            // unless x is itself nearly vertical, where the cross product would come close to
            // vanishing.
            y = Normalized(glm::cross(x, std::abs(x.y) < 0.9f ? kUp : kRight));
        }
        Vec3 z = glm::cross(x, y);
        // btMatrix3x3 takes its values row by row, so the axes, which are the columns, appear
        // interleaved.
        btMatrix3x3 basis(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
        // The columns become y, z, x; moving them round in a cycle keeps the frame right-handed.
        if (joint.GetKind() == Joint::Kind::Hinge) {
            // z along the hinge axis.
            basis = btMatrix3x3(y.x, z.x, x.x, y.y, z.y, x.y, y.z, z.z, x.z);
        }
        btTransform world(basis, ToBt(anchorWorld));
        j.frameA = ObjectFrame(a->rb->Owner()).inverse() * world;
        btTransform worldB = world;
        if (!joint.autoConfigureConnectedAnchor) {
            Vec3 p = connected ? connected->GetTransform().TransformPoint(joint.connectedAnchor)
                               : joint.connectedAnchor;
            // Only the origin moves; the orientation stays shared with A, so angles are measured
            // from the pose at this moment.
            worldB.setOrigin(ToBt(p));
        }
        j.frameB = b ? ObjectFrame(b->rb->Owner()).inverse() * worldB : worldB;
        if (joint.autoConfigureConnectedAnchor) {
            // Writes the derived anchor back to the joint: in the connected object's space, or the
            // world position when there is no connected body.
            joint.connectedAnchor =
                connected ? connected->GetTransform().InverseTransformPoint(anchorWorld)
                          : anchorWorld;
        }
        j.framesSet = true;
    }
    if (joint.GetKind() == Joint::Kind::Spring) {
        if (!joint.enableCollision && b) {
            a->body->setIgnoreCollisionCheck(b->body.get(), true);
            b->body->setIgnoreCollisionCheck(a->body.get(), true);
        }
        return;  // springs push with forces each step
    }
    // Bullet places a body's origin at its centre of mass, while the stored frames are relative to
    // the object. An anchor at (0, 2, 0) with the centre at (0, 0.5, 0) becomes (0, 1.5, 0).
    btTransform comA = btTransform(btQuaternion::getIdentity(), ToBt(a->com)).inverse() * j.frameA;
    btTransform comB =
        b ? btTransform(btQuaternion::getIdentity(), ToBt(b->com)).inverse() * j.frameB : j.frameB;
    btRigidBody& bodyB = b ? *b->body : btTypedConstraint::getFixedBody();
    j.constraint = MakeConstraint(joint, *a->body, bodyB, comA, comB);
    if (!j.constraint) return;
    ApplyJointSettings(joint, *j.constraint);
    j.settingsHash = JointSettingsHash(joint);
    // Feedback is asked for only when the joint can break; CheckJoints passes over constraints
    // without it.
    if (std::isfinite(joint.breakForce) || std::isfinite(joint.breakTorque)) {
        j.constraint->enableFeedback(true);
        j.constraint->setJointFeedback(&j.feedback);
    }
    dynamics.addConstraint(j.constraint.get(), !joint.enableCollision);
    // Sleeping bodies would not respond to the new constraint.
    a->body->activate(true);
    if (b) b->body->activate(true);
}

void World::ApplySprings(float seconds) {
    (void)seconds;
    for (auto& up : joints) {
        JointRec& j = *up;
        if (!j.joint || !j.active || !j.a || j.joint->GetKind() != Joint::Kind::Spring) continue;
        auto& s = static_cast<SpringJoint&>(*j.joint);
        btRigidBody& a = *j.a->body;
        // Undoes the centre-of-mass shift to get back to the object frame in which frameA is
        // stored.
        btTransform objA = a.getWorldTransform() *
                           btTransform(btQuaternion::getIdentity(), ToBt(j.a->com)).inverse();
        btVector3 pa = objA * j.frameA.getOrigin();
        // Without a second body frameB is already in world space, and its anchor stands still.
        btVector3 pb = j.frameB.getOrigin();
        btVector3 vb(0, 0, 0);
        if (j.b) {
            btRigidBody& b = *j.b->body;
            btTransform objB = b.getWorldTransform() *
                               btTransform(btQuaternion::getIdentity(), ToBt(j.b->com)).inverse();
            pb = objB * j.frameB.getOrigin();
            vb = b.getVelocityInLocalPoint(pb - b.getCenterOfMassPosition());
        }
        btVector3 d = pb - pa;
        float len = d.length();
        float stretch = 0;
        // Between the two distances the spring is slack. With limits 1 and 3, a length of 4 gives
        // a stretch of 1, 0.4 gives -0.6, and 2 gives none.
        if (len > s.maxDistance) {
            stretch = len - s.maxDistance;
        } else if (len < s.minDistance) {
            stretch = len - s.minDistance;
        }
        // The length is about to be divided by, and a near-zero one has no usable direction.
        if (stretch == 0 || len < 1e-6f) continue;
        btVector3 dir = d / len;
        btVector3 va = a.getVelocityInLocalPoint(pa - a.getCenterOfMassPosition());
        // Positive when B's anchor is moving away from A's, so damping then adds to the pull. A
        // spring of 100 stretched by 0.5 with a damper of 10 and a speed of 2 gives 50 + 20 = 70.
        float closing = (vb - va).dot(dir);
        float magnitude = s.spring * stretch + s.damper * closing;
        if (!std::isfinite(magnitude)) continue;
        btVector3 f = dir * magnitude;
        // The absolute value lets pushing break the joint as well as pulling. The force that
        // breaks it is not applied, and an infinite limit is never exceeded.
        if (std::abs(magnitude) > j.joint->breakForce) {
            j.broken = true;
            j.active = false;
            breaks_.push_back({Ref<Joint>(j.joint), std::abs(magnitude)});
            continue;
        }
        a.applyForce(f, pa - a.getCenterOfMassPosition());
        a.activate();
        if (j.b) {
            btRigidBody& b = *j.b->body;
            // Equal and opposite to the force on A, with the lever arm taken from B's own centre
            // of mass.
            b.applyForce(-f, pb - b.getCenterOfMassPosition());
            b.activate();
        }
    }
}

// Compares the force and torque the solver reported for body A with the joint's limits, so it
// needs feedback from a step already run. Springs have no constraint and are tested in
// ApplySprings instead.
void World::CheckJoints(float seconds) {
    (void)seconds;
    for (auto& up : joints) {
        JointRec& j = *up;
        if (!j.constraint || !j.joint || !j.constraint->needsFeedback()) continue;
        float force = j.feedback.m_appliedForceBodyA.length();
        float torque = j.feedback.m_appliedTorqueBodyA.length();
        if (force > j.joint->breakForce || torque > j.joint->breakTorque) {
            RemoveConstraint(j);
            j.broken = true;
            j.active = false;
            // The bodies may be at rest against the joint that has just gone, so they are woken to
            // move freely.
            if (j.a && j.a->body) j.a->body->activate(true);
            if (j.b && j.b->body) j.b->body->activate(true);
            // Only queued here; DeliverEvents sends the event and then destroys the joint.
            breaks_.push_back({Ref<Joint>(j.joint), force});
        }
    }
}

}  // namespace tf::physics_detail

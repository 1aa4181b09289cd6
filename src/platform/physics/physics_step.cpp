// The physics step: what goes into Bullet before it, the step itself, and what comes back.
#include <algorithm>
#include <cmath>

#include "platform/physics/physics_internal.h"
#include "platform/scene/log.h"

namespace tf::physics_detail {

// ---- solver and filter

void Solver::convertContacts(btPersistentManifold** manifolds, int count,
                             const btContactSolverInfo& info) {
    // Limits how fast an overlap is pushed apart by giving single contacts their own ERP.
    // CountCaps keeps the count, so a world without capped bodies skips the walk over the
    // manifolds.
    if (cappedBodies > 0) {
        for (int i = 0; i < count; ++i) {
            btPersistentManifold* m = manifolds[i];
            float cap = kNoDepenetrationCap;
            for (const btCollisionObject* o : {m->getBody0(), m->getBody1()}) {
                const Link* l = LinkOf(o);
                // The stricter cap of the two bodies wins. An object whose link is not a body's
                // sets no limit.
                if (l && l->kind == Link::Kind::Body) cap = std::min(cap, l->body->cap);
            }
            if (cap >= kNoDepenetrationCap) continue;
            for (int p = 0; p < m->getNumContacts(); ++p) {
                btManifoldPoint& pt = m->getContactPoint(p);
                float depth = -pt.getDistance();
                // Contact points live on from step to step, so a point that no longer overlaps
                // must lose the flag, or the ERP of an earlier, deeper step would stay in force.
                if (depth <= 0) {
                    pt.m_contactPointFlags &= ~BT_CONTACT_FLAG_HAS_CONTACT_ERP;
                    continue;
                }
                float erp = info.m_erp2;
                if (!info.m_splitImpulse || -depth > info.m_splitImpulsePenetrationThreshold)
                    erp = info.m_erp;
                // An overlap is corrected at about erp * depth / timeStep, so holding that speed
                // to the cap means erp <= cap * timeStep / depth. With cap 1, step 0.02 and depth
                // 0.2 the limit is 0.1, which replaces an ERP of 0.2; at depth 0.05 the limit is
                // 0.4 and 0.2 stays. The depth is above 0 here, so the division is defined.
                pt.m_contactERP = std::min(erp, cap * info.m_timeStep / depth);
                pt.m_contactPointFlags |= BT_CONTACT_FLAG_HAS_CONTACT_ERP;
            }
        }
    }
    // Comes last because the base class reads the flags and ERP values set above when it builds
    // the contact constraints.
    btSequentialImpulseConstraintSolver::convertContacts(manifolds, count, info);
}

// Both objects must accept each other by group and mask before the links are asked. Objects
// without a link are then paired on the masks alone.
bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
        !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask)) {
        return false;
    }
    const Link* l0 = LinkOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
    const Link* l1 = LinkOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
    if (!l0 || !l1) return true;
    // The null test matters: two colliders without a body both have a null pointer here and would
    // otherwise count as parts of one body.
    if (l0->body && l0->body == l1->body) return false;
    // A trigger pair needs just one side that can move, kinematic included. The solid pairs below
    // need a dynamic side, since two bodies that are not dynamic cannot push each other.
    if (l0->trigger || l1->trigger)
        return l0->mobility != Mobility::Static || l1->mobility != Mobility::Static;
    return l0->mobility == Mobility::Dynamic || l1->mobility == Mobility::Dynamic;
}

// ---- the step

void World::SyncTransforms() {
    Ensure();
    // Triggers of bodies follow the bodies; static colliders and kinematic bodies follow
    // their transforms, looked at only when the scene said they moved.
    for (auto& up : bodies) {
        const BodyRec& b = *up;
        if (!b.inWorld) continue;
        // A body's triggers are collision objects of their own, so Bullet does not carry them
        // along; their pose is the body's pose times the local offset.
        for (ColliderRec* r : b.triggers) {
            if (r->objectInWorld && r->body == &b)
                r->object->setWorldTransform(b.body->getWorldTransform() * r->local);
        }
    }
    for (ColliderRec* r : movedColliders_) {
        // Cleared before the tests that may skip the record, as the list is emptied afterwards and
        // the flag must agree with it.
        r->moveQueued = false;
        if (!r->objectInWorld || r->body) continue;
        // A collider that was moved and put back by now has its old matrix again and costs nothing
        // more.
        if (r->collider && r->collider->GetTransform().LocalToWorld() != r->pose)
            MoveStandalone(*r);
    }
    movedColliders_.clear();
    for (BodyRec* bp : movedBodies_) {
        bp->moveQueued = false;
        BodyRec& b = *bp;
        if (!b.inWorld || b.link.mobility != Mobility::Kinematic) continue;
        const Transform& t = b.rb->GetTransform();
        if (t.Position() == b.writtenPosition && t.Rotation() == b.writtenRotation) continue;
        // Bullet keeps a body's origin at its centre of mass. An unrotated object at (0, 2, 0)
        // with its centre at (0, 1, 0) gives a body at (0, 3, 0).
        btTransform frame =
            ObjectFrame(b.rb->Owner()) * btTransform(btQuaternion::getIdentity(), ToBt(b.com));
        if (!IsFinite(frame)) continue;
        b.writtenPosition = t.Position();
        b.writtenRotation = t.Rotation();
        // The interpolation pose is left where it was on purpose: SyncBodiesBeforeStep reads the
        // gap between the two poses as this step's movement.
        b.body->setWorldTransform(frame);
        b.body->activate(true);
    }
    movedBodies_.clear();
}

void World::SyncBodiesBeforeStep(float seconds) {
    // The hot list holds raw body pointers, so it must be filled again after a rebuild and before
    // the loop below uses it.
    if (hotStale_) RefreshHot();
    // Settings written since the last step.
    for (BodyRec* b : settingsTouched_) {
        b->settingsQueued = false;
        if (b->rb && b->inWorld) RefreshSettings(*b, false);
    }
    settingsTouched_.clear();
    // Dynamic bodies whose objects the game put somewhere (kinematic ones went with
    // SyncTransforms).
    for (BodyRec* bp : posedBodies_) {
        bp->poseQueued = false;
        BodyRec& b = *bp;
        if (!b.rb || !b.inWorld || b.link.mobility == Mobility::Kinematic) continue;
        const Transform& t = b.rb->GetTransform();
        // AfterStep stores the pose it wrote, so only a pose that differs from it counts as a move
        // by the game.
        if (t.Position() == b.writtenPosition && t.Rotation() == b.writtenRotation) continue;
        btRigidBody& body = *b.body;
        btTransform frame =
            ObjectFrame(b.rb->Owner()) * btTransform(btQuaternion::getIdentity(), ToBt(b.com));
        if (IsFinite(frame)) {
            body.setWorldTransform(frame);
            // Both poses jump together, so that the distance of the jump does not remain between
            // them as movement.
            body.setInterpolationWorldTransform(frame);
            b.lastGood = frame;
            body.activate(true);
            b.writtenPosition = t.Position();
            b.writtenRotation = t.Rotation();
        } else {
            Log::Error("Physics: " + b.rb->Owner().Path() +
                       " was moved to a pose that is not finite; put back");
            // Takes the centre of mass offset off again, turning the body's frame back into the
            // object's.
            btTransform obj = body.getWorldTransform() *
                              btTransform(btQuaternion::getIdentity(), ToBt(b.com)).inverse();
            b.rb->GetTransform().SetPose(FromBt(obj.getOrigin()), FromBt(obj.getRotation()));
            // t refers to the object's transform, so it now reads the pose just put back, and the
            // next comparison finds no change.
            b.writtenPosition = t.Position();
            b.writtenRotation = t.Rotation();
        }
    }
    posedBodies_.clear();
    // Every body's velocity before the step, for the contact records; a resting body's
    // record is left alone while its velocity stays what the record has.
    for (HotBody& h : hot_) {
        btRigidBody& body = *h.body;
        BodyRec& b = *h.rec;
        // A kinematic body moved 0.1 since its last saved pose in a step of 0.02 seconds gets a
        // velocity of 5.
        if (h.mobility == Mobility::Kinematic) {
            // Moved by SyncTransforms; Bullet measures the move from its last saved pose.
            b.preVelocity = FromBt(body.getWorldTransform().getOrigin() -
                                   body.getInterpolationWorldTransform().getOrigin()) /
                            seconds;
        } else if (body.getLinearVelocity() != h.velocity) {
            h.velocity = body.getLinearVelocity();
            b.preVelocity = FromBt(h.velocity);
        }
        // Places the triggers a second time because posed bodies have moved since SyncTransforms.
        // The cached flag spares bodies without triggers a look at their records.
        if (h.triggers) {
            for (ColliderRec* r : b.triggers) {
                if (r->objectInWorld)
                    r->object->setWorldTransform(body.getWorldTransform() * r->local);
            }
        }
    }
}

// Copies what the per-step loops need into one flat array. The velocity starts from the record's
// preVelocity, so the comparison before the step begins in agreement with the record.
void World::RefreshHot() {
    hot_.clear();
    for (auto& up : bodies) {
        BodyRec& b = *up;
        if (b.inWorld && b.body) {
            hot_.push_back({b.body.get(), &b, b.rb ? &b.rb->Owner() : nullptr,
                            ToBt(b.preVelocity), b.link.mobility, !b.triggers.empty()});
        }
    }
    hotStale_ = false;
}

namespace {

// Asks for the cache lines of [p, p + bytes) ahead of their use; a prefetch never faults.
void FetchAhead(const void* p, std::size_t bytes) {
    const char* c = static_cast<const char*>(p);
    // One request per 64 bytes: 200 bytes take four, at 0, 64, 128 and 192.
    for (std::size_t at = 0; at < bytes; at += 64)
        __builtin_prefetch(c + at);
}

}  // namespace

void World::AfterStep() {
    if (hotStale_) RefreshHot();
    // A moving body's record and scene object are read and written below, each a few cache
    // lines apart from the last body's; they are asked for a few bodies ahead.
    constexpr std::size_t kAhead = 3;
    for (std::size_t i = 0; i < hot_.size(); ++i) {
        if (i + kAhead < hot_.size()) {
            const HotBody& next = hot_[i + kAhead];
            if (next.mobility == Mobility::Dynamic && next.body->isActive()) {
                FetchAhead(next.rec, sizeof(BodyRec));
                FetchAhead(next.object, sizeof(SceneObject));
            }
        }
        // A copy, not a reference, so the entry holds even if hot_ is filled again while this body
        // is handled.
        const HotBody h = hot_[i];
        if (h.mobility != Mobility::Dynamic) continue;
        BodyRec& b = *h.rec;
        // Once the list has gone stale within this loop, its cached fields no longer count and the
        // record itself is asked.
        if (hotStale_ && (!b.inWorld || !b.body || b.link.mobility != Mobility::Dynamic)) continue;
        btRigidBody& body = hotStale_ ? *b.body : *h.body;
        // Bullet takes a body whose box overflows out of the simulation; that is a blow-up too.
        if (body.getActivationState() == ISLAND_SLEEPING) continue;
        const btTransform& t = body.getWorldTransform();
        if (!IsFinite(t) || !IsFinite(body.getLinearVelocity()) ||
            !IsFinite(body.getAngularVelocity())) {
            Log::Error("Physics: " + b.rb->Owner().Path() +
                       " left the world of finite numbers; put back at its last good pose");
            // Pose, velocities and forces are all reset together, since one NaN left in any of
            // them would spread into the pose again at the next step.
            body.setWorldTransform(b.lastGood);
            body.setInterpolationWorldTransform(b.lastGood);
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
            body.clearForces();
            // activate alone does not lift a body out of Bullet's disabled state; forcing the
            // state does.
            body.forceActivationState(ACTIVE_TAG);
            body.activate(true);
        } else {
            b.lastGood = t;
        }
        // Read after the repair above, so the object gets the restored pose and not the broken
        // one.
        btTransform obj = body.getWorldTransform();
        if (b.com != Vec3(0)) obj = obj * btTransform(btQuaternion::getIdentity(), ToBt(-b.com));
        Transform& tr = b.rb->GetTransform();
        // The world's own write: the records on this object need no second look (their
        // objects below do, as before).
        tr.SetPose(FromBt(obj.getOrigin()), FromBt(obj.getRotation()), this);
        // Read back from the transform rather than taken from obj: later checks compare exactly,
        // and storing the pose may round it.
        b.writtenPosition = tr.Position();
        b.writtenRotation = tr.Rotation();
        for (ColliderRec* r : b.triggers) {
            if (r->objectInWorld) r->object->setWorldTransform(body.getWorldTransform() * r->local);
        }
    }
}

// The order matters. Poll looks through the written settings before SyncBodiesBeforeStep empties
// that list, and poses are brought up to date before velocities are recorded. The scene poses are
// written back before joints and contacts are looked at.
void World::Step(float seconds) {
    // Written as a negation so that NaN is refused along with zero and negative times.
    if (!(seconds > 0)) return;
    if (seconds != stepSeconds) {
        stepSeconds = seconds;
        for (auto& b : bodies) {
            if (b->inWorld) RefreshSettings(*b, true);
        }
    }
    if (Poll()) dirty = true;
    Ensure();
    SyncTransforms();
    if (capsChanged_) CountCaps();
    SyncBodiesBeforeStep(seconds);
    ApplySprings(seconds);
    for (auto& up : joints) {
        JointRec& j = *up;
        if (j.constraint && j.joint) {
            // The joint's settings send no notice, so a hash of them is compared each step and
            // Bullet's constraint is touched only when it differs.
            std::uint64_t h = JointSettingsHash(*j.joint);
            if (h != j.settingsHash) {
                ApplyJointSettings(*j.joint, *j.constraint);
                j.settingsHash = h;
                if (j.a) j.a->body->activate(true);
            }
        }
    }
    // With 0 substeps Bullet takes the whole time as a single step of this length, without saving
    // a remainder or interpolating poses.
    dynamics.stepSimulation(seconds, 0, seconds);
    AfterStep();
    CheckJoints(seconds);
    CollectContacts();
}

}  // namespace tf::physics_detail

/*
 * Moves a capsule through the physics world on request: Move sweeps the collider's own shape,
 * stops just short of the nearest blocking surface and slides the rest along it, a few times over.
 * SweepCallback decides what may block the sweep and remembers whose collider was hit. The
 * grounded flag and last hit are cleared at the start of a finite Move and refilled by its hits.
 * The new position goes to the transform first, then to the physics world.
 */
#include "platform/physics/capsule_mover.h"

#include "platform/physics/physics_internal.h"
#include "platform/scene/log.h"

namespace tf {

using namespace physics_detail;

TF_BEHAVIOUR(CapsuleMover);

ColliderShape CapsuleMover::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Capsule;
    s.center = center;
    s.radius = radius;
    s.height = height;
    s.direction = 1;
    return s;
}

void CapsuleMover::Reflect(TypeBuilder& t) {
    Collider::Reflect(t);
    t.Field<&CapsuleMover::height>("height");
    t.Field<&CapsuleMover::radius>("radius");
    t.Field<&CapsuleMover::center>("center");
    t.Field<&CapsuleMover::slopeLimit>("slopeLimit");
    t.Field<&CapsuleMover::skinWidth>("skinWidth");
}

namespace {

// The nearest hit of a sweep, ignoring the mover itself, triggers and surfaces it moves
// away from.
struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
    const btCollisionObject* self;
    btVector3 direction;
    World* world;
    ColliderRec* hit = nullptr;

    SweepCallback(const btCollisionObject* s, const btVector3& from, const btVector3& to, World* w)
        : ClosestConvexResultCallback(from, to),
          self(s),
          direction((to - from).normalized()),
          world(w) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (o == self) return false;
        const Link* l = LinkOf(o);
        return l && !l->trigger;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        btVector3 normal = normalInWorld ? r.m_hitNormalLocal
                                         : r.m_hitCollisionObject->getWorldTransform().getBasis() *
                                               r.m_hitNormalLocal;
        // Returning the current fraction leaves the nearest hit as it was. A surface at right
        // angles counts as not in the way, so a capsule resting on a floor can slide along it:
        // normal (0, 1, 0) and direction (1, 0, 0) give 0.
        if (normal.dot(direction) >= 0) return m_closestHitFraction;
        int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderRec* rec = world->ColliderOf(r.m_hitCollisionObject, child);
        if (!rec || !rec->collider || !rec->collider->IsActiveAndEnabled())
            return m_closestHitFraction;
        hit = rec;
        return ClosestConvexResultCallback::addSingleResult(r, true);
    }
};

}  // namespace

float CapsuleMover::Move(Vec3 displacement) {
    if (!IsFinite(displacement)) {
        Log::Error("Physics: CapsuleMover on " + Owner().Path() +
                   ": displacement is not finite; not moved");
        return 0;
    }
    grounded_ = false;
    lastHit_.Reset();
    lastNormal_ = Vec3(0);
    if (!world_ || !rec_) return 0;
    world_->Ensure();
    auto* shape = dynamic_cast<btConvexShape*>(rec_->shape.get());
    Transform& t = GetTransform();
    if (!shape || !rec_->inWorld) {
        t.SetPosition(t.Position() + displacement);
        return glm::length(displacement);
    }
    const btCollisionObject* self = rec_->object.get();
    float skin = std::max(0.0f, skinWidth);
    float cosSlope = std::cos(Clamp(slopeLimit, 0, 90) * kDegToRad);
    btTransform frame = World::ShapeFrame(*this);
    btVector3 start = frame.getOrigin();
    btVector3 pos = start;
    Vec3 remaining = displacement;
    float travelled = 0;
    // Each pass handles one surface. What is left after the fifth is dropped, so in a tight corner
    // the result is shorter than the displacement.
    for (int iteration = 0; iteration < 5; ++iteration) {
        float length = glm::length(remaining);
        if (length < 1e-6f) break;
        btTransform from(frame.getBasis(), pos);
        btTransform to(frame.getBasis(), pos + ToBt(remaining));
        SweepCallback cb(self, from.getOrigin(), to.getOrigin(), world_);
        world_->dynamics.convexSweepTest(shape, from, to, cb);
        if (!cb.hasHit() || !cb.hit) {
            pos += ToBt(remaining);
            travelled += length;
            break;
        }
        Vec3 dir = remaining / length;
        // A length of 2, a hit at 0.25 and a skin of 0.01 advance 0.49. A hit nearer than the skin
        // would give a negative step, which becomes 0 so the capsule is not pushed back.
        float advance = std::max(0.0f, cb.m_closestHitFraction * length - skin);
        pos += ToBt(dir * advance);
        travelled += advance;
        Vec3 normal = Normalized(FromBt(cb.m_hitNormalWorld));
        lastHit_ = Ref<Collider>(cb.hit->collider);
        lastNormal_ = normal;
        // The cosine shrinks as a slope steepens: a limit of 45 accepts a normal.y of about 0.707
        // or more. One such hit in any pass is enough, even if a later pass meets a wall.
        if (normal.y >= cosSlope && normal.y > 0) grounded_ = true;
        // Slide: what is left, without the part that pushes into the surface.
        Vec3 left = dir * (length - advance);
        // A rest of (1, -1, 0) on a floor with normal (0, 1, 0) becomes (1, 0, 0).
        remaining = left - normal * glm::dot(left, normal);
    }
    // The sweep follows the shape's frame, not the transform's position, so only the difference is
    // carried over.
    t.SetPosition(t.Position() + FromBt(pos - start));
    world_->MoveStandalone(*rec_);
    return travelled;
}

}  // namespace tf

// Ray casts and overlap queries of the physics world.
#include <algorithm>
#include <cmath>

#include "platform/physics/physics.h"
#include "platform/physics/physics_internal.h"
#include "platform/scene/log.h"

namespace tf {

using namespace physics_detail;

namespace {

// Judges a record after Bullet has reported a hit on it. The null tests come first, so the
// callbacks can pass the result of ColliderOf straight in. The trigger and layer tests repeat part
// of needsCollision because a body can hold several colliders on different layers, which are told
// apart only here.
bool Usable(const ColliderRec* r, std::uint32_t mask, QueryTriggers triggers) {
    if (!r || !r->collider || !r->collider->IsActiveAndEnabled()) return false;
    if (r->trigger && triggers == QueryTriggers::Ignore) return false;
    // Bit n of the mask stands for layer n: with mask 8 a collider on layer 3 passes, as 8 >> 3 is
    // 1, and one on layer 2 fails, as 8 >> 2 is 2, whose lowest bit is 0.
    return (mask >> r->layer) & 1u;
}

// The record must have passed Usable first, since its collider is dereferenced here without a
// test.
RaycastHit MakeHit(ColliderRec* r, Vec3 point, Vec3 normal, float distance) {
    RaycastHit hit;
    hit.point = point;
    hit.normal = Normalized(normal);
    hit.distance = distance;
    hit.collider = r->collider;
    hit.object = &r->collider->Owner();
    hit.rigidbody = r->collider->AttachedRigidbody();
    return hit;
}

struct RayCallback : btCollisionWorld::RayResultCallback {
    World& world;
    std::uint32_t mask;
    QueryTriggers triggers;
    bool all;
    btVector3 from, to;
    float length;
    // Has to be set before the ray test when all is true, because addSingleResult then writes
    // through it unchecked.
    std::vector<RaycastHit>* hits = nullptr;
    std::optional<RaycastHit> closest;

    RayCallback(World& w, std::uint32_t m, QueryTriggers t, bool a, btVector3 f, btVector3 e,
                float l)
        : world(w), mask(m), triggers(t), all(a), from(f), to(e), length(l) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const Link* l = LinkOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!l) return false;
        if (l->trigger && triggers == QueryTriggers::Ignore) return false;
        if (l->kind == Link::Kind::Collider) {
            return (mask >> l->collider->layer) & 1u;
        }
        // A body's object passes whatever the mask says: its colliders may lie on different
        // layers, so the decision waits for Usable, once the hit names one of them.
        return true;
    }

    // Bullet clips the rest of the ray at m_closestHitFraction. A refused hit leaves it as it was,
    // so a collider behind an excluded one is still found; collecting all hits leaves it alone for
    // the same reason.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result,
                             bool normalInWorld) override {
        // Without shape info the index is -1, for which ColliderOf falls back to the body's first
        // solid unless the link names a collider itself.
        int child = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
        ColliderRec* r = world.ColliderOf(result.m_collisionObject, child);
        if (!Usable(r, mask, triggers)) return m_closestHitFraction;
        float fraction = result.m_hitFraction;
        btVector3 normal = normalInWorld
                               ? result.m_hitNormalLocal
                               : result.m_collisionObject->getWorldTransform().getBasis() *
                                     result.m_hitNormalLocal;
        // The fraction runs from 0 at the origin to 1 at the end of the ray, so 0.25 of a ray 40
        // long gives a distance of 10.
        RaycastHit hit =
            MakeHit(r, FromBt(from.lerp(to, fraction)), FromBt(normal), fraction * length);
        m_collisionObject = result.m_collisionObject;
        if (all) {
            hits->push_back(hit);
            return m_closestHitFraction;
        }
        if (fraction < m_closestHitFraction) {
            m_closestHitFraction = fraction;
            closest = hit;
        }
        return m_closestHitFraction;
    }
};

// Changes its arguments in place: after true the direction has unit length and the distance is
// capped, and callers must build the ray from these values. Numbers that are not finite are
// logged, while a zero direction or a distance that is not positive just returns false.
bool RayInput(Vec3 origin, Vec3& direction, float& maxDistance) {
    if (!IsFinite(origin) || !IsFinite(direction) || std::isnan(maxDistance)) {
        Log::Error("Physics: a ray cast with numbers that are not finite hits nothing");
        return false;
    }
    direction = Normalized(direction);
    if (direction == Vec3(0) || !(maxDistance > 0)) return false;
    // An infinite distance passes the NaN test above and becomes 1e6 here, which keeps the end
    // point of the ray computable.
    maxDistance = std::min(maxDistance, 1e6f);
    return true;
}

}  // namespace

std::optional<RaycastHit> PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                                std::uint32_t layerMask, QueryTriggers triggers) {
    if (!RayInput(origin, direction, maxDistance)) return std::nullopt;
    World& w = *world_;
    w.PrepareQuery();
    btVector3 from = ToBt(origin), to = ToBt(origin + direction * maxDistance);
    RayCallback cb(w, layerMask, triggers, false, from, to, maxDistance);
    w.dynamics.rayTest(from, to, cb);
    return cb.closest;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                                 std::uint32_t layerMask, QueryTriggers triggers) {
    std::vector<RaycastHit> hits;
    if (!RayInput(origin, direction, maxDistance)) return hits;
    World& w = *world_;
    w.PrepareQuery();
    btVector3 from = ToBt(origin), to = ToBt(origin + direction * maxDistance);
    RayCallback cb(w, layerMask, triggers, true, from, to, maxDistance);
    cb.hits = &hits;
    w.dynamics.rayTest(from, to, cb);
    // Nearest first, which both orders the result and lets the loop below keep the first hit it
    // meets for a collider.
    std::sort(hits.begin(), hits.end(),
              [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    // One hit per collider, its nearest.
    std::vector<RaycastHit> unique;
    // Hits on A at 2, B at 3 and A at 5 come out as A at 2 and B at 3. The inner search is linear,
    // so the cost grows with hits times distinct colliders.
    for (const RaycastHit& h : hits) {
        bool seen = false;
        for (const RaycastHit& u : unique)
            seen = seen || u.collider == h.collider;
        if (!seen) unique.push_back(h);
    }
    return unique;
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vec3 centre, float radius,
                                                   std::uint32_t layerMask,
                                                   QueryTriggers triggers) {
    std::vector<Collider*> out;
    if (!IsFinite(centre) || !std::isfinite(radius)) {
        Log::Error("Physics: an overlap sphere with numbers that are not finite finds nothing");
        return out;
    }
    if (radius < 0) return out;
    World& w = *world_;
    w.PrepareQuery();
    // A radius of 0 is allowed and acts as a tiny probe of 1e-5; negative ones have already
    // returned an empty list.
    btSphereShape sphere(std::max(radius, 1e-5f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(centre)));
    // A collider can report several contact points. A fresh number for this query marks the
    // records already found, so no marks need clearing between queries.
    std::uint32_t stamp = ++w.queryStamp;
    std::vector<ColliderRec*> found;

    struct Callback : btCollisionWorld::ContactResultCallback {
        World* world;
        const btCollisionObject* probe;
        std::uint32_t mask;
        QueryTriggers triggers;
        std::uint32_t stamp;
        std::vector<ColliderRec*>* found;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const Link* l = LinkOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            return l && !(l->trigger && triggers == QueryTriggers::Ignore);
        }
        btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* w0, int, int i0,
                                 const btCollisionObjectWrapper* w1, int, int i1) override {
            // The probe can be on either side of the pair, so the other object and its child index
            // must be taken from the same, opposite side.
            bool first = w0->getCollisionObject() == probe;
            const btCollisionObject* other =
                first ? w1->getCollisionObject() : w0->getCollisionObject();
            ColliderRec* r = world->ColliderOf(other, first ? i1 : i0);
            if (Usable(r, mask, triggers) && r->stamp != stamp) {
                r->stamp = stamp;
                found->push_back(r);
            }
            return 0;
        }
    } cb;
    cb.world = &w;
    cb.probe = &probe;
    cb.mask = layerMask;
    cb.triggers = triggers;
    cb.stamp = stamp;
    cb.found = &found;
    w.dynamics.contactTest(&probe, cb);
    // Ids rise as colliders are added, so the result has a steady order that does not depend on
    // how Bullet walks its pairs.
    std::sort(found.begin(), found.end(),
              [](const ColliderRec* a, const ColliderRec* b) { return a->id < b->id; });
    for (ColliderRec* r : found)
        out.push_back(r->collider);
    return out;
}

}  // namespace tf

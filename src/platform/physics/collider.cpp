/*
 * Ties colliders to the scene's physics world. Created fetches that world and a record in it, and
 * later changes of activity, owner or fields are reported through Touch on the record. The Shape
 * overrides turn settings into a plain description, while the queries call Ensure first and then
 * read the built Bullet shape from the record. Before Created has run there is no world, and the
 * queries answer with an empty result.
 */
#include "platform/physics/collider.h"

#include "platform/physics/physics_internal.h"

namespace tf {

using namespace physics_detail;

TF_BEHAVIOUR(Collider);
TF_BEHAVIOUR(BoxCollider);
TF_BEHAVIOUR(SphereCollider);
TF_BEHAVIOUR(CapsuleCollider);
TF_BEHAVIOUR(MeshCollider);

Collider::~Collider() {
    if (rec_) {
        // The record is not freed here, so its pointer back must be cleared or it would dangle.
        // Created sets world_ before rec_, so a record implies a world.
        rec_->collider = nullptr;
        world_->dirty = true;
    }
}

void Collider::Created() {
    world_ = &GetScene().Service<PhysicsWorld>().Internal();
    rec_ = world_->AddCollider(*this);
    // The world's write-back of its body's pose changes nothing here; a collider that
    // places itself is never written back, and hears every move.
    WatchOwner(standalone_ ? nullptr : world_);
}

void Collider::ActiveChanged() {
    if (rec_) world_->Touch(*rec_);
}

void Collider::OwnerChanged() {
    if (rec_) world_->Touch(*rec_);
}

void Collider::FieldWritten() {
    if (rec_) world_->Touch(*rec_);
}

void Collider::Reflect(TypeBuilder& t) {
    t.Field<&Collider::isTrigger>("isTrigger");
}

tf::Bounds Collider::Bounds() const {
    if (!world_) return {};
    world_->Ensure();
    if (!rec_ || !rec_->shape) return {};
    btVector3 lo, hi;
    rec_->shape->getAabb(World::ShapeFrame(*this), lo, hi);
    tf::Bounds b;
    // Corners become centre and half size: (1, 0, 0) and (3, 4, 6) give centre (2, 2, 3) and
    // extents (1, 2, 3).
    b.center = FromBt((lo + hi) * 0.5f);
    b.extents = FromBt((hi - lo) * 0.5f);
    return b;
}

Rigidbody* Collider::AttachedRigidbody() const {
    if (!world_) return nullptr;
    world_->Ensure();
    // A body whose Rigidbody is gone or no longer alive is reported as none.
    if (!rec_ || !rec_->body || !rec_->body->rb || !rec_->body->rb->IsAlive()) return nullptr;
    return rec_->body->rb;
}

std::optional<RaycastHit> Collider::Raycast(Vec3 origin, Vec3 direction, float maxDistance) const {
    if (!world_) return std::nullopt;
    world_->Ensure();
    if (!rec_ || !rec_->shape) return std::nullopt;
    if (!IsFinite(origin) || !IsFinite(direction) || std::isnan(maxDistance)) return std::nullopt;
    direction = Normalized(direction);
    if (direction == Vec3(0) || !(maxDistance > 0)) return std::nullopt;
    // An infinite range passes the checks above; the cap gives the ray a finite end point.
    maxDistance = std::min(maxDistance, 1e6f);
    btTransform from(btQuaternion::getIdentity(), ToBt(origin));
    btTransform to(btQuaternion::getIdentity(), ToBt(origin + direction * maxDistance));
    btCollisionWorld::ClosestRayResultCallback cb(from.getOrigin(), to.getOrigin());
    // This temporary object is not added to the world. rayTestSingle tests just the object it is
    // handed, so nothing else can block the ray.
    btCollisionObject probe;
    probe.setCollisionShape(rec_->shape.get());
    btTransform frame = World::ShapeFrame(*this);
    probe.setWorldTransform(frame);
    btCollisionWorld::rayTestSingle(from, to, &probe, rec_->shape.get(), frame, cb);
    if (!cb.hasHit()) return std::nullopt;
    RaycastHit hit;
    hit.point = FromBt(cb.m_hitPointWorld);
    hit.normal = Normalized(FromBt(cb.m_hitNormalWorld));
    // The fraction refers to the capped ray, and the direction has unit length: 0.25 of a range of
    // 8 is a distance of 2.
    hit.distance = cb.m_closestHitFraction * maxDistance;
    hit.collider = const_cast<Collider*>(this);
    hit.object = &Owner();
    hit.rigidbody = AttachedRigidbody();
    return hit;
}

ColliderShape BoxCollider::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Box;
    s.center = center;
    s.size = size;
    return s;
}

void BoxCollider::Reflect(TypeBuilder& t) {
    // The base call registers isTrigger; an override without it would lose that field.
    Collider::Reflect(t);
    t.Field<&BoxCollider::center>("center");
    t.Field<&BoxCollider::size>("size");
}

ColliderShape SphereCollider::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Sphere;
    s.center = center;
    s.radius = radius;
    return s;
}

void SphereCollider::Reflect(TypeBuilder& t) {
    Collider::Reflect(t);
    t.Field<&SphereCollider::center>("center");
    t.Field<&SphereCollider::radius>("radius");
}

ColliderShape CapsuleCollider::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Capsule;
    s.center = center;
    s.radius = radius;
    s.height = height;
    s.direction = direction;
    return s;
}

void CapsuleCollider::Reflect(TypeBuilder& t) {
    Collider::Reflect(t);
    t.Field<&CapsuleCollider::center>("center");
    t.Field<&CapsuleCollider::radius>("radius");
    t.Field<&CapsuleCollider::height>("height");
    t.Field<&CapsuleCollider::direction>("direction");
}

ColliderShape MeshCollider::Shape() const {
    ColliderShape s;
    // The mesh itself comes through ShapeMesh, so two mesh colliders with different meshes but the
    // same convex flag have equal descriptions.
    s.kind = ColliderShape::Kind::Mesh;
    s.convex = convex;
    return s;
}

void MeshCollider::Reflect(TypeBuilder& t) {
    Collider::Reflect(t);
    t.Field<&MeshCollider::convex>("convex");
}

}  // namespace tf

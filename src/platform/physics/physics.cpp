// The face of the physics world: gravity, layers, counts.
#include "platform/physics/physics.h"

#include "platform/physics/physics_internal.h"
#include "platform/scene/log.h"

namespace tf {

using namespace physics_detail;

// Forwards the public physics calls to the internal World, which holds the Bullet state. The
// constructor hooks that world into the scene's two physics stages, so stepping and event delivery
// are driven by the scene and not by calls made here. Setters check their input, and on bad values
// log an error and leave the state as it was. A changed layer pair only marks records dirty, and
// the counts call Ensure before they look at them.
bool Intersects(const Bounds& a, const Bounds& b) {
    Vec3 d = glm::abs(a.center - b.center);
    Vec3 e = a.extents + b.extents;
    return d.x <= e.x && d.y <= e.y && d.z <= e.z;
}

PhysicsWorld::PhysicsWorld(Scene& scene) : world_(std::make_unique<World>(scene)) {
    World* w = world_.get();
    scene.AddStage(Scene::Stage::PhysicsStep, [w](float seconds) { w->Step(seconds); });
    scene.AddStage(Scene::Stage::PhysicsEvents, [w](float) { w->DeliverEvents(); });
}

PhysicsWorld::~PhysicsWorld() = default;

Vec3 PhysicsWorld::Gravity() const {
    return world_->gravity;
}

void PhysicsWorld::SetGravity(Vec3 gravity) {
    if (!IsFinite(gravity)) {
        Log::Error("Physics: gravity must be finite; keeping the old one");
        return;
    }
    world_->gravity = gravity;
    world_->dynamics.setGravity(ToBt(gravity));
    for (auto& b : world_->bodies) {
        if (b->inWorld) b->body->activate(true);
    }
}

void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
    if (a < 0 || b < 0 || a >= Scene::kLayerCount || b >= Scene::kLayerCount) {
        Log::Error("Physics: layer pair " + std::to_string(a) + ", " + std::to_string(b) +
                   " out of range");
        return;
    }
    World& w = *world_;
    // An unchanged pair stops here, which spares marking every collider and body dirty for
    // nothing.
    if (LayerCollision(a, b) == collide) return;
    // Both rows are written to keep the matrix symmetric: for layers 3 and 5, bit 5 of row 3 and
    // bit 3 of row 5 change together.
    auto set = [&](int row, int bit) {
        if (collide) {
            w.layerRows[row] |= 1u << bit;
        } else {
            w.layerRows[row] &= ~(1u << bit);
        }
    };
    set(a, b);
    set(b, a);
    // Every object goes back in with its new mask.
    for (auto& r : w.colliders)
        r->dirty = true;
    for (auto& b2 : w.bodies)
        b2->dirty = true;
    w.dirty = true;
}

bool PhysicsWorld::LayerCollision(int a, int b) const {
    // Layers out of range collide with nothing, and unlike the setter this logs no error.
    if (a < 0 || b < 0 || a >= Scene::kLayerCount || b >= Scene::kLayerCount) return false;
    return (world_->layerRows[a] >> b) & 1u;
}

void PhysicsWorld::SyncTransforms() {
    world_->SyncTransforms();
}

std::size_t PhysicsWorld::BodyCount() {
    world_->Ensure();
    std::size_t n = 0;
    for (auto& b : world_->bodies)
        n += b->inWorld ? 1 : 0;
    return n;
}

std::size_t PhysicsWorld::ColliderCount() {
    world_->Ensure();
    std::size_t n = 0;
    for (auto& r : world_->colliders)
        n += r->inWorld ? 1 : 0;
    return n;
}

}  // namespace tf

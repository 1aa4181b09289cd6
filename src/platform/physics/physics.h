// The rigid-body world of a scene: gravity, which layers collide, ray casts and overlap
// queries. One per scene, made on first use with scene.Service<PhysicsWorld>(); colliders,
// bodies and joints make it themselves.
//
// Units: metres, kilograms, seconds; angles in degrees, except angular velocities, which
// are radians per second. Every physics step (Scene::Stage::PhysicsStep) the world
//   1. takes in what changed since the last step: colliders and bodies added, removed,
//      switched on or off, re-shaped or re-layered; static colliders and kinematic bodies
//      moved by their transforms; dynamic bodies whose transform was set (teleported);
//   2. steps Bullet once by the step's seconds (no substeps of its own);
//   3. writes the poses of dynamic bodies back to their transforms;
// and then (Scene::Stage::PhysicsEvents) delivers the step's contact, trigger and joint-break
// events. Queries between steps see the world as of the last step plus any colliders added
// since; call SyncTransforms() to make them see transforms moved since as well.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/render/mesh.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Collider;
class Rigidbody;

namespace physics_detail {
class World;
}

struct RaycastHit {
    Vec3 point{0};
    Vec3 normal{0};  // unit, facing the ray's origin side of the surface
    float distance = 0;
    Collider* collider = nullptr;
    SceneObject* object = nullptr;   // the collider's object
    Rigidbody* rigidbody = nullptr;  // the body the collider belongs to, if any
};

// Whether queries see trigger colliders.
enum class QueryTriggers { Ignore, Collide };

// A layer mask: bit i set means layer i is seen.
inline constexpr std::uint32_t kAllLayers = ~std::uint32_t{0};
inline constexpr float kUnlimited = std::numeric_limits<float>::infinity();
// The gravity of a new world, and of every world again when a level is loaded (m/s²).
inline constexpr Vec3 kDefaultGravity{0, -9.81f, 0};

// True when the boxes overlap or touch.
bool Intersects(const Bounds& a, const Bounds& b);

class PhysicsWorld : public SceneService {
public:
    explicit PhysicsWorld(Scene& scene);
    ~PhysicsWorld() override;

    // Metres per second squared; applies to every body with useGravity.
    Vec3 Gravity() const;
    void SetGravity(Vec3 gravity);

    // The layer-pair matrix; every pair collides until told otherwise. Symmetric.
    void SetLayerCollision(int layerA, int layerB, bool collide);
    bool LayerCollision(int layerA, int layerB) const;

    // The closest collider the ray meets within `maxDistance` (unlimited: as far as 1e6 m),
    // among colliders on layers in `layerMask`. A ray starting inside a collider does not
    // hit it. `direction` need not be unit; a zero or non-finite ray hits nothing.
    std::optional<RaycastHit> Raycast(Vec3 origin, Vec3 direction, float maxDistance = kUnlimited,
                                      std::uint32_t layerMask = kAllLayers,
                                      QueryTriggers triggers = QueryTriggers::Ignore);
    // Every collider the ray meets (one hit each, the nearest), nearest first.
    std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance = kUnlimited,
                                       std::uint32_t layerMask = kAllLayers,
                                       QueryTriggers triggers = QueryTriggers::Ignore);
    // Colliders that overlap or touch the sphere, each once, in creation order.
    std::vector<Collider*> OverlapSphere(Vec3 centre, float radius,
                                         std::uint32_t layerMask = kAllLayers,
                                         QueryTriggers triggers = QueryTriggers::Ignore);

    // Moves static colliders and kinematic bodies to their transforms now (steps do this
    // themselves).
    void SyncTransforms();

    // Bodies and colliders currently in the world, for tests and the inspector.
    std::size_t BodyCount();
    std::size_t ColliderCount();

    physics_detail::World& Internal() { return *world_; }

private:
    std::unique_ptr<physics_detail::World> world_;
};

}  // namespace tf

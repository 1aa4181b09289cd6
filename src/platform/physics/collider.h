// Colliders: the shapes of scene objects in the physics world. A collider on an object with a
// Rigidbody, or under one (with no body of its own in between), is part of that body;
// any other collider is static and follows its transform. Shapes are scaled by the object's
// lossy scale. Settings are plain fields; changes are taken in before the next physics step.
#pragma once

#include <optional>

#include "platform/physics/physics.h"
#include "platform/render/mesh.h"
#include "platform/scene/scene.h"

namespace tf {

class Rigidbody;

namespace physics_detail {
struct ColliderRec;
class World;
}  // namespace physics_detail

// The shape a collider asks for, in its object's local space before scaling.
struct ColliderShape {
    enum class Kind : std::uint8_t { None, Box, Sphere, Capsule, Mesh };
    Kind kind = Kind::None;
    Vec3 center{0};
    Vec3 size{0};         // box: full size
    float radius = 0;     // sphere, capsule
    float height = 0;     // capsule: end to end, caps included
    int direction = 1;    // capsule: the axis it lies along, 0 x, 1 y, 2 z
    bool convex = false;  // mesh: the hull of its vertices instead of its triangles
    friend bool operator==(const ColliderShape&, const ColliderShape&) = default;
};

class Collider : public Behaviour {
public:
    Collider() = default;
    ~Collider() override;

    // Reports overlaps instead of colliding; may change at run time. A collider's settings
    // (this and its shape's) are taken in before the next step or query.
    Watched<bool> isTrigger{this, false};

    // World box around the shape at its transform's current pose; empty (zero) without a
    // shape.
    tf::Bounds Bounds() const;
    // The body this collider is part of, or null when it is static.
    Rigidbody* AttachedRigidbody() const;
    // A ray against this collider alone (also when it is switched off or a trigger).
    std::optional<RaycastHit> Raycast(Vec3 origin, Vec3 direction,
                                      float maxDistance = kUnlimited) const;
    // The shape this collider stands for; the base collider has none.
    virtual ColliderShape Shape() const { return {}; }
    // The mesh a mesh shape is made from: its object's, unless it has one of its own.
    virtual const Mesh* ShapeMesh() const { return Owner().SharedMesh().get(); }

    void Created() override;
    static void Reflect(TypeBuilder& t);

protected:
    // A collider that places itself (the capsule mover) never joins a body.
    bool standalone_ = false;
    // The world looks at the collider again when it is switched or its object changes.
    void ActiveChanged() override;
    void OwnerChanged() override;
    void FieldWritten() override;

private:
    friend class physics_detail::World;
    friend class CapsuleMover;
    physics_detail::World* world_ = nullptr;
    physics_detail::ColliderRec* rec_ = nullptr;
};

class BoxCollider : public Collider {
public:
    Watched<Vec3> center{this, Vec3(0)};
    Watched<Vec3> size{this, Vec3(1)};
    ColliderShape Shape() const override;
    static void Reflect(TypeBuilder& t);
};

class SphereCollider : public Collider {
public:
    Watched<Vec3> center{this, Vec3(0)};
    Watched<float> radius{this, 0.5f};  // scaled by the largest scale component
    ColliderShape Shape() const override;
    static void Reflect(TypeBuilder& t);
};

class CapsuleCollider : public Collider {
public:
    Watched<Vec3> center{this, Vec3(0)};
    Watched<float> radius{this, 0.5f};
    Watched<float> height{this, 2};   // end to end, caps included
    Watched<int> direction{this, 1};  // 0 x, 1 y, 2 z
    ColliderShape Shape() const override;
    static void Reflect(TypeBuilder& t);
};

// Uses its object's mesh (SceneObject::SharedMesh), or `mesh` when that is set. A concave
// (triangle) mesh is for static geometry only: as part of a body it logs an error and
// collides as its convex hull.
class MeshCollider : public Collider {
public:
    Watched<bool> convex{this, false};
    // A mesh of its own to collide as (a convex piece's hull points, say); not copied to
    // clones, which use their object's mesh until given one. Taken in before the next step.
    std::shared_ptr<const Mesh> mesh;
    ColliderShape Shape() const override;
    const Mesh* ShapeMesh() const override {
        return mesh ? mesh.get() : Owner().SharedMesh().get();
    }
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

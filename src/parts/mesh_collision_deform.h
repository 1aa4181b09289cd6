// Dents meshes where impacts and blasts hit them: vertices near the hit point are pushed
// along the blow, in each object's own copy of its mesh.
#pragma once

#include <vector>

#include "platform/scene/scene.h"

namespace tf {

class Bomb;

class MeshCollisionDeform : public Behaviour {
public:
    float minCollisionStrength = 1;   // slower impacts (m/s) do not dent
    float maxCollisionStrength = 10;  // the furthest a vertex moves in one hit
    float demolutionRange = 1;        // the widest radius around the hit that moves
    // The objects whose meshes dent; empty: every object with a mesh in its hierarchy.
    std::vector<Ref<SceneObject>> optionalMeshList;

    void OnContactBegin(const CollisionRecord& collision);
    void OnExplode(Bomb* bomb);
    // Pushes the vertices within reach of `point` (world) by `strength` along `direction`;
    // true when any moved.
    bool Dent(Vec3 point, Vec3 direction, float strength);

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    void FindMeshes();
    bool found_ = false;
    std::vector<Ref<SceneObject>> meshfilters;
    // A blast is heard once per collider it caught: it dents once.
    Ref<SceneObject> lastBomb_;
};

}  // namespace tf

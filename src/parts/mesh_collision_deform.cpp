/*
 * Pushes mesh vertices near a hit and refreshes what depends on their positions. Contacts and
 * blasts both end in Dent, which takes a point, a direction and a strength. The list of meshes is
 * gathered once, at start or at the first dent, whichever comes first, and is then reused for
 * every hit.
 */
#include "parts/mesh_collision_deform.h"

#include <cmath>

#include "messaging/messages.h"
#include "platform/render/mesh.h"
#include "weapons/bomb.h"

namespace tf {

TF_BEHAVIOUR(MeshCollisionDeform);

void MeshCollisionDeform::Reflect(TypeBuilder& t) {
    t.Field<&MeshCollisionDeform::minCollisionStrength>("minCollisionStrength");
    t.Field<&MeshCollisionDeform::maxCollisionStrength>("maxCollisionStrength");
    t.Field<&MeshCollisionDeform::demolutionRange>("demolutionRange");
    t.Field<&MeshCollisionDeform::optionalMeshList>("optionalMeshList");
    t.Handler<&MeshCollisionDeform::OnContactBegin>(events::ContactBegin);
    t.Handler<&MeshCollisionDeform::OnExplode>(msg::OnExplode);
}

void MeshCollisionDeform::Start() {
    FindMeshes();
}

void MeshCollisionDeform::FindMeshes() {
    // Objects added to the hierarchy after this first search are not picked up.
    if (found_) return;
    found_ = true;
    meshfilters.clear();
    if (!optionalMeshList.empty()) {
        meshfilters = optionalMeshList;
        return;
    }
    // Depth-first walk with its own stack; children go on in reverse so that the first child is
    // visited first.
    std::vector<const SceneObject*> open{&Owner()};
    while (!open.empty()) {
        const SceneObject* o = open.back();
        open.pop_back();
        if (o->SharedMesh()) meshfilters.emplace_back(const_cast<SceneObject*>(o));
        for (auto it = o->Children().rbegin(); it != o->Children().rend(); ++it)
            open.push_back(*it);
    }
}

void MeshCollisionDeform::OnContactBegin(const CollisionRecord& collision) {
    const float v = glm::length(collision.relativeVelocity);
    // The negated test also turns away a NaN speed.
    if (!(v >= minCollisionStrength)) return;
    // Each contact dents separately, so a vertex within reach of two contacts is pushed twice.
    for (const ContactPoint& contact : collision.contacts)
        Dent(contact.point, contact.normal, v);
}

void MeshCollisionDeform::OnExplode(Bomb* bomb) {
    if (!bomb || lastBomb_.Get() == &bomb->Owner()) return;
    lastBomb_ = Ref<SceneObject>(&bomb->Owner());
    // A blast at this object's own position has no direction to push in.
    Dent(bomb->explosionPos, Normalized(GetTransform().Position() - bomb->explosionPos),
         bomb->power);
}

bool MeshCollisionDeform::Dent(Vec3 point, Vec3 direction, float strength) {
    FindMeshes();
    if (!IsFinite(point) || !IsFinite(direction) || !std::isfinite(strength)) return false;
    // One strength sets both radius and push, each with its own cap. With the defaults, 5 gives a
    // reach of 1 and a push of 5, while 0.4 gives 0.4 for both. A negative strength gives a reach
    // of 0, which the strict comparison below lets no vertex meet.
    const float reach = Clamp(strength, 0.0f, demolutionRange);
    const Vec3 push = direction * Clamp(strength, 0.0f, maxCollisionStrength);
    const Vec3 scale = GetTransform().LocalScale();
    bool any = false;
    for (const Ref<SceneObject>& entry : meshfilters) {
        SceneObject* object = entry.Get();
        // Entries whose object is gone or has no vertices are skipped, and the rest still dent.
        if (!object || !object->SharedMesh() || object->SharedMesh()->positions.empty()) continue;
        const Transform& t = object->GetTransform();
        const Vec3 at = t.Position();
        const Quat turn = t.Rotation();
        const std::vector<Vec3>& shared = object->SharedMesh()->positions;
        // Found first on the mesh as it is, so that one that does not dent is not copied.
        std::vector<std::uint32_t> hit;
        for (std::size_t i = 0; i < shared.size(); ++i) {
            if (glm::distance(at + turn * (shared[i] * scale), point) < reach)
                hit.push_back(static_cast<std::uint32_t>(i));
        }
        if (hit.empty()) continue;
        Mesh* mesh = object->MutableMesh();
        for (std::uint32_t i : hit)
            mesh->positions[i] += push;
        mesh->RecalculateNormals();
        // Tangents are rebuilt just for meshes that already have one per vertex and have the
        // texture coordinates to derive them from.
        if (mesh->tangents.size() == mesh->positions.size() && !mesh->uv.empty())
            mesh->RecalculateTangents();
        // Handed back so that its bounds and any collider made from it follow the dent.
        object->SetSharedMesh(object->SharedMesh());
        any = true;
    }
    return any;
}

}  // namespace tf

/*
 * Copies the followed object's world pose in LateUpdate and destroys its own object once the
 * reference is empty.
 */
#include "parts/concave_rehit.h"

#include <cmath>

namespace tf {

TF_BEHAVIOUR(ConcaveRehit);

void ConcaveRehit::Reflect(TypeBuilder& t) {
    t.Field<&ConcaveRehit::parentObject>("parentObject");
}

void ConcaveRehit::LateUpdate() {
    SceneObject* parent = parentObject.Get();
    if (!parent) {
        GetScene().Destroy(Owner());
        return;
    }
    const Transform& from = parent->GetTransform();
    const Vec3 p = from.Position();
    // Keeps the last usable pose when the followed position is not finite.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    GetTransform().SetPose(p, from.Rotation());
}

}  // namespace tf

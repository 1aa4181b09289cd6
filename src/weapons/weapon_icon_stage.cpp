/*
 * Stages one weapon for a picture. Start copies the template to the origin, leaves only its mesh
 * renderers enabled, measures their common bounds and moves the main camera to a distance worked
 * out from a sphere around those bounds.
 */
#include "weapons/weapon_icon_stage.h"

#include <algorithm>
#include <cmath>

#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(WeaponIconStage);

void WeaponIconStage::Reflect(TypeBuilder& t) {
    t.Field<&WeaponIconStage::weapon>("weapon");
    t.Field<&WeaponIconStage::viewDirection>("viewDirection");
    t.Field<&WeaponIconStage::margin>("margin");
}

void WeaponIconStage::Start() {
    const SceneObject* shape = weapon.Get();
    if (!shape) {
        Log::Error("WeaponIconStage on " + Owner().Path() + " has no weapon to show");
        return;
    }
    SceneObject& copy = GetScene().Instantiate(*shape, Vec3(0), Identity());
    shown_ = &copy;
    // Only its looks: the effects stay off, and nothing else in it runs.
    for (Behaviour* b : copy.GetBehavioursInChildren<Behaviour>(true)) {
        if (!dynamic_cast<MeshRenderer*>(b)) b->SetEnabled(false);
    }
    copy.SetActive(true);

    bool any = false;
    Vec3 lo{0}, hi{0};
    for (const MeshRenderer* r : copy.GetBehavioursInChildren<MeshRenderer>()) {
        const Bounds b = r->WorldBounds();
        // The first renderer sets the bounds outright; merging it with the zero vectors would
        // stretch them to the origin.
        lo = any ? glm::min(lo, b.Min()) : b.Min();
        hi = any ? glm::max(hi, b.Max()) : b.Max();
        any = true;
    }
    Camera* camera = Camera::Main(GetScene());
    if (!camera) {
        Log::Error("WeaponIconStage on " + Owner().Path() + ": the stage has no main camera");
        return;
    }
    if (!any) return;  // nothing to show: the camera stays where the level put it
    const Vec3 centre = (lo + hi) * 0.5f;
    const float radius = std::max(glm::length(hi - lo) * 0.5f, 0.01f);
    const float aspect = std::min(camera->Aspect(), 1.0f);
    // In a view taller than wide the width is the tighter side: 60 degrees at aspect 0.5 gives a
    // half angle of about 16 degrees instead of 30.
    const float halfFov = std::atan(std::tan(camera->fieldOfView * 0.5f * kDegToRad) * aspect);
    // At margin 1 the sphere just touches the view's edges; radius 1, margin 0.8 and a half angle
    // of 30 degrees give a distance of 1.6.
    const float distance = radius * margin / std::sin(std::max(halfFov, 0.05f));
    Vec3 dir = Normalized(viewDirection);
    // A zero viewDirection gives no usable direction, so the camera then looks from the negative z
    // side.
    if (glm::length(dir) < 0.5f) dir = Vec3(0, 0, -1);
    Transform& tr = camera->GetTransform();
    tr.SetPosition(centre + dir * distance);
    tr.SetRotation(LookRotation(-dir));
}

}  // namespace tf

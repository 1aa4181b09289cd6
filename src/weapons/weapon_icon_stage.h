// A stage for the picture of one entry of the weapon catalogue: a copy of the weapon's
// template that only shows (nothing in it collides, goes off or counts as a part), with the
// main camera pointed at it from the front and a little above so that it fills the view.
// scripts/make_pictures.py draws the weapon bar's icons on such a stage, one level a
// weapon, with the game's own renderer.
#pragma once

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class WeaponIconStage : public Behaviour {
public:
    Ref<SceneObject> weapon;               // a template of the catalogue ("@C4")
    Vec3 viewDirection{-0.55f, 0.5f, -1};  // from the weapon towards the camera
    float margin = 0.8f;                   // the weapon's radius in view, times this

    // The copy on the stage (none before the stage starts or without a weapon).
    SceneObject* Shown() const { return shown_.Get(); }

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    Ref<SceneObject> shown_;
};

}  // namespace tf

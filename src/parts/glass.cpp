/*
 * Turns a hard contact or a blast into a single burst of particle effects. Both handlers test
 * broken first and leave the work to Burst, which sets it, so later hits are ignored. Bursting
 * leaves the pane in view: hiding and destroying it are separate steps for the caller.
 */
#include "parts/glass.h"

#include <string>

#include "messaging/messages.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "weapons/bomb.h"
#include "weapons/collision_sound.h"

namespace tf {

TF_BEHAVIOUR(Glass);

namespace {
// A blast sounds on the pane as an impact this strong.
constexpr float kBlastStrength = 1000;
}  // namespace

void Glass::Reflect(TypeBuilder& t) {
    t.Field<&Glass::glass>("glass");
    t.Field<&Glass::hitthreshold>("hitthreshold");
    t.Field<&Glass::broken>("broken");
    t.Handler<&Glass::OnContactBegin>(events::ContactBegin);
    t.Handler<&Glass::OnExplode>(msg::OnExplode);
}

void Glass::OnContactBegin(const CollisionRecord& collision) {
    if (broken) return;
    if (glm::length(collision.relativeVelocity) > hitthreshold) Burst();
}

void Glass::OnExplode(Bomb*) {
    if (broken) return;
    // A threshold of 1000 fails this test (1000 < 1000), so the pane stays whole, yet the impact
    // is still passed to the sound below.
    if (hitthreshold < kBlastStrength) Burst();
    if (CollisionSound* sound = GetBehaviour<CollisionSound>())
        sound->PerformCollision(&Owner(), kBlastStrength);
}

void Glass::Burst() {
    broken = true;
    Log::Trace(Owner().Path() + " glass burst");
    for (ParticleSystem* effect : Owner().GetBehavioursInChildren<ParticleSystem>(true)) {
        SceneObject& at = effect->Owner();
        // Detached, so that removing the pane does not take the effect with it.
        at.SetParent(nullptr, true);
        at.SetActive(true);
        effect->Play();
    }
}

void Glass::HideGlass() {
    SceneObject* pane = glass.Get();
    if (!pane) return;
    for (MeshRenderer* r : pane->GetBehavioursInChildren<MeshRenderer>(true)) {
        if (!r->GetBehaviour<ParticleSystem>()) r->SetEnabled(false);
    }
}

void Glass::DestroyGlass() {
    SceneObject* pane = glass.Get();
    if (!pane) return;
    pane->SetParent(nullptr, true);
    GetScene().Destroy(*pane);
    // A second call now stops at the null check.
    glass.Reset();
}

}  // namespace tf

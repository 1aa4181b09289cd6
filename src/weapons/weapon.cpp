/*
 * Reacts to the two moments of a placed weapon's life and tells other code its kind. Placing it
 * plays a sound and prepares the Disassemble parts inside it; the blast hides the aiming arrows.
 */
#include "weapons/weapon.h"

#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/render/renderer.h"

namespace tf {

TF_BEHAVIOUR(Weapon);

void Weapon::Reflect(TypeBuilder& t) {
    t.Field<&Weapon::name>("name");
    t.Field<&Weapon::offset>("offset");
    t.Field<&Weapon::cameraOffsetDir>("cameraOffsetDir");
    t.Field<&Weapon::placementSound>("placementSound");
    t.Field<&Weapon::productTag>("productTag");
    t.Field<&Weapon::aimingArrows>("aimingArrows");
    t.Handler<&Weapon::OnBomb>(msg::OnBomb);
    t.Handler<&Weapon::OnBombPlaced>(msg::OnBombPlaced);
}

void Weapon::OnBomb() {
    for (const Ref<SceneObject>& arrow : aimingArrows) {
        SceneObject* o = arrow.Get();
        if (!o) continue;
        // The arrow objects stay active; only their mesh renderers are switched off.
        for (MeshRenderer* r : o->GetBehavioursInChildren<MeshRenderer>(true))
            r->SetEnabled(false);
    }
}

void Weapon::OnBombPlaced(SceneObject*) {
    AudioSource* source = GetBehaviour<AudioSource>();
    if (source && placementSound) source->PlayOneShot(*placementSound.data);
    for (Disassemble* part : Owner().GetBehavioursInChildren<Disassemble>(true)) {
        part->outOfBoundsDestroy = true;
        if (MeshRenderer* r = part->GetBehaviour<MeshRenderer>()) r->SetEnabled(true);
    }
}

std::string_view WeaponTag(const SceneObject& o) {
    // This view borrows the characters of productTag, so it must not outlive the Weapon or a
    // change of that string.
    if (const Weapon* w = o.GetBehaviour<Weapon>(); w && !w->productTag.empty())
        return w->productTag;
    return o.Tag();
}

}  // namespace tf

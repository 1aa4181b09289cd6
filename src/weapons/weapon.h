// The record of one entry of the weapon bar, on the root of the entry's template: what the
// bar shows, how the camera hangs and places it, and what it does once placed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/scene/scene.h"

namespace tf {

class Weapon : public Behaviour {
public:
    // Kind tags with a role of their own; every other tag is a placeable weapon.
    static constexpr std::string_view kHandTag = "WEAPON_HAND";
    static constexpr std::string_view kEyeTag = "WEAPON_EYE";

    std::string name;         // shown in the bar's detail panel
    float offset = 0;         // metres above the tapped surface, before scaling
    Vec3 cameraOffsetDir{0};  // where the preview hangs, in camera axes
    AssetRef<AudioClip> placementSound;
    std::string productTag;                      // the kind; names the button's icon in lower case
    std::vector<Ref<SceneObject>> aimingArrows;  // shown while placed, hidden at the blast

    // "OnBomb": the aiming arrows are hidden.
    void OnBomb();
    // "OnBombPlaced": the placement sound, and the parts inside it become real parts.
    void OnBombPlaced(SceneObject* placed);

    static void Reflect(TypeBuilder& t);
};

// The kind tag of a tool or weapon object: its Weapon's productTag, else the object's tag.
std::string_view WeaponTag(const SceneObject& o);

}  // namespace tf

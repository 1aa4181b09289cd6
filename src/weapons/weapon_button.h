// One button of the weapon bar: the catalogue entry it holds, its key and its looks.
#pragma once

#include <memory>
#include <string>

#include "platform/render/texture.h"
#include "platform/scene/scene.h"

namespace tf {

class WeaponButton : public Behaviour {
public:
    std::string buttonKeyCode;  // a key name ("3"); pressing it selects this button
    bool isSelected = false;
    Ref<SceneObject> buttonGraphic;     // shown while not selected
    Ref<SceneObject> highlightGraphic;  // shown while selected
    Ref<SceneObject> buttonIcon;        // its image shows the weapon's picture
    Ref<SceneObject> buttonLabel;       // its text names the weapon, under the picture

    int WeaponIndex() const { return weaponIdx; }
    void SetWeaponIndex(int index) { weaponIdx = index; }
    // The weapon's picture and name on the button; without a picture the name fills it.
    void SetWeaponSprite(std::shared_ptr<const Texture> icon, const std::string& label);
    std::shared_ptr<const Texture> WeaponSprite() const;

    // "OnWeaponButton", sent by its own button: the bar selects it.
    void OnWeaponButton();

    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    int weaponIdx = 0;  // into the bar's catalogue
};

}  // namespace tf

// One button of the weapon bar: the catalogue entry it holds, its key and its looks.
#pragma once

#include <string>

#include "platform/scene/scene.h"

namespace tf {

class WeaponButton : public Behaviour {
public:
    std::string buttonKeyCode;  // a key name ("3"); pressing it selects this button
    bool isSelected = false;
    Ref<SceneObject> buttonGraphic;     // shown while not selected
    Ref<SceneObject> highlightGraphic;  // shown while selected
    Ref<SceneObject> buttonIcon;        // its text shows the weapon's name

    int WeaponIndex() const { return weaponIdx; }
    void SetWeaponIndex(int index) { weaponIdx = index; }
    // The weapon's name on the button.
    void SetWeaponSprite(const std::string& label);

    // "OnWeaponButton", sent by its own button: the bar selects it.
    void OnWeaponButton();

    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    int weaponIdx = 0;  // into the bar's catalogue
};

}  // namespace tf

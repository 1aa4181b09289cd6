#include "weapons/weapon_button.h"

#include "platform/ui/ui_graphics.h"
#include "weapons/weapon_ui.h"

namespace tf {

TF_BEHAVIOUR(WeaponButton);

void WeaponButton::Reflect(TypeBuilder& t) {
    t.Field<&WeaponButton::buttonKeyCode>("buttonKeyCode");
    t.Field<&WeaponButton::weaponIdx>("weaponIdx");
    t.Field<&WeaponButton::isSelected>("isSelected");
    t.Field<&WeaponButton::buttonGraphic>("buttonGraphic");
    t.Field<&WeaponButton::highlightGraphic>("highlightGraphic");
    t.Field<&WeaponButton::buttonIcon>("buttonIcon");
    t.Handler<&WeaponButton::OnWeaponButton>("OnWeaponButton");
}

void WeaponButton::OnWeaponButton() {
    SceneObject* parent = Owner().Parent();
    WeaponUI* bar = parent ? parent->GetBehaviourInParent<WeaponUI>() : nullptr;
    if (!bar) return;
    for (std::size_t i = 0; i < bar->weaponButtons.size(); ++i)
        if (bar->weaponButtons[i].Get() == this) bar->SetSelectedWeapon(static_cast<int>(i));
}

void WeaponButton::SetWeaponSprite(const std::string& label) {
    SceneObject* icon = buttonIcon.Get();
    if (Text* text = icon ? icon->GetBehaviour<Text>() : nullptr) text->text = label;
}

void WeaponButton::Update() {
    if (SceneObject* g = buttonGraphic.Get(); g && g->ActiveSelf() == isSelected)
        g->SetActive(!isSelected);
    if (SceneObject* h = highlightGraphic.Get(); h && h->ActiveSelf() != isSelected)
        h->SetActive(isSelected);
}

}  // namespace tf

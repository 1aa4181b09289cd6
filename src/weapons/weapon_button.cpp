/*
 * Keeps one slot of the weapon bar in step with the bar's state. A click reaches OnWeaponButton,
 * which looks up the WeaponUI above it and asks it to select this slot. The bar in turn writes
 * isSelected and sets the picture and name, and Update turns the flag into the right graphic.
 */
#include "weapons/weapon_button.h"

#include "platform/ui/ui.h"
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
    t.Field<&WeaponButton::buttonLabel>("buttonLabel");
    t.Handler<&WeaponButton::OnWeaponButton>("OnWeaponButton");
}

void WeaponButton::OnWeaponButton() {
    SceneObject* parent = Owner().Parent();
    WeaponUI* bar = parent ? parent->GetBehaviourInParent<WeaponUI>() : nullptr;
    if (!bar) return;
    // The bar is given the button's position in its list, not weaponIdx, since two slots may hold
    // the same catalogue entry.
    for (std::size_t i = 0; i < bar->weaponButtons.size(); ++i)
        if (bar->weaponButtons[i].Get() == this) bar->SetSelectedWeapon(static_cast<int>(i));
}

void WeaponButton::SetWeaponSprite(std::shared_ptr<const Texture> icon, const std::string& label) {
    // Read before the icon is moved into the image below; afterwards the pointer would be null and
    // the label would be laid out as if there were no picture.
    const bool pictured = icon != nullptr;
    if (SceneObject* o = buttonIcon.Get()) {
        if (Image* image = o->GetBehaviour<Image>()) {
            image->sprite = {{}, std::move(icon)};
            image->SetEnabled(pictured);
        }
    }
    SceneObject* o = buttonLabel.Get();
    if (!o) return;
    if (Text* text = o->GetBehaviour<Text>()) {
        text->text = label;
        text->fontSize = pictured ? 13 : 17;
    }
    if (UiRect* r = o->GetBehaviour<UiRect>()) {
        if (pictured) {
            // A strip along the bottom, under the picture.
            r->anchorMin = Vec2(0, 1);
            r->anchorMax = Vec2(1, 1);
            r->pivot = Vec2(0.5f, 1);
            r->anchoredPosition = Vec2(0, -1);
            r->sizeDelta = Vec2(0, 15);
        } else {
            r->StretchToParent();
        }
    }
}

std::shared_ptr<const Texture> WeaponButton::WeaponSprite() const {
    const SceneObject* o = buttonIcon.Get();
    const Image* image = o ? o->GetBehaviour<Image>() : nullptr;
    // A disabled image counts as no picture, matching what SetWeaponSprite does with a null icon.
    return image && image->Enabled() ? image->sprite.data : nullptr;
}

void WeaponButton::Update() {
    // Each graphic is switched only when its state disagrees with isSelected, so a steady button
    // makes no SetActive calls.
    if (SceneObject* g = buttonGraphic.Get(); g && g->ActiveSelf() == isSelected)
        g->SetActive(!isSelected);
    if (SceneObject* h = highlightGraphic.Get(); h && h->ActiveSelf() != isSelected)
        h->SetActive(isSelected);
}

}  // namespace tf

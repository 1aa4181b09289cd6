// A panel that folds open and shut on a button: its vertical scale runs between 0 and 1 at
// ten units a second of real time, so it takes 0.1 s, in slow motion too.
#pragma once

#include "platform/render/texture_loader.h"
#include "platform/scene/scene.h"
#include "platform/ui/ui_graphics.h"

namespace tf {

class ExpanderUI : public Behaviour {
public:
    AssetRef<Texture> dropdownSprite;    // icon while open
    AssetRef<Texture> dropupSprite;      // icon while shut
    Ref<SceneObject> expanderPanelRect;  // the panel that folds
    Ref<Image> expanderIcon;
    bool isExpanding = false;

    void OnExpandButton();  // folds the other way
    void Update() override;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

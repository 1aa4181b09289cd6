// The main menu: a resident screen holding the item packs. It covers the title screen, and
// the back key or its back button returns there. Kept across scene loads, so the level HUD
// can return to it.
#pragma once

#include "screens/base_ui.h"

namespace tf {

class MainMenuUI : public BaseUI {
public:
    // The main menu's object, from its first start on; empty once it is destroyed.
    static inline Ref<SceneObject> Instance;

    void Start() override;
    void Update() override;
    void OnBackButton();  // back to the title screen
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

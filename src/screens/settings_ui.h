// The settings screen, a template screen pushed from the title screen or the main menu.
// For now it holds the sound switch; the back key and its back button pop it.
#pragma once

#include "screens/base_ui.h"

namespace tf {

class Toggle;

class SettingsUI : public BaseUI {
public:
    Ref<Toggle> soundOnOffToggle;

    void Start() override;
    void Update() override;
    // Stores the sound setting and lets the music follow it at once.
    void OnSoundOnOff(bool on);
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

#include "screens/settings_ui.h"

#include "core/game_manager.h"
#include "platform/scene/log.h"
#include "platform/ui/ui_controls.h"
#include "screens/music_player.h"

namespace tf {

TF_BEHAVIOUR(SettingsUI);

void SettingsUI::Reflect(TypeBuilder& t) {
    BaseUI::Reflect(t);
    t.Field<&SettingsUI::soundOnOffToggle>("soundOnOffToggle");
    t.Handler<&SettingsUI::OnSoundOnOff>("OnSoundOnOff");
}

void SettingsUI::Start() {
    if (Toggle* toggle = soundOnOffToggle.Get())
        toggle->SetIsOnWithoutNotify(GameManager::GetInstance().GetSoundOn());
}

void SettingsUI::Update() {
    if (BackKeyReleased()) PopGUI();
}

void SettingsUI::OnSoundOnOff(bool on) {
    GameManager::GetInstance().SetSoundOn(on);
    SceneObject* object = GetScene().Find("/MusicPlayer");
    if (MusicPlayer* player = object ? object->GetBehaviour<MusicPlayer>() : nullptr) {
        player->RefreshState();
    } else {
        Log::Trace("Warning: MusicPlayer not found");
    }
}

}  // namespace tf

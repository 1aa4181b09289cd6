// The weapon bar along the bottom of the level screen: the hand, the eye and slots whose
// weapon the player picks with the arrows (kept between runs under "WeaponButtons").
// Selecting a button tells the listeners (the camera, the HUD) which template to clone.
// When the level starts every weapon is announced once, a frame each, behind the loading
// screen, so that all are loaded before play.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/render/texture.h"
#include "platform/ui/ui.h"
#include "screens/base_ui.h"

namespace tf {

class Weapon;
class WeaponButton;

class WeaponUI : public BaseUI {
public:
    std::vector<Ref<WeaponButton>> weaponButtons;  // left to right; empty: the bar makes them
    int buttonCount = 5;                           // buttons made when none are listed
    AssetRef<AudioClip> buttonSound;
    std::vector<Ref<Weapon>> weaponList;  // the catalogue; 0 the hand, 1 the eye
    std::vector<Ref<SceneObject>> listeners;
    Ref<SceneObject> detailPanel;
    Ref<SceneObject> buttonBar;
    Ref<SceneObject> placementText;
    Ref<SceneObject> weaponNameUI;
    Ref<SceneObject> weaponPowerUI;
    float cellWidth = 86;  // interface units of one button and the gap between two
    float cellSpacing = 8;

    // ---- operations
    void FireSelectionChanged(int button);
    void SetSelectedWeapon(int button) { FireSelectionChanged(button); }
    Weapon* GetWeapon(int button) const;
    void OnLeftArrow();
    void OnRightArrow();
    void OnUndo();
    void OnBomb();
    void OnBombPlaced(SceneObject* placed);
    void SaveButtonList();
    void LoadButtonList();

    int ButtonIndex() const { return buttonIndex; }
    bool Preloading() const { return preloading; }
    int VisibleButtons() const { return weaponButtonsLength; }
    // Buttons of `cellWidth` with `spacing` that fit a row `rowWidth` wide: at least one,
    // at most `count`.
    static int FitButtons(float rowWidth, float cellWidth, float spacing, int count);
    // A saved list applied to buttons holding `current`, for a catalogue of `catalogue`
    // entries: the first two buttons hold the tools, a slot an index from 2 to the last
    // (anything else is clamped into that range); entries beyond the buttons are dropped and
    // buttons beyond the list keep what they hold.
    static std::vector<int> ApplySaved(const std::vector<int>& saved, std::vector<int> current,
                                       int catalogue);
    // "Power: 5": the radius of the weapon's first bomb in its shortest form, 0 without one.
    static std::string PowerText(const Weapon* weapon);
    // The picture of a kind of weapon: levels/common/icons/<tag in lower case>.png, in the
    // levels folder or the game's own; empty when there is none.
    static std::filesystem::path IconFile(std::string_view productTag);

    void Created() override;
    void Start() override;
    void Update() override;
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

private:
    Sequence PreloadWeapons();
    void Announce(Weapon* weapon);
    void Build();
    void RefreshIcons();
    void ShowDetail();
    void PlayButtonSound();
    int buttonIndex = -1;
    bool preloading = true;
    float preloadProgress = 0.9f;
    int weaponButtonsLength = 1;
    Ref<SceneObject> loading_;
    std::uint64_t lastFrame_ = 0;
    Ref<Canvas> canvas_;  // the bar's own, fitted like the HUD's
    std::shared_ptr<const Texture> Icon(std::string_view productTag);
    std::map<std::string, std::shared_ptr<const Texture>> icons_;  // by kind tag, loaded once
};

}  // namespace tf

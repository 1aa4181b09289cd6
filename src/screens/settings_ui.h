// The settings screen, a template screen pushed from the title screen or the main menu:
// sound, the slow-motion factor, the stereo viewing mode, the guide dots, the camera-look
// help, focusing on the selected part and the graphics quality. Every change is saved at
// once; the graphics quality applies at the next start. It also lists the achievements
// unlocked so far. The back key and its back button pop it.
#pragma once

#include <array>
#include <string>

#include "screens/base_ui.h"

namespace tf {

class Slider;
class Text;
class Toggle;

class SettingsUI : public BaseUI {
public:
    Ref<Toggle> soundOnOffToggle;
    Ref<Text> slowMotionText;
    Ref<Slider> slowMotionBar;
    Ref<Toggle> wiggleToggle, crossEyeToggle, parallelEyeToggle, sbsToggle, vrToggle;
    Ref<Text> wiggleText, crossEyeText, parallelEyeText, sbsText, vrText;
    Ref<Text> guideDotsText;  // hidden whenever a viewing mode is chosen
    Ref<Toggle> guideDotsToggle, showControlsHelpToggle, focusOnSelectedToggle;
    Ref<Toggle> graphicsLowToggle, graphicsMediumToggle, graphicsHighToggle, graphicsUltraToggle;
    Ref<Text> graphicsRestartText;  // hidden at first
    Ref<Text> achievementsText;     // the unlocked achievements, one a line
    int currentIndex = 0;           // the saved graphics quality when the screen opened

    void Start() override;
    void Update() override;

    // Stores the sound setting and lets the music follow it at once.
    void OnSoundOnOff(bool on);
    void OnSlowMotion(float scale);
    void OnWiggleToggle(bool on);
    void OnCrossEyeToggle(bool on);
    void OnParallelEyeToggle(bool on);
    void OnSBSToggle(bool on);
    void OnVRToggle(bool on);
    void OnGuideDots3D(bool on);
    void OnShowCameraLookHelp(bool on);
    void OnFocusOnSelected(bool on);
    void OnGraphicsLow(bool on);
    void OnGraphicsMedium(bool on);
    void OnGraphicsHigh(bool on);
    void OnGraphicsUltra(bool on);

    // "50 %" for 0.5.
    static std::string SlowMotionLabel(float scale);
    static void Reflect(TypeBuilder& t);

private:
    std::array<Toggle*, 5> ModeToggles() const;
    std::array<Text*, 5> ModeTexts() const;
    std::array<Toggle*, 4> GraphicsToggles() const;
    void ViewingModeChosen(int mode);
    void GraphicsChosen();
};

// The about screen: buttons that open the game's pages in the browser. The links are
// settings of the screen; only http and https links are opened.
class AboutUI : public BaseUI {
public:
    std::string FBPROFILEURL = "https://tinkerfall.github.io/social";
    std::string FBPAGEURL = "https://tinkerfall.github.io/social";
    std::string YOUTUBEPAGEURL = "https://tinkerfall.github.io/videos";
    std::string WEBSITEURL = "https://tinkerfall.github.io/";
    std::string VRURL = "https://tinkerfall.github.io/headset";
    std::string storeURL = "https://tinkerfall.github.io/download";
    std::string siblingGameURL = "https://tinkerfall.github.io/more-games";

    void Update() override;
    void OnWebsiteButton();
    void OnVRButton();
    void OnFacebookButton();
    void OnYoutubeButton();
    void OnRateUsButton();
    void OnTinkerfall3dButton();
    void OnSiblingGameButton();

    static void Reflect(TypeBuilder& t);

private:
    void Open(const std::string& url);
};

}  // namespace tf

/*
 * Connects the widgets of the settings screen to the game state, and the buttons of the about
 * screen to web pages. Start copies the saved values into the widgets once; from then on each
 * handler writes its change straight to GameManager, so there is no apply step. The five viewing
 * modes and the four graphics levels are handled as arrays whose index is the saved value, and
 * their handlers read the toggles again instead of relying on the argument. Both screens poll the
 * back key in Update and pop themselves.
 */
#include "screens/settings_ui.h"

#include <cmath>

#include "core/achievement_manager.h"
#include "core/game_manager.h"
#include "platform/display/launcher.h"
#include "platform/scene/log.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"
#include "screens/music_player.h"

namespace tf {

TF_BEHAVIOUR(SettingsUI);
TF_BEHAVIOUR(AboutUI);

namespace {

// Log lines indexed by viewing mode, so their order must stay that of ModeToggles and ModeTexts:
// index 1 is the cross-eye mode in all three.
constexpr const char* kModeLines[5] = {"gm set wiggle", "gm set cross", "gm set parallel",
                                       "gm set sbs", "gm set vr"};

// Switches the whole object that carries the text. A reference that is not set arrives as null and
// is skipped, so a screen may lack some of its texts.
void Show(Text* text, bool on) {
    if (text) text->Owner().SetActive(on);
}

// Sets the toggle without notifying, so that showing a saved value does not run the handler that
// would store it again.
void SetToggle(Toggle* toggle, bool on) {
    if (toggle) toggle->SetIsOnWithoutNotify(on);
}

}  // namespace

void SettingsUI::Reflect(TypeBuilder& t) {
    // The base registers its own members first, so that they belong to this type as well.
    BaseUI::Reflect(t);
    t.Field<&SettingsUI::soundOnOffToggle>("soundOnOffToggle");
    t.Field<&SettingsUI::slowMotionText>("slowMotionText");
    t.Field<&SettingsUI::slowMotionBar>("slowMotionBar");
    t.Field<&SettingsUI::wiggleToggle>("wiggleToggle");
    t.Field<&SettingsUI::wiggleText>("wiggleText");
    t.Field<&SettingsUI::crossEyeToggle>("crossEyeToggle");
    t.Field<&SettingsUI::crossEyeText>("crossEyeText");
    t.Field<&SettingsUI::parallelEyeToggle>("parallelEyeToggle");
    t.Field<&SettingsUI::parallelEyeText>("parallelEyeText");
    t.Field<&SettingsUI::sbsToggle>("sbsToggle");
    t.Field<&SettingsUI::sbsText>("sbsText");
    t.Field<&SettingsUI::vrToggle>("vrToggle");
    t.Field<&SettingsUI::vrText>("vrText");
    t.Field<&SettingsUI::guideDotsText>("guideDotsText");
    t.Field<&SettingsUI::guideDotsToggle>("guideDotsToggle");
    t.Field<&SettingsUI::showControlsHelpToggle>("showControlsHelpToggle");
    t.Field<&SettingsUI::focusOnSelectedToggle>("focusOnSelectedToggle");
    t.Field<&SettingsUI::graphicsLowToggle>("graphicsLowToggle");
    t.Field<&SettingsUI::graphicsMediumToggle>("graphicsMediumToggle");
    t.Field<&SettingsUI::graphicsHighToggle>("graphicsHighToggle");
    t.Field<&SettingsUI::graphicsUltraToggle>("graphicsUltraToggle");
    t.Field<&SettingsUI::graphicsRestartText>("graphicsRestartText");
    t.Field<&SettingsUI::achievementsText>("achievementsText");
    t.Field<&SettingsUI::currentIndex>("currentIndex");
    t.Handler<&SettingsUI::OnSoundOnOff>("OnSoundOnOff");
    t.Handler<&SettingsUI::OnSlowMotion>("OnSlowMotion");
    t.Handler<&SettingsUI::OnWiggleToggle>("OnWiggleToggle");
    t.Handler<&SettingsUI::OnCrossEyeToggle>("OnCrossEyeToggle");
    t.Handler<&SettingsUI::OnParallelEyeToggle>("OnParallelEyeToggle");
    t.Handler<&SettingsUI::OnSBSToggle>("OnSBSToggle");
    t.Handler<&SettingsUI::OnVRToggle>("OnVRToggle");
    t.Handler<&SettingsUI::OnGuideDots3D>("OnGuideDots3D");
    t.Handler<&SettingsUI::OnShowCameraLookHelp>("OnShowCameraLookHelp");
    t.Handler<&SettingsUI::OnFocusOnSelected>("OnFocusOnSelected");
    t.Handler<&SettingsUI::OnGraphicsLow>("OnGraphicsLow");
    t.Handler<&SettingsUI::OnGraphicsMedium>("OnGraphicsMedium");
    t.Handler<&SettingsUI::OnGraphicsHigh>("OnGraphicsHigh");
    t.Handler<&SettingsUI::OnGraphicsUltra>("OnGraphicsUltra");
}

// Rounds to the nearest whole percent instead of cutting off: 0.256 gives "26 %", not "25 %".
std::string SettingsUI::SlowMotionLabel(float scale) {
    return std::to_string(static_cast<int>(std::lround(scale * 100))) + " %";
}

// The position in the array is the number passed to SetViewingMode3D, so reordering the entries
// would change the meaning of saved settings. Entries are null where the reference is not set.
std::array<Toggle*, 5> SettingsUI::ModeToggles() const {
    return {wiggleToggle.Get(), crossEyeToggle.Get(), parallelEyeToggle.Get(), sbsToggle.Get(),
            vrToggle.Get()};
}

std::array<Text*, 5> SettingsUI::ModeTexts() const {
    return {wiggleText.Get(), crossEyeText.Get(), parallelEyeText.Get(), sbsText.Get(),
            vrText.Get()};
}

// Ordered by saved quality value, 0 for low to 3 for ultra; entries may be null here too.
std::array<Toggle*, 4> SettingsUI::GraphicsToggles() const {
    return {graphicsLowToggle.Get(), graphicsMediumToggle.Get(), graphicsHighToggle.Get(),
            graphicsUltraToggle.Get()};
}

void SettingsUI::Start() {
    GameManager& gm = GameManager::GetInstance();
    SetToggle(soundOnOffToggle.Get(), gm.GetSoundOn());
    SetToggle(guideDotsToggle.Get(), gm.GetGuideDots3D());
    SetToggle(showControlsHelpToggle.Get(), gm.GetShowCameraLookHelp());
    SetToggle(focusOnSelectedToggle.Get(), gm.GetFocusOnSelected());
    const float slow = gm.GetSlowMotion();
    if (Text* text = slowMotionText.Get()) text->text = SlowMotionLabel(slow);
    if (Slider* bar = slowMotionBar.Get()) bar->SetValueWithoutNotify(slow);
    const int mode = gm.GetViewingMode3D();
    const auto modes = ModeToggles();
    const auto texts = ModeTexts();
    // At most one toggle and its text match the saved mode. A mode outside 0 to 4 matches none,
    // which leaves all five off and their texts hidden.
    for (int i = 0; i < 5; ++i) {
        SetToggle(modes[i], i == mode);
        Show(texts[i], i == mode);
    }
    // The counterpart of the loop above: this text shows just when no listed mode is active, for
    // example at -1.
    Show(guideDotsText.Get(), mode < 0 || mode > 4);
    // Remembered as the point of comparison for the restart note. GraphicsChosen leaves it alone,
    // so it still holds the value from the opening after a new choice is saved.
    currentIndex = gm.GetGraphicsQuality();
    const auto graphics = GraphicsToggles();
    for (int i = 0; i < 4; ++i)
        SetToggle(graphics[i], i == currentIndex);
    Show(graphicsRestartText.Get(), false);
    // Built once when the screen starts. The line break goes in front of each name but the first,
    // so the list has no empty line at its end.
    if (Text* list = achievementsText.Get()) {
        std::string lines;
        for (const std::string& name : AchievementManager::Unlocked())
            lines += (lines.empty() ? "" : "\n") + name;
        list->text = lines.empty() ? "None yet" : lines;
    }
}

void SettingsUI::Update() {
    if (BackKeyReleased()) PopGUI();
}

void SettingsUI::OnSoundOnOff(bool on) {
    // Stored before the player is told, because RefreshState reads the setting back. Without a
    // player object the setting is still kept and only a warning is logged.
    GameManager::GetInstance().SetSoundOn(on);
    SceneObject* object = GetScene().Find("/MusicPlayer");
    if (MusicPlayer* player = object ? object->GetBehaviour<MusicPlayer>() : nullptr) {
        player->RefreshState();
    } else {
        Log::Trace("Warning: MusicPlayer not found");
    }
}

void SettingsUI::OnSlowMotion(float scale) {
    if (Text* text = slowMotionText.Get()) text->text = SlowMotionLabel(scale);
    // The bar is moved as well, so the handler also works when the value did not come from the
    // bar; not notifying keeps it from calling itself again.
    if (Slider* bar = slowMotionBar.Get()) bar->SetValueWithoutNotify(scale);
    GameManager::GetInstance().SetSlowMotion(scale);
}

// Saves the mode whose toggle is on, then shows the text of the toggle whose handler ran, given by
// own. Choosing cross-eye, with toggle 1 on and own 1, logs "gm set cross", saves 1 and shows
// crossEyeText. If no toggle is on, nothing is saved; if several are, each is stored in turn and
// the highest index remains.
void SettingsUI::ViewingModeChosen(int own) {
    const auto modes = ModeToggles();
    for (int i = 0; i < 5; ++i) {
        if (modes[i] && modes[i]->isOn) {
            Log::Trace(kModeLines[i]);
            GameManager::GetInstance().SetViewingMode3D(i);
        }
    }
    // These follow own and not isOn, so when several handlers run for one change, the last of them
    // decides which text is visible.
    const auto texts = ModeTexts();
    for (int i = 0; i < 5; ++i)
        Show(texts[i], i == own);
    Show(guideDotsText.Get(), false);
}

// The argument is ignored in all five mode handlers, since ViewingModeChosen looks at every toggle
// itself; each passes just its own index in ModeToggles.
void SettingsUI::OnWiggleToggle(bool) {
    ViewingModeChosen(0);
}
void SettingsUI::OnCrossEyeToggle(bool) {
    ViewingModeChosen(1);
}
void SettingsUI::OnParallelEyeToggle(bool) {
    ViewingModeChosen(2);
}
void SettingsUI::OnSBSToggle(bool) {
    ViewingModeChosen(3);
}
void SettingsUI::OnVRToggle(bool) {
    ViewingModeChosen(4);
}

// This and the next two handlers just store the flag: no other widget on the screen depends on it.
void SettingsUI::OnGuideDots3D(bool on) {
    GameManager::GetInstance().SetGuideDots3D(on);
}
void SettingsUI::OnShowCameraLookHelp(bool on) {
    GameManager::GetInstance().SetShowCameraLookHelp(on);
}
void SettingsUI::OnFocusOnSelected(bool on) {
    GameManager::GetInstance().SetFocusOnSelected(on);
}

// The quality levels are "Simple", "Good", "Beautiful" and "Fantastic" in that order, so
// a toggle's position is its saved value. The choice is saved whenever it differs from what
// is saved, also when the player comes back to the level the game started with (which
// then needs no restart).
void SettingsUI::GraphicsChosen() {
    const auto graphics = GraphicsToggles();
    GameManager& gm = GameManager::GetInstance();
    for (int i = 0; i < 4; ++i) {
        // Toggles that are off or missing change nothing, so a handler run for a toggle going off
        // is harmless. With currentIndex 1, choosing 3 saves 3 and shows the restart note; going
        // back to 1 saves 1 and hides it.
        if (!graphics[i] || !graphics[i]->isOn) continue;
        if (i != gm.GetGraphicsQuality()) gm.SetGraphicsQuality(i);
        Show(graphicsRestartText.Get(), i != currentIndex);
    }
}

void SettingsUI::OnGraphicsLow(bool) {
    GraphicsChosen();
}
void SettingsUI::OnGraphicsMedium(bool) {
    GraphicsChosen();
}
void SettingsUI::OnGraphicsHigh(bool) {
    GraphicsChosen();
}
void SettingsUI::OnGraphicsUltra(bool) {
    GraphicsChosen();
}

// ---- AboutUI --------------------------------------------------------------------------

void AboutUI::Reflect(TypeBuilder& t) {
    BaseUI::Reflect(t);
    t.Field<&AboutUI::FBPROFILEURL>("FBPROFILEURL");
    t.Field<&AboutUI::FBPAGEURL>("FBPAGEURL");
    t.Field<&AboutUI::YOUTUBEPAGEURL>("YOUTUBEPAGEURL");
    t.Field<&AboutUI::WEBSITEURL>("WEBSITEURL");
    t.Field<&AboutUI::VRURL>("VRURL");
    t.Field<&AboutUI::storeURL>("storeURL");
    t.Field<&AboutUI::siblingGameURL>("siblingGameURL");
    t.Handler<&AboutUI::OnWebsiteButton>("OnWebsiteButton");
    t.Handler<&AboutUI::OnVRButton>("OnVRButton");
    t.Handler<&AboutUI::OnFacebookButton>("OnFacebookButton");
    t.Handler<&AboutUI::OnYoutubeButton>("OnYoutubeButton");
    t.Handler<&AboutUI::OnRateUsButton>("OnRateUsButton");
    t.Handler<&AboutUI::OnTinkerfall3dButton>("OnTinkerfall3dButton");
    t.Handler<&AboutUI::OnSiblingGameButton>("OnSiblingGameButton");
}

void AboutUI::Update() {
    if (BackKeyReleased()) PopGUI();
}

// The button handlers pass their link field at the moment of the click, so a link changed while
// the screen is open takes effect.
void AboutUI::Open(const std::string& url) {
    GetScene().Service<DesktopLinks>().OpenURL(url);
}

void AboutUI::OnWebsiteButton() {
    Open(WEBSITEURL);
}
void AboutUI::OnVRButton() {
    Open(VRURL);
}
// The desktop has no social-network app: its page opens in the browser.
void AboutUI::OnFacebookButton() {
    Open(FBPAGEURL);
}
void AboutUI::OnYoutubeButton() {
    Open(YOUTUBEPAGEURL);
}
void AboutUI::OnRateUsButton() {
    Open(siblingGameURL);
}
void AboutUI::OnTinkerfall3dButton() {
    Open(storeURL);
}
void AboutUI::OnSiblingGameButton() {
    Open(siblingGameURL);
}

}  // namespace tf

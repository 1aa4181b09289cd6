// The root behaviour of every interface screen: navigation between screens (push, pop,
// switch), level loading by scene name, panels switched one frame later and the
// background music.
//
// A template screen is kept as a template object: pushing it clones the template, popping
// it destroys the clone. A resident screen lives in the scene (the title screen, the main
// menu): pushing it only activates it, popping only deactivates it. Each screen keeps one
// back-link, `previousGui`, to the screen it covers; the chain of back-links is the screen
// stack. A pop follows the link once and clears it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/scene/scene.h"
#include "screens/scene_loads.h"

namespace tf {

class BaseUI : public Behaviour {
public:
    float scale = 0;  // canvas scale the level HUD computes for itself; unused here

    // Screens this screen can navigate to. titleScreen and mainMenu are resident screens;
    // itemPreview and loadingScreen are templates.
    Ref<SceneObject> titleScreen;
    Ref<SceneObject> settingsScreen;
    Ref<SceneObject> helpScreen;
    Ref<SceneObject> aboutScreen;
    Ref<SceneObject> mainMenu;
    Ref<SceneObject> itemPreview;
    Ref<SceneObject> loadingScreen;

    Ref<SceneObject> previousGui;  // the back-link: the screen this one covers
    std::string loadingLevel;      // scene name that LoadLevel loads
    // Set once the load has begun (at the end of the frame LoadLevel was called in);
    // empty before that.
    std::shared_ptr<const SceneLoad> loadProgress;

    // Template push: clones newGui (a template or a live object) at the origin, sends it
    // "InitGUI", gives the clone oldGui as its back-link and activates it. A live oldGui
    // is deactivated, and becomes this screen's back-link unless it is this screen's own
    // object (a screen that pushes over itself keeps its own earlier back-link). Returns
    // the clone, or null when newGui is none.
    SceneObject* PushGUI(SceneObject* oldGui, SceneObject* newGui);
    SceneObject* PushGUI(SceneObject* newGui);  // oldGui = own object
    // Resident push: as above, but newActiveGui itself is activated instead of a clone.
    void PushActiveGUI(SceneObject* oldGui, SceneObject* newActiveGui);
    void PushActiveGUI(SceneObject* newActiveGui);  // oldGui = own object
    // With a back-link: destroys (PopGUI) or deactivates (PopActiveGUI) this screen's
    // object, activates the back-link and clears it. Without one: nothing.
    void PopGUI();
    void PopActiveGUI();
    // Replaces this screen by a clone of newGui that has no back-link; returns the clone.
    SceneObject* SwitchGUI(SceneObject* newGui);
    // Loads the scene named loadingLevel in place of the current one, at the end of this
    // frame (only objects kept across loads survive). Nothing when loadingLevel is empty.
    void LoadLevel();
    // Pause or resume the music of the root object "/MusicPlayer", looked up each time.
    void PauseMusic();
    void ResumeMusic();
    // Activate or deactivate the objects that still exist, in order, one frame later.
    void SetActiveNextFrame(std::vector<Ref<SceneObject>> objects);
    void SetInactiveNextFrame(std::vector<Ref<SceneObject>> objects);

    // Button-bound forms (buttons send messages without a value): push the editor-set
    // screens over this one.
    void OnMainMenuButton();  // resident push of mainMenu
    void OnSettingsButton();  // template push of settingsScreen
    void OnHelpButton();      // template push of helpScreen
    void OnAboutButton();     // template push of aboutScreen

    void Created() override;  // makes sure the scene has an interface event system
    static void Reflect(TypeBuilder& t);

protected:
    // True on the frame the back key (Escape) is released, for the first screen that asks
    // in that frame: one release goes back one screen.
    bool BackKeyReleased() const;
    // Keeps this screen's root object across scene loads, with every template that a
    // screen behaviour in its hierarchy navigates to (templates go with a load otherwise).
    void KeepAcrossLoadsWithTemplates();

private:
    void CoverWith(SceneObject* oldGui);
    // Message forms of the pushes and the switch, for objects sent as the value.
    void OnPushGUI(SceneObject* newGui);
    void OnPushActiveGUI(SceneObject* newActiveGui);
    void OnSwitchGUI(SceneObject* newGui);
};

}  // namespace tf

// The screen shown while a level is played. Each level scene holds one, with the level's
// number and name. It starts the level in the game state, shows score, time and parts left
// every frame, shows the completion panel with the results, tears the level down when the
// player leaves or restarts, runs the bomb phase (detonating the placed bombs, slow motion
// with a time slider) and takes, shows and saves screenshots. Every frame it also hands the
// orbit camera the movement pad and the time slider in top-left screen pixels, so that
// touches on them do not turn the camera.
//
// A level that names none of the widget fields gets the standard layout, built in code
// under the HUD's own object; a level that lays out its own widgets names them instead.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/mouse_orbit.h"
#include "platform/audio/audio_clip.h"
#include "platform/render/screen_capture.h"
#include "platform/scene/scene.h"
#include "platform/storage/storage.h"
#include "screens/base_ui.h"

namespace tf {

class Canvas;
class UiRect;

class HorizontalLayoutGroup;
class ImmediateGui;
class RawImage;
class Scrollbar;
class Text;
struct Texture;

// The folders of this run: the command line may move them (--data-dir). The HUD keeps its
// screenshot in `cache` and saves photos into `data`. Made with scene.Service<GameFolders>()
// on the user's folders; whoever knows better sets `folders` before the level starts.
class GameFolders : public SceneService {
public:
    explicit GameFolders(Scene&);
    StorageFolders folders;
};

// How saving a photo to the album went, for the HUD to show.
struct PhotoSaveStatus {
    bool ok = false;
    std::filesystem::path file;  // where the photo went
    std::string error;           // why it did not
};

// Where the HUD hands its photos to the desktop: the photo album fills in the two calls.
// Without them a photo cannot be saved (the HUD says so) and sharing is not offered.
class PhotoSharingHook : public SceneService {
public:
    explicit PhotoSharingHook(Scene&) {}
    // Moves the screenshot file into the album.
    std::function<PhotoSaveStatus(const std::filesystem::path& screenshot)> saveToAlbum;
    // Hands the caption and the photo to the desktop; false when it refused.
    std::function<bool(const std::string& caption, const std::filesystem::path& photo)> share;
};

// What the head-mounted controller did this frame (the head-mounted input fills it in).
struct ControllerButtons {
    bool triggerDown = false, triggerUp = false;  // the top trigger went down / up
    bool leftDown = false, leftUp = false;        // weapon-left button
    bool rightDown = false, rightUp = false;      // weapon-right button
};

class LevelUI : public BaseUI {
public:
    // ---- settings (level data)
    int level = 0;          // index of the level (0 to 35) in the per-level results
    std::string levelName;  // the level's display name
    // The level's scene (its folder name under the levels folder), loaded again on a
    // restart; a level without it cannot be restarted.
    std::string sceneName;
    Ref<MouseOrbit> mouseOrbit;         // the camera this HUD drives; none: the scene's first one
    float bombDuration = 5;             // game seconds from detonation to the end of the bomb phase
    AssetRef<AudioClip> cameraSound;    // shutter sound of the screenshot
    AssetRef<AudioClip> completeSound;  // played when the completion panel shows
    Ref<Text> scoreText, timeText, partsText;
    Ref<Text> recordsText;  // the stored hi-score and best time, while the level is played
    Ref<Text> completeScoreText, completeHighScoreText, completeTimeText, completeBestTimeText;
    Ref<SceneObject> exitPanel, screenShotPanel, completePanel;
    Ref<RawImage> screenShot;  // the preview picture
    // Hidden while a screenshot is taken.
    Ref<SceneObject> scorePanel, partsPanel, expanderButton, bottomPanel;
    Ref<HorizontalLayoutGroup> bottomBar;  // its right padding follows the orientation
    // Shown while nothing can be detonated / the detonate button / always hidden.
    Ref<SceneObject> bombLockButton, bombExplodeButton, bombUnlockButton;
    Ref<SceneObject> screenshotButton;
    // The movement pad's three looks: normal, fly mode, fly mode with its dead centre held.
    Ref<SceneObject> cameraLook, cameraLookFlyMode, cameraLookFly;
    Ref<Scrollbar> timeSlider;  // the time scale of the bomb phase, 0 to 1

    // ---- hooks for later subsystems (run-time; clones start without them)
    // The head-mounted controller's buttons this frame; empty: not in head-mounted mode,
    // and the head-mounted time controls stay off.
    std::function<ControllerButtons()> controllerButtons;
    // Starts the capture of the screen into `file`; false when it cannot start. Empty: the
    // scene's renderer, written atomically off the frame.
    std::function<bool(const std::filesystem::path& file)> captureScreen;

    // Real seconds the screenshot waits for its file before it gives up.
    static constexpr float kScreenshotTimeout = 3;

    // ---- buttons (bound by name)
    void OnExit();      // shows the leave question
    void OnPlay();      // hides it (next frame)
    void OnMainMenu();  // leaves the level for the main menu
    void OnReload();    // restarts the level
    void OnScreenshot();
    void OnScreenshotSave();
    void OnScreenshotShare();
    void OnScreenshotExit();
    void On3D();          // toggles the stereo viewing mode
    void OnBomb();        // detonates the placed bombs
    void OnTimeSlider();  // the slider's value changed

    // ---- named messages
    void OnBombPlaced(SceneObject* bomb);
    void OnBombRemoved();
    void OnBombDone();

    // Destroys every root object of the scene except the main camera (its sound stopped),
    // the HUD and the objects kept across scene loads; parts falling apart no longer score.
    void DestroyLevel();

    // ---- state, for tests and the inspector
    bool IsComplete() const { return isComplete; }
    bool CompletePanelShown() const { return completeShown_; }
    double CompletionTime() const { return completionTime; }
    float CompletionDelay() const { return completionDelay; }
    const std::vector<Ref<SceneObject>>& ActiveBombs() const { return activeBombs; }
    const ScreenRect& PadZone() const { return debugCameraLook; }
    const ScreenRect& SliderZone() const { return debugTimeSlider; }
    const std::shared_ptr<const Texture>& ScreenshotTexture() const { return screenshotTexture; }
    const std::string& Caption() const { return caption; }
    // The last photo saved (or not) with OnScreenshotSave.
    const PhotoSaveStatus& LastPhotoSave() const { return lastPhotoSave_; }
    bool TakingScreenshot() const { return takingScreenshot_; }
    bool StereoOn() const;

    void Start() override;
    void Update() override;
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

private:
    void BuildStandardLayout();
    bool NamesAnyWidget() const;
    MouseOrbit* Orbit() const { return mouseOrbit.Get(); }
    bool SliderShown() const;
    void ShowCompletion();
    void UpdatePad();
    void UpdateKnob();
    void UpdateHeld();
    void FitCanvas();
    void UpdateZones();
    void BackKey();
    void HeadMountedInput();
    void SetStereo(bool on);
    void ShowControls(bool show);  // the on-screen controls and the weapon bar
    void ShowHudPanels(bool show);
    void SetSliderValue(float value);
    void PruneBombs();
    Sequence TakeScreenshot();
    void EndScreenshot();
    SceneObject* FindMainMenu() const;
    const std::filesystem::path CacheFolder() const;

    bool isComplete = false;
    float completionDelay = 3;  // game seconds from completion to the panel
    double completionTime = 0;  // game time after which the panel may show
    std::shared_ptr<const Texture> screenshotTexture;
    std::string caption;
    std::vector<Ref<SceneObject>> activeBombs;  // placed, not yet detonated, in order
    Ref<SceneObject> controlUi, weaponUi;
    float screenShotScale = 1;  // the capture is taken at the screen's own size
    ScreenRect debugCameraLook, debugTimeSlider;
    bool vrTriggerDown = false, vrTimeLeftDown = false, vrTimeRightDown = false;
    float vrTimescale = 1;
    bool vrIgnoreTimeslider = false;

    bool completeShown_ = false;  // once per level
    bool spare_ = false;          // another HUD of the scene runs; this one stays switched off
    bool takingScreenshot_ = false;
    std::unique_ptr<ScreenCapture> capture_;
    Ref<SceneObject> cameraSoundObject_;
    // Pieces of the standard layout beyond the named ones: its canvas, the records strip,
    // the pad, its knob, what holds the selected part, the sign that a photo was saved.
    Ref<Canvas> canvas_;
    Ref<SceneObject> recordsPanel_, pad_, heldPanel_, savedSign_;
    Ref<Text> savedText_;
    PhotoSaveStatus lastPhotoSave_;
    Ref<UiRect> knob_;
    Ref<Text> heldText_;
    double savedUntil_ = 0;  // real time the "Saved" sign goes
};

}  // namespace tf

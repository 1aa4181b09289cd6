/*
 * Runs a level's HUD: it shows score, time and parts left, turns button messages into actions, and
 * carries the bomb, photo, results and leave steps. Start claims the scene for one HUD, builds a
 * layout in code when the scene names no widget, and lays it out before hiding the panels. Update
 * then copies GameManager's numbers into the texts and hands the pad and slider rectangles to the
 * orbit camera as touch zones. Buttons find their handlers through the names registered in
 * Reflect, so both spellings have to agree. Leaving and restarting both clear the scene through
 * DestroyLevel first.
 */
#include "screens/level_ui.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <span>
#include <system_error>
#include <utility>

#include "camera/touch_anim.h"
#include "camera/touch_tracker.h"
#include "core/game_manager.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/render/image_io.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"
#include "platform/ui/ui_immediate.h"
#include "platform/ui/ui_layout.h"
#include "screens/main_menu_ui.h"
#include "screens/scene_loads.h"

namespace tf {

TF_BEHAVIOUR(LevelUI);

namespace fs = std::filesystem;

GameFolders::GameFolders(Scene&) : folders(ResolveStorageFolders(std::nullopt)) {}

namespace {

// One fixed name, so a new photo replaces the last one. Taking, saving and previewing all build
// the path from it and the cache folder.
constexpr std::string_view kScreenshotFile = "Screenshot.png";
// The start-up scene, where a level started on its own goes back to.
constexpr std::string_view kStartupScene = "startup";

// Looks at the whole chain of parents: an object that is itself switched on under a hidden panel
// does not count as showing, and neither does an empty Ref.
bool Showing(const Ref<SceneObject>& object) {
    return object && object->ActiveInHierarchy();
}

// Skips an empty Ref, which lets callers pass widgets that a scene does not have without testing
// each one.
void SetShown(const Ref<SceneObject>& object, bool shown) {
    if (SceneObject* o = object.Get()) o->SetActive(shown);
}

// The camera's stereo switch, reached by name: the stereo viewing modes bring the field
// `turnOn3D` and the operation `TurnOn3D`; without them the mode is simply never on.
bool* StereoFlag(MouseOrbit* orbit) {
    if (!orbit) return nullptr;
    // Looked up by name on each call. The result points at the orbit's own field, so callers read
    // it at once and do not keep it.
    const FieldInfo* field = orbit->Type().FindField("turnOn3D");
    return field ? FieldAddress<bool>(*field, static_cast<Behaviour*>(orbit)) : nullptr;
}

// ---- the standard layout ---------------------------------------------------------------
// Laid out in units of which the shorter side of the screen holds 720 (1280 x 720 in
// landscape, 720 x 1280 in portrait), so that the pad is 180 pixels on a side at 720
// pixels and everything fits either way up.

const Color kPanel{0.05f, 0.06f, 0.08f, 0.55f};
const Color kBox{0.09f, 0.1f, 0.13f, 0.94f};
const Color kButton{0.22f, 0.25f, 0.31f, 1};
// The rim of every button, so that it shows over light and dark scenes alike.
const Color kOutline{0.02f, 0.02f, 0.03f, 1};
// Taken off on each side of the face: a 116 by 50 button gets a face of 112 by 46.
constexpr float kOutlineWidth = 2;
const Color kDim{0.8f, 0.84f, 0.9f, 1};

// The anchor serves as the pivot too, so the position is the distance from a corner of the parent
// to the same corner of the new element, with y running downwards. Anchor (1, 0) with position
// (-12, 46) puts the right edge 12 units inside the parent's right edge and the top 46 units below
// its top.
UiRect& Element(SceneObject& parent, const std::string& name, Vec2 anchor, Vec2 position,
                Vec2 size) {
    SceneObject& o = parent.GetScene().CreateObject(name, &parent);
    UiRect& r = o.AddBehaviour<UiRect>();
    r.anchorMin = r.anchorMax = r.pivot = anchor;
    r.anchoredPosition = position;
    r.sizeDelta = size;
    return r;
}

// "Best 1319   00:11.10", or that no record is kept yet.
std::string RecordsLine(GameManager& game) {
    // Both records have to be missing for the sentence; a score of 1319 without a finite time
    // still gives the "Best" line.
    if (game.GetHiScore() <= 0 && !std::isfinite(game.GetBestTime())) return "No record yet";
    return "Best " + std::to_string(game.GetHiScore()) + "   " + game.GetBestTimeString();
}

// The zero size is only a start. Once stretched, sizeDelta is a difference from the parent's size,
// which is how MakeButton shrinks the face to leave a rim.
UiRect& Stretched(SceneObject& parent, const std::string& name) {
    UiRect& r = Element(parent, name, Vec2(0), Vec2(0), Vec2(0));
    r.StretchToParent();
    return r;
}

// Lets taps through unless told otherwise, because a plain background that took them would keep
// the finger from the scene behind it.
Image& Fill(UiRect& r, Color color, bool blocksTaps = false) {
    Image& image = r.Owner().AddBehaviour<Image>();
    image.color = color;
    image.raycastTarget = blocksTaps;
    return image;
}

// Position and size count from the parent's top left corner. The text takes no taps, so a caption
// lying over a button does not swallow the press.
Text& Label(SceneObject& parent, const std::string& name, const std::string& text, Vec2 position,
            Vec2 size, float fontSize = 20, Color color = {1, 1, 1, 1},
            TextAnchor alignment = TextAnchor::MiddleLeft) {
    UiRect& r = Element(parent, name, Vec2(0), position, size);
    Text& t = r.Owner().AddBehaviour<Text>();
    t.text = text;
    t.fontSize = fontSize;
    t.color = color;
    t.alignment = alignment;
    t.wrap = false;
    t.raycastTarget = false;
    return t;
}

// The rim is the element that takes taps and carries the Button; face and caption lie inside it
// and let taps through. The message goes to the hud object and needs a handler of that name in
// Reflect.
SceneObject& MakeButton(SceneObject& parent, const std::string& name, const std::string& text,
                        const std::string& message, SceneObject& hud, Vec2 anchor, Vec2 position,
                        Vec2 size, Color color = kButton) {
    UiRect& r = Element(parent, name, anchor, position, size);
    Fill(r, kOutline, true);
    UiRect& face = Stretched(r.Owner(), "Face");
    face.sizeDelta = Vec2(-2 * kOutlineWidth);
    Fill(face, color);
    Button& button = r.Owner().AddBehaviour<Button>();
    button.listeners = {Ref<SceneObject>(&hud)};
    button.message = message;
    Text& t =
        Label(r.Owner(), "Label", text, Vec2(0), size, 20, {1, 1, 1, 1}, TextAnchor::MiddleCenter);
    t.Owner().GetBehaviour<UiRect>()->StretchToParent();
    return r.Owner();
}

// A full-screen panel that keeps taps off the scene, with a centred box; returns the box.
SceneObject& ModalPanel(SceneObject& canvas, const std::string& name, Vec2 boxSize,
                        Ref<SceneObject>& panel) {
    UiRect& back = Stretched(canvas, name);
    Fill(back, {0, 0, 0, 0.45f}, true);
    // The field gets the full-screen back rather than the box, so hiding the panel also removes
    // the sheet that blocks taps.
    panel = &back.Owner();
    UiRect& box = Element(back.Owner(), "Box", Vec2(0.5f), Vec2(0), boxSize);
    Fill(box, kBox);
    back.Owner().SetActive(false);
    return box.Owner();
}

// A row of buttons along the bottom of a box, left to right.
void ButtonRow(SceneObject& box, SceneObject& hud, float boxWidth,
               std::initializer_list<std::pair<const char*, const char*>> buttons) {
    // Centres the row: three buttons take 3 * 164 - 14 = 478 units, so in a box 540 wide they
    // start at x = 31, 195 and 359, and 31 units stay free on the right as well. The box has to be
    // at least as wide as the row.
    const float width = 150, gap = 14;
    const float total = static_cast<float>(buttons.size()) * (width + gap) - gap;
    float x = (boxWidth - total) / 2;
    for (const auto& [text, message] : buttons) {
        MakeButton(box, text, text, message, hud, Vec2(0, 1), Vec2(x, -20), Vec2(width, 48));
        x += width + gap;
    }
}

}  // namespace

void LevelUI::Reflect(TypeBuilder& t) {
    BaseUI::Reflect(t);
    t.Field<&LevelUI::level>("level");
    t.Field<&LevelUI::levelName>("levelName");
    t.Field<&LevelUI::sceneName>("sceneName");
    t.Field<&LevelUI::mouseOrbit>("mouseOrbit");
    t.Field<&LevelUI::bombDuration>("bombDuration");
    t.Field<&LevelUI::cameraSound>("cameraSound");
    t.Field<&LevelUI::completeSound>("completeSound");
    t.Field<&LevelUI::scoreText>("scoreText");
    t.Field<&LevelUI::timeText>("timeText");
    t.Field<&LevelUI::recordsText>("recordsText");
    t.Field<&LevelUI::partsText>("partsText");
    t.Field<&LevelUI::completeScoreText>("completeScoreText");
    t.Field<&LevelUI::completeHighScoreText>("completeHighScoreText");
    t.Field<&LevelUI::completeTimeText>("completeTimeText");
    t.Field<&LevelUI::completeBestTimeText>("completeBestTimeText");
    t.Field<&LevelUI::exitPanel>("exitPanel");
    t.Field<&LevelUI::screenShotPanel>("screenShotPanel");
    t.Field<&LevelUI::screenShot>("screenShot");
    t.Field<&LevelUI::completePanel>("completePanel");
    t.Field<&LevelUI::scorePanel>("scorePanel");
    t.Field<&LevelUI::partsPanel>("partsPanel");
    t.Field<&LevelUI::expanderButton>("expanderButton");
    t.Field<&LevelUI::bottomPanel>("bottomPanel");
    t.Field<&LevelUI::bottomBar>("bottomBar");
    t.Field<&LevelUI::bombLockButton>("bombLockButton");
    t.Field<&LevelUI::bombExplodeButton>("bombExplodeButton");
    t.Field<&LevelUI::bombUnlockButton>("bombUnlockButton");
    t.Field<&LevelUI::screenshotButton>("screenshotButton");
    t.Field<&LevelUI::cameraLook>("cameraLook");
    t.Field<&LevelUI::cameraLookFlyMode>("cameraLookFlyMode");
    t.Field<&LevelUI::cameraLookFly>("cameraLookFly");
    t.Field<&LevelUI::timeSlider>("timeSlider");
    // Buttons, the slider and Send reach these methods by name. Renaming one here means changing
    // the matching string in BuildStandardLayout as well.
    t.Handler<&LevelUI::OnExit>("OnExit");
    t.Handler<&LevelUI::OnPlay>("OnPlay");
    t.Handler<&LevelUI::OnMainMenu>("OnMainMenu");
    t.Handler<&LevelUI::OnReload>("OnReload");
    t.Handler<&LevelUI::OnScreenshot>("OnScreenshot");
    t.Handler<&LevelUI::OnScreenshotSave>("OnScreenshotSave");
    t.Handler<&LevelUI::OnScreenshotShare>("OnScreenshotShare");
    t.Handler<&LevelUI::OnScreenshotExit>("OnScreenshotExit");
    t.Handler<&LevelUI::On3D>("On3D");
    t.Handler<&LevelUI::OnBomb>(msg::OnBomb);
    t.Handler<&LevelUI::OnTimeSlider>("OnTimeSlider");
    t.Handler<&LevelUI::OnBombPlaced>(msg::OnBombPlaced);
    t.Handler<&LevelUI::OnBombRemoved>(msg::OnBombRemoved);
    t.Handler<&LevelUI::OnBombDone>(msg::OnBombDone);
}

// ---- start ------------------------------------------------------------------------------

namespace {

// The HUD that runs the scene's level. A level has one; each further HUD would count the
// parts again and lay out every canvas (a level with a thousand of them takes most of a
// minute to start), so the first to start runs and the rest are switched off.
struct RunningHud : SceneService {
    explicit RunningHud(Scene&) {}
    Ref<LevelUI> hud;
    // Set by the first spare HUD, so that a level with many of them logs the error once.
    bool reported = false;
};

}  // namespace

void LevelUI::Start() {
    Scene& scene = GetScene();
    RunningHud& running = scene.Service<RunningHud>();
    if (running.hud && running.hud.Get() != this) {
        if (!running.reported) {
            running.reported = true;
            Log::Error("The level has " + std::to_string(scene.FindAll<LevelUI>().size()) +
                       " HUDs (LevelUI); only " + running.hud->Owner().Path() +
                       " runs, the others are switched off");
        }
        // Destroyed reads this: without it, removing a spare would tell GameManager that the level
        // is over while the other HUD still runs it.
        spare_ = true;
        SetEnabled(false);
        return;
    }
    running.hud = this;
    Log::Trace("Load level " + std::to_string(level));
    // Reached only by the HUD that claimed the scene, so spares do not announce the level again.
    GameManager::GetInstance().OnLoadLevel(level, scene);
    // Replaced only when a menu exists, so a previousGui set beforehand survives.
    if (SceneObject* menu = FindMainMenu()) previousGui = menu;
    // Both may be missing from a level; the Refs then stay empty and the code that shows, hides or
    // messages them passes over them.
    controlUi = scene.Find("/ControlUI");
    weaponUi = scene.Find("/WeaponUI");
    if (!mouseOrbit) mouseOrbit = scene.FindFirst<MouseOrbit>();
    // The value is used as a delay in OnBomb, so NaN, infinity and negative numbers are replaced.
    // Zero is allowed.
    if (!std::isfinite(bombDuration) || bombDuration < 0) {
        Log::Error("LevelUI.bombDuration must be a number of seconds, not " +
                   std::to_string(bombDuration) + "; using 5");
        bombDuration = 5;
    }

    if (!NamesAnyWidget()) BuildStandardLayout();
    // Laid out before the panels go, so that the pad's and the slider's rectangles are
    // known from the first frame.
    scene.Service<UiSystem>().LayoutNow();
    // Panels placed in the scene may have been left visible there. Of those built in code, the
    // three modal panels are already hidden, while the button in this list and the slider below
    // are not.
    for (const Ref<SceneObject>* panel :
         {&exitPanel, &screenShotPanel, &completePanel, &bombUnlockButton})
        SetShown(*panel, false);
    if (timeSlider) timeSlider->Owner().SetActive(false);

    scene.Service<ImmediateGui>().Add(*this, [this](ImmediateGui& gui) {
        // A mouse click counts as a tap too.
        StylusTracker::UpdateTapCount(GetScene(), &gui.Current());
    });
}

// A single widget named by the scene is enough to suppress the whole standard layout; the fields
// left empty are then skipped wherever they are used. A new widget field has to join this list, or
// a scene naming only that one would have it replaced by the built one.
bool LevelUI::NamesAnyWidget() const {
    return scoreText || timeText || partsText || recordsText || completeScoreText ||
           completeHighScoreText || completeTimeText || completeBestTimeText || exitPanel ||
           screenShotPanel || screenShot || completePanel || scorePanel || partsPanel ||
           expanderButton || bottomPanel || bottomBar || bombLockButton || bombExplodeButton ||
           bombUnlockButton || screenshotButton || cameraLook || cameraLookFlyMode ||
           cameraLookFly || timeSlider;
}

// Fills the same fields that a scene would set, so the rest of the class does not need to know
// where a widget came from.
void LevelUI::BuildStandardLayout() {
    Scene& scene = GetScene();
    SceneObject& hud = Owner();
    // The canvas hangs under the HUD's own object, which DestroyLevel spares, so the panels and
    // buttons outlive the parts of the level.
    SceneObject& root = scene.CreateObject("HUD Canvas", &hud);
    Canvas& canvas = root.AddBehaviour<Canvas>();
    canvas.sortOrder = 10;
    canvas.scaleMode = CanvasScaleMode::ScaleWithScreenSize;
    canvas.referenceResolution = Vec2(720, 720);
    canvas_ = &canvas;
    // Needed here already, since Start lays the canvas out before the first Update gets to call
    // it. canvas_ has to be set first, or the call returns without doing anything.
    FitCanvas();

    // Score and time at the top left, parts left at the top right.
    UiRect& score = Element(root, "Score Panel", Vec2(0), Vec2(0), Vec2(400, 36));
    Fill(score, kPanel);
    scorePanel = &score.Owner();
    Label(score.Owner(), "Score Caption", "Score", Vec2(14, 0), Vec2(60, 36), 20, kDim);
    scoreText = &Label(score.Owner(), "Score", "0", Vec2(76, 0), Vec2(110, 36));
    Label(score.Owner(), "Time Caption", "Time", Vec2(200, 0), Vec2(50, 36), 20, kDim);
    timeText = &Label(score.Owner(), "Time", "00:00", Vec2(252, 0), Vec2(120, 36));
    // The level's records so far, under the score, while the level is played.
    UiRect& records = Element(root, "Records Panel", Vec2(0), Vec2(0, 36), Vec2(400, 26));
    Fill(records, kPanel);
    // Not a reflected field: a scene that brings its own widgets has no such panel, and
    // ShowHudPanels then skips the empty Ref.
    recordsPanel_ = &records.Owner();
    recordsText = &Label(records.Owner(), "Records", "", Vec2(14, 0), Vec2(380, 26), 16, kDim);

    UiRect& parts = Element(root, "Parts Panel", Vec2(1, 0), Vec2(0), Vec2(230, 36));
    Fill(parts, kPanel);
    partsPanel = &parts.Owner();
    Label(parts.Owner(), "Parts Caption", "Parts left", Vec2(14, 0), Vec2(110, 36), 20, kDim);
    partsText = &Label(parts.Owner(), "Parts", "0", Vec2(126, 0), Vec2(90, 36));

    // Its top at 46 leaves 10 units below the parts panel, which is 36 high and sits in the same
    // corner.
    expanderButton = &MakeButton(root, "Menu Button", "Menu", "OnExit", hud, Vec2(1, 0),
                                 Vec2(-12, 46), Vec2(100, 44));

    // What still holds the selected part, under the top row, while it glows red.
    UiRect& held = Element(root, "Held Panel", Vec2(0.5f, 0), Vec2(0, 100), Vec2(440, 34));
    Fill(held, {0.35f, 0.05f, 0.04f, 0.85f});
    heldPanel_ = &held.Owner();
    heldText_ = &Label(held.Owner(), "Held", "", Vec2(0), Vec2(440, 34), 18, {1, 1, 1, 1},
                       TextAnchor::MiddleCenter);
    heldText_->Owner().GetBehaviour<UiRect>()->StretchToParent();
    held.Owner().SetActive(false);

    // A short sign that a photo went to the album (or why it did not).
    UiRect& saved = Element(root, "Saved Sign", Vec2(0.5f), Vec2(0), Vec2(360, 60));
    Fill(saved, kBox);
    Text& savedText = Label(saved.Owner(), "Text", "Saved", Vec2(0), Vec2(360, 60), 26,
                            {1, 1, 1, 1}, TextAnchor::MiddleCenter);
    savedText.Owner().GetBehaviour<UiRect>()->StretchToParent();
    savedText_ = &savedText;
    savedSign_ = &saved.Owner();
    saved.Owner().SetActive(false);

    // The buttons along the bottom right.
    UiRect& bottom = Element(root, "Bottom Panel", Vec2(1), Vec2(0), Vec2(640, 72));
    bottomPanel = &bottom.Owner();
    UiRect& bar = Stretched(bottom.Owner(), "Bottom Bar");
    HorizontalLayoutGroup& row = bar.Owner().AddBehaviour<HorizontalLayoutGroup>();
    row.childAlignment = TextAnchor::MiddleRight;
    row.spacing = 12;
    // Only a starting value: UpdatePad sets it each frame, to 30 in portrait and 60 otherwise.
    row.padding.right = 60;
    row.childForceExpandWidth = row.childForceExpandHeight = false;
    bottomBar = &row;
    // The row places the buttons, so they are given no position. Update leaves one bomb button
    // visible, so the row shows three: 3 * 116 + 2 * 12 = 372 units, plus 60 of padding, within
    // the panel's 640. All five at once would need 688.
    const Vec2 size(116, 50);
    bombLockButton = &MakeButton(bar.Owner(), "Bomb Locked", "Bomb", "", hud, Vec2(0), Vec2(0),
                                 size, {0.34f, 0.34f, 0.36f, 1});
    bombLockButton->GetBehaviour<Button>()->interactable = false;
    bombExplodeButton = &MakeButton(bar.Owner(), "Detonate", "Detonate", "OnBomb", hud, Vec2(0),
                                    Vec2(0), size, {0.72f, 0.16f, 0.12f, 0.95f});
    bombExplodeButton->SetActive(false);
    bombUnlockButton =
        &MakeButton(bar.Owner(), "Bomb Unlocked", "Bomb", "", hud, Vec2(0), Vec2(0), size);
    screenshotButton =
        &MakeButton(bar.Owner(), "Photo", "Photo", "OnScreenshot", hud, Vec2(0), Vec2(0), size);
    MakeButton(bar.Owner(), "3D", "3D", "On3D", hud, Vec2(0), Vec2(0), size);

    // The movement pad in the bottom left: its three looks over one another.
    UiRect& pad = Element(root, "Movement Pad", Vec2(0, 1), Vec2(16, -16), Vec2(180, 180));
    // ShowHudPanels hides this parent while UpdatePad goes on switching the looks below it every
    // frame; because the parent is off, none of them gets into a photo.
    pad_ = &pad.Owner();
    struct Look {
        const char* name;
        Color area, centre;
        Ref<SceneObject>* field;
    };
    // Dark and half see-through, so that it shows over a light table as over a dark floor.
    for (const Look& look :
         {Look{"Pad", {0.08f, 0.1f, 0.14f, 0.4f}, {0.08f, 0.1f, 0.14f, 0.3f}, &cameraLook},
          Look{"Pad Fly Mode",
               {0.1f, 0.2f, 0.4f, 0.4f},
               {0.1f, 0.2f, 0.4f, 0.3f},
               &cameraLookFlyMode},
          Look{"Pad Fly Up Down",
               {0.1f, 0.2f, 0.4f, 0.4f},
               {0.3f, 0.5f, 0.9f, 0.6f},
               &cameraLookFly}}) {
        UiRect& area = Stretched(pad.Owner(), look.name);
        Fill(area, look.area);
        UiRect& centre = Element(area.Owner(), "Centre", Vec2(0.5f), Vec2(0), Vec2(60, 60));
        Fill(centre, look.centre);
        *look.field = &area.Owner();
        // Just the plain look starts visible. UpdatePad measures whichever look shows, and falls
        // back to this one.
        area.Owner().SetActive(look.field == &cameraLook);
    }
    // The knob under the finger; it rests in the middle.
    UiRect& knob = Element(pad.Owner(), "Knob", Vec2(0.5f), Vec2(0), Vec2(56, 56));
    Fill(knob, {1, 1, 1, 0.8f});
    knob_ = &knob;

    // The time slider of the bomb phase, above the bottom bar.
    UiRect& track = Element(root, "Time Slider", Vec2(0.5f, 1), Vec2(0, -96), Vec2(520, 40));
    Fill(track, {0.1f, 0.1f, 0.12f, 0.7f}, true);
    UiRect& handle = Element(track.Owner(), "Handle", Vec2(0), Vec2(0), Vec2(0));
    // The anchors span a tenth of the track, 52 of its 520 units, to agree with slider.size below.
    handle.anchorMax = Vec2(0.1f, 1);
    handle.pivot = Vec2(0.5f);
    Fill(handle, {1, 0.85f, 0.4f, 0.95f}, true);
    Scrollbar& slider = track.Owner().AddBehaviour<Scrollbar>();
    slider.handleRect = &handle;
    slider.size = 0.1f;
    // The value is used directly as the scene's time scale: 1 is normal speed and 0 stands still.
    slider.value = 1;
    slider.listeners = {Ref<SceneObject>(&hud)};
    slider.message = "OnTimeSlider";
    timeSlider = &slider;
    Label(track.Owner(), "Caption", "Slow motion", Vec2(0, -30), Vec2(520, 26), 18, kDim,
          TextAnchor::MiddleCenter);

    // The leave question.
    SceneObject& exitBox = ModalPanel(root, "Exit Panel", Vec2(540, 200), exitPanel);
    Label(exitBox, "Question", "Leave the level?", Vec2(0, 30), Vec2(540, 50), 28, {1, 1, 1, 1},
          TextAnchor::MiddleCenter);
    ButtonRow(exitBox, hud, 540,
              {{"Play on", "OnPlay"}, {"Restart", "OnReload"}, {"Main menu", "OnMainMenu"}});

    // The results.
    SceneObject& doneBox = ModalPanel(root, "Complete Panel", Vec2(520, 360), completePanel);
    // The title is put together once, here, so a levelName set after Start does not show.
    Label(doneBox, "Title", (levelName.empty() ? std::string("Level") : levelName) + " complete!",
          Vec2(0, 20), Vec2(520, 50), 28, {1, 1, 1, 1}, TextAnchor::MiddleCenter);
    struct Row {
        const char* caption;
        Ref<Text>* field;
    };
    // The rows start at 86, 130, 174 and 218, the last ending at 254. The buttons reach up to 292
    // in this box of 360 units, which leaves room for no further row of 44.
    float y = 86;
    for (const Row& row :
         {Row{"Score", &completeScoreText}, Row{"Hi-score", &completeHighScoreText},
          Row{"Time", &completeTimeText}, Row{"Best time", &completeBestTimeText}}) {
        Label(doneBox, std::string(row.caption) + " Caption", row.caption, Vec2(70, y),
              Vec2(160, 36), 22, kDim);
        *row.field = &Label(doneBox, row.caption, "", Vec2(240, y), Vec2(240, 36), 22);
        y += 44;
    }
    ButtonRow(doneBox, hud, 520, {{"Play again", "OnReload"}, {"Main menu", "OnMainMenu"}});

    // The screenshot preview.
    SceneObject& shotBox = ModalPanel(root, "Screenshot Panel", Vec2(680, 480), screenShotPanel);
    UiRect& frame = Element(shotBox, "Frame", Vec2(0.5f, 0), Vec2(0, 20), Vec2(640, 360));
    UiRect& picture = Stretched(frame.Owner(), "Screenshot");
    RawImage& raw = picture.Owner().AddBehaviour<RawImage>();
    raw.raycastTarget = false;
    AspectRatioFitter& fit = picture.Owner().AddBehaviour<AspectRatioFitter>();
    fit.aspectMode = AspectMode::FitInParent;
    // Holds until the first photo; TakeScreenshot then sets the picture's own proportions. It
    // matches the frame of 640 by 360.
    fit.aspectRatio = 16.0f / 9.0f;
    screenShot = &raw;
    ButtonRow(shotBox, hud, 680,
              {{"Save", "OnScreenshotSave"},
               {"Share", "OnScreenshotShare"},
               {"Close", "OnScreenshotExit"}});
}

// ---- every frame -----------------------------------------------------------------------

void LevelUI::Update() {
    Scene& scene = GetScene();
    GameManager& game = GameManager::GetInstance();
    // scale is what UpdatePad measured in an earlier frame; 1 stands in while it is not yet above
    // zero.
    TouchTracker::UpdateTapCount(scene, scale > 0 ? scale : 1);

    if (Text* t = scoreText.Get()) t->text = std::to_string(game.GetScore());
    if (Text* t = timeText.Get()) t->text = game.GetTimeString();
    if (Text* t = recordsText.Get()) t->text = RecordsLine(game);
    if (Text* t = partsText.Get()) t->text = std::to_string(game.GetParts());

    const double now = scene.GetTime().time;
    // isComplete latches, so the end time is fixed once, in the frame where the count is first
    // seen at 0. OnBomb lengthens completionDelay to outlast the blast: with bombDuration 5 the
    // results wait 5.1 seconds of scene time.
    if (game.GetParts() == 0 && !isComplete) {
        isComplete = true;
        completionTime = now + completionDelay;
    }
    // completeShown_ keeps the results from opening a second time after the panel has been hidden;
    // OnReload clears it.
    if (isComplete && !completeShown_ && !Showing(completePanel) && now > completionTime)
        ShowCompletion();

    // Bombs can be destroyed elsewhere, so dead entries go before the list decides which button
    // shows. Detonate needs a live bomb and no slow motion under way, and the locked button shows
    // in the opposite case.
    PruneBombs();
    const bool canDetonate = !activeBombs.empty() && !SliderShown();
    SetShown(bombExplodeButton, canDetonate);
    SetShown(bombLockButton, !canDetonate);
    SetShown(bombUnlockButton, false);

    FitCanvas();
    UpdatePad();
    UpdateKnob();
    UpdateHeld();
    // Measured in real time, so slow motion does not keep the sign up longer.
    if (savedSign_ && Showing(savedSign_) && scene.GetTime().realTime > savedUntil_)
        SetShown(savedSign_, false);
    BackKey();
    HeadMountedInput();
}

void LevelUI::FitCanvas() {
    // The shorter side of the screen holds 720 units, also after the window is turned or
    // resized.
    Canvas* canvas = canvas_.Get();
    if (!canvas) return;
    const Display& display = GetScene().Service<Display>();
    // 0 fits the width and 1 the height, so the shorter side is always the one matched: both 1080
    // x 1920 and 1920 x 1080 give 1080 / 720 = 1.5 pixels per unit.
    canvas->matchWidthOrHeight = display.height > display.width ? 0.0f : 1.0f;
}

void LevelUI::UpdateKnob() {
    UiRect* knob = knob_.Get();
    const MouseOrbit* orbit = Orbit();
    UiRect* pad = pad_ ? pad_->GetBehaviour<UiRect>() : nullptr;
    // A pad without width has not been laid out, and the division for the unit below would fail,
    // so the knob stays where it is.
    if (!knob || !orbit || !pad || pad->Rect().width <= 0) return;
    Vec2 offset{0};
    const Input& in = GetScene().Service<Input>();
    if (orbit->hitCameraLook >= 1) {
        // The finger on the pad, or the mouse held on it, in the pad's units from its middle.
        const Vec2 p = in.TouchCount() >= 1 ? orbit->strafeTouch.position : in.MousePosition();
        const auto c = pad->WorldCorners();
        const float unit = (c[1].x - c[0].x) / pad->Rect().width;
        const Display& display = GetScene().Service<Display>();
        const Vec2 middle = (c[0] + c[2]) * 0.5f;
        // Touches count y from the bottom of the screen and canvas corners from the top, hence the
        // flip. At 1280 x 720 the pad's middle is (106, 614); a finger at (136, 100) becomes (136,
        // 620), an offset of (30, 6).
        const Vec2 d = Vec2(p.x, static_cast<float>(display.height) - p.y) - Vec2(middle);
        if (unit > 0 && std::isfinite(unit)) {
            // Keeps the knob inside the pad: (180 - 56) / 2 = 62 units each way. The axes are
            // clamped apart, so the knob can reach the corners.
            const float reach = (pad->Rect().width - knob->sizeDelta.x) * 0.5f;
            offset = Vec2(Clamp(d.x / unit, -reach, reach), Clamp(d.y / unit, -reach, reach));
        }
    }
    // With nothing held the offset is still zero, which brings the knob back to the middle.
    knob->anchoredPosition = offset;
}

void LevelUI::UpdateHeld() {
    if (!heldPanel_) return;
    const MouseOrbit* orbit = Orbit();
    const SceneObject* target = orbit ? orbit->target.Get() : nullptr;
    const Disassemble* part = target ? target->GetBehaviour<Disassemble>() : nullptr;
    const TouchAnim* anim = target ? target->GetBehaviour<TouchAnim>() : nullptr;
    std::string why;
    // The sign is for a selected, highlighted part that cannot be dragged. The photo test is
    // needed because this runs every frame and would bring the panel back after ShowHudPanels had
    // hidden it.
    if (part && anim && anim->GetSelected() && anim->highlightOnSelect && !part->CanDrag() &&
        !takingScreenshot_) {
        // From the most final reason to the vaguest: a part that never comes off, then the names
        // of what holds it, as in "Held by Nut, Bolt", then a general line when no holder is
        // listed.
        if (!part->canDisassemble) {
            why = "It does not come off";
        } else {
            for (const Disassemble* holder : part->HeldBy())
                why += (why.empty() ? "Held by " : ", ") + holder->Owner().Name();
            if (why.empty()) why = "It does not come off yet";
        }
    }
    SetShown(heldPanel_, !why.empty());
    if (Text* t = heldText_.Get(); t && !why.empty()) t->text = why;
}

void LevelUI::ShowCompletion() {
    GameManager& game = GameManager::GetInstance();
    // Set before anything else so that Update does not come here again next frame.
    completeShown_ = true;
    const std::string endTime = game.GetEndTimeString();
    const std::string bestTime = game.GetBestTimeString();
    if (Text* t = completeScoreText.Get()) t->text = std::to_string(game.GetScore());
    // Equal counts as new, so a score that only ties the record is marked too.
    if (Text* t = completeHighScoreText.Get())
        t->text = std::to_string(game.GetHiScore()) +
                  (game.GetHiScore() == game.GetScore() ? "  New!" : "");
    if (Text* t = completeTimeText.Get()) t->text = endTime;
    // Compares the formatted strings, so two times that print alike are treated as the same.
    if (Text* t = completeBestTimeText.Get())
        t->text = bestTime + (bestTime == endTime ? "  New!" : "");
    // The controls and a photo preview that may still be open give way, so that the results stand
    // alone.
    ShowControls(false);
    SetShown(screenShotPanel, false);
    SetShown(completePanel, true);
    if (completeSound)
        PlayClipAt(GetScene(), *completeSound.data, GetTransform().Position(), "Complete sound");
}

void LevelUI::UpdatePad() {
    // The look showing now gives the zone; the looks switch for the next frame.
    SceneObject* shown = Showing(cameraLookFlyMode) ? cameraLookFlyMode.Get()
                         : Showing(cameraLookFly)   ? cameraLookFly.Get()
                                                    : cameraLook.Get();
    if (MouseOrbit* orbit = Orbit()) {
        // Exactly one look ends up visible: the plain one when not flying, otherwise one of the
        // two fly looks. held includes fly, so a dead-zone hit outside fly mode changes nothing.
        const bool fly = orbit->GetCameraLookFly();
        const bool held = fly && orbit->GetHitCameraLookDeadZone();
        SetShown(cameraLook, !fly);
        SetShown(cameraLookFlyMode, fly && !held);
        SetShown(cameraLookFly, held);
    }

    const Display& display = GetScene().Service<Display>();
    if (HorizontalLayoutGroup* bar = bottomBar.Get())
        bar->padding.right = display.height > display.width ? 30.0f : 60.0f;

    MouseOrbit* orbit = Orbit();
    // A screen without area (a minimised window) has nothing to measure: the camera keeps
    // the last zones and scales.
    if (!orbit || display.width <= 0 || display.height <= 0) return;

    // Screen canvases lay out in top-left pixels already.
    UiRect* pad = shown ? shown->GetBehaviour<UiRect>() : nullptr;
    if (pad && pad->Rect().width > 0) {
        const auto c = pad->WorldCorners();  // top left, top right, bottom right, bottom left
        // Five pixels more on every side, so a finger slightly off the pad still counts. At 1280 x
        // 720 the pad from (16, 524) to (196, 704) gives a zone at (11, 519) of 190 by 190.
        debugCameraLook = {c[0].x - 5, c[0].y - 5, (c[2].x - c[0].x) + 10, (c[2].y - c[0].y) + 10};
        orbit->SetCameraLookZone(debugCameraLook);
        // A display that reports no density is treated as 250 dpi, which the rounding below turns
        // into a scale of 2.
        const float dpi = display.dpi > 0 ? display.dpi : 250;
        orbit->SetScale(std::floor(dpi / 100));
        const float canvasScale = (c[1].x - c[0].x) / pad->Rect().width;
        // Screen pixels per layout unit. An unusable result is dropped and the last good scale
        // stays, both here and in the camera.
        if (std::isfinite(canvasScale) && canvasScale > 0) {
            scale = canvasScale;
            orbit->SetCameraLookScale(scale);
        }
    }
    UiRect* slider = timeSlider ? timeSlider->GetBehaviour<UiRect>() : nullptr;
    if (slider && slider->Rect().width > 0) {
        const auto c = slider->WorldCorners();
        // Widened by 20 pixels to the left and right, where a drag to either end tends to overrun.
        // The zone goes to the camera only while the slider shows, and the span refers to a
        // member, not to a local that ends with this call.
        debugTimeSlider = {c[0].x - 20, c[0].y, (c[2].x - c[0].x) + 40, c[2].y - c[0].y};
        if (SliderShown()) orbit->SetDeadZones(std::span<const ScreenRect>(&debugTimeSlider, 1));
    }
}

void LevelUI::BackKey() {
    if (!BackKeyReleased()) return;
    // One press undoes one thing: stereo first, then the leave question, then the photo preview.
    // Only when none of these is up does the key ask about leaving.
    if (StereoOn()) {
        SetStereo(false);
    } else if (Showing(exitPanel)) {
        OnPlay();
    } else if (Showing(screenShotPanel)) {
        OnScreenshotExit();
    } else {
        OnExit();
    }
}

void LevelUI::HeadMountedInput() {
    // An optional hook; without it there is no controller input and the rest is skipped.
    if (!controllerButtons) return;
    const ControllerButtons b = controllerButtons();
    // Has to come before the slider test, because the slider appears only once the bombs go off.
    // OnBomb checks for itself whether it may act.
    if (b.triggerUp) OnBomb();
    if (!SliderShown()) return;
    // The buttons report presses and releases, not a held state, so the flags carry it from frame
    // to frame.
    if (b.triggerDown) vrTriggerDown = true;
    if (b.triggerUp) vrTriggerDown = false;
    if (b.leftDown) vrTimeLeftDown = true;
    if (b.leftUp) vrTimeLeftDown = false;
    if (b.rightDown) vrTimeRightDown = true;
    if (b.rightUp) vrTimeRightDown = false;

    Scene& scene = GetScene();
    const float dt = scene.GetTime().unscaledDeltaTime;
    // Moves the speed the player has chosen, kept in vrTimescale, by 0.75 per real second.
    // Unscaled time is used because scaled time would barely advance when the scene is almost
    // stopped.
    auto nudge = [&](float rate) {
        const float ts = Clamp01(scene.GetTime().timeScale + dt * rate);
        scene.SetTimeScale(ts);
        SetSliderValue(ts);
        vrTimescale = ts;
    };
    if (vrTimeRightDown && !b.rightUp) nudge(0.75f);
    if (vrTimeLeftDown) nudge(-0.75f);

    float ts = scene.GetTime().timeScale;
    // Holding the trigger lifts the speed towards normal; letting go drops it at twice that rate
    // back to the chosen speed.
    if (vrTriggerDown) {
        ts += dt * 0.75f;
    } else if (ts != vrTimescale) {
        ts -= dt * 1.5f;
    }
    // Stops the drop at the chosen speed. With 0.4 chosen and steps of 0.02 seconds the speed
    // falls by 0.03 a frame, and from 0.42 it lands on 0.4 instead of 0.39.
    ts = Clamp(ts, vrTimescale, 1.0f);
    scene.SetTimeScale(ts);
    // The slider follows without taking the value as the player's choice.
    vrIgnoreTimeslider = true;
    if (Scrollbar* s = timeSlider.Get()) s->SetValue(ts);
    vrIgnoreTimeslider = false;
}

// ---- buttons ----------------------------------------------------------------------------

void LevelUI::OnExit() {
    SetShown(exitPanel, true);
}

void LevelUI::OnPlay() {
    SetInactiveNextFrame({exitPanel});
}

void LevelUI::OnMainMenu() {
    Scene& scene = GetScene();
    // Asked again because a menu may have appeared since Start.
    if (!previousGui) {
        if (SceneObject* menu = FindMainMenu()) previousGui = menu;
    }
    std::error_code error;
    // The start-up scene counts only when there is no menu and its file exists. The error argument
    // keeps a failed look-up from throwing; it then reads as not there.
    const bool startup =
        !previousGui && fs::is_regular_file(LevelsFolder() / kStartupScene / "scene.json", error);
    if (!previousGui && !startup) {
        // Started on its own, with no menu to go back to: the level stays.
        Log::Trace("No main menu to go back to");
        SetShown(exitPanel, false);
        return;
    }
    // The scene lives on under the menu, so slow motion and stereo are undone before leaving the
    // level.
    scene.SetTimeScale(1);
    if (StereoOn()) SetStereo(false);
    DestroyLevel();
    ResumeMusic();
    if (startup) {
        // Set before the load begins, so that the request is in place when the start-up scene
        // comes up.
        scene.Service<SceneLoads>().openMainMenu = true;
        scene.Service<SceneLoads>().Begin(std::string(kStartupScene));
    } else {
        PopGUI();
    }
}

void LevelUI::OnReload() {
    Scene& scene = GetScene();
    // The name is settled before anything is torn down: if none can be found, the level is left
    // standing.
    if (sceneName.empty()) sceneName = CurrentLevelName(scene);
    if (sceneName.empty()) {
        Log::Error("LevelUI: cannot restart, the level's sceneName is not set");
        return;
    }
    DestroyLevel();
    if (timeSlider) timeSlider->Owner().SetActive(false);
    scene.SetTimeScale(1);
    SetShown(completePanel, false);
    // Both flags go back together; with either still set, the results would not be timed and shown
    // afresh.
    isComplete = false;
    completeShown_ = false;

    SceneObject* menu = previousGui ? previousGui.Get() : FindMainMenu();
    SceneObject* screen = loadingScreen.Get();
    // The HUD's own loading screen is preferred, and the menu's is borrowed when it has none.
    if (!screen && menu) {
        if (BaseUI* ui = menu->GetBehaviour<BaseUI>()) screen = ui->loadingScreen.Get();
    }
    BaseUI* loading = nullptr;
    if (screen) {
        // A copy is used, so the original remains for the next restart. A copy without a BaseUI
        // cannot run the load and is removed again.
        SceneObject& clone = scene.Instantiate(*screen);
        loading = clone.GetBehaviour<BaseUI>();
        if (!loading) scene.Destroy(clone);
    }
    if (!loading) {
        // No loading screen to show: the scene is loaded again straight away.
        scene.Service<SceneLoads>().Begin(sceneName);
        return;
    }
    // The level name and the way back are filled in before the push makes this screen the active
    // one.
    loading->loadingLevel = sceneName;
    loading->previousGui = menu;
    loading->PushActiveGUI(menu, &loading->Owner());
}

void LevelUI::On3D() {
    SetStereo(!StereoOn());
}

void LevelUI::OnBomb() {
    // The call can also come from the controller's trigger, so the button's visibility is checked
    // here. A scene without that button falls back on the same condition that Update uses to show
    // it.
    const bool buttonShows =
        bombExplodeButton ? Showing(bombExplodeButton) : !activeBombs.empty() && !SliderShown();
    if (!buttonShows) return;
    PruneBombs();
    if (activeBombs.empty()) return;
    Scene& scene = GetScene();
    // The list is emptied before any message goes out, so handlers that place or remove bombs do
    // not disturb the loop. The clear is needed because a moved-from vector has no guaranteed
    // content.
    const std::vector<Ref<SceneObject>> bombs = std::move(activeBombs);
    activeBombs.clear();
    for (const Ref<SceneObject>& bomb : bombs) {
        // Checked one by one, because a bomb that went off earlier in the loop may have taken this
        // one with it.
        if (bomb) Send(bomb, msg::OnBomb);
    }
    if (weaponUi) {
        Send(weaponUi, msg::OnBomb);
        // OnBombDone brings the weapon controls back.
        SetInactiveNextFrame({weaponUi});
    }
    const float ts = scene.GetTime().timeScale;
    if (timeSlider) {
        timeSlider->Owner().SetActive(true);
        SetSliderValue(ts);
    }
    vrTimescale = ts;
    Invoke("OnBombDone", bombDuration);
    // Kept slightly longer than the blast, so the results do not appear before OnBombDone has
    // restored normal speed.
    completionDelay = bombDuration + 0.1f;
}

void LevelUI::OnTimeSlider() {
    Scrollbar* s = timeSlider.Get();
    if (!s) return;
    GetScene().SetTimeScale(s->value);
    // Tells a move made by HeadMountedInput from one made by the player. Both set the scene's
    // speed, but only the player's becomes the speed that a released trigger falls back to.
    if (vrIgnoreTimeslider) {
        vrIgnoreTimeslider = false;
    } else {
        vrTimescale = s->value;
    }
}

void LevelUI::OnBombPlaced(SceneObject* bomb) {
    if (bomb) activeBombs.emplace_back(bomb);
}

void LevelUI::OnBombRemoved() {
    // Pruning first makes the last entry the newest bomb still alive, so bombs are taken back in
    // the reverse order of placing.
    PruneBombs();
    if (activeBombs.empty()) return;
    Ref<SceneObject> last = activeBombs.back();
    activeBombs.pop_back();
    if (last) GetScene().Destroy(*last);
}

void LevelUI::OnBombDone() {
    SetShown(weaponUi, true);
    if (timeSlider) timeSlider->Owner().SetActive(false);
    GetScene().SetTimeScale(1);
    // Once the slider is hidden, HeadMountedInput no longer sees releases, so a button held at
    // this moment would still count as pressed in the next blast.
    vrTriggerDown = vrTimeLeftDown = vrTimeRightDown = false;
}

// ---- screenshots ------------------------------------------------------------------------

void LevelUI::OnScreenshot() {
    if (takingScreenshot_) return;  // one at a time
    StartSequence(TakeScreenshot());
}

Sequence LevelUI::TakeScreenshot() {
    // The steps below spread over several frames, and this flag blocks a second photo for all of
    // that time. Objects are fetched anew after a wait because they may be gone by then.
    takingScreenshot_ = true;
    Scene& scene = GetScene();
    const fs::path folder = CacheFolder();
    const fs::path file = folder / kScreenshotFile;
    Log::Trace("screen shot " + folder.string());
    co_await next_frame();
    // Hidden one frame ahead of the capture, so that a frame without the HUD has been drawn.
    ShowHudPanels(false);
    ShowControls(false);
    co_await next_frame();

    if (MouseOrbit* orbit = Orbit()) orbit->HighlightSelected(false);
    if (cameraSound)
        cameraSoundObject_ =
            &PlayClipAt(scene, *cameraSound.data, GetTransform().Position(), "Camera sound");
    std::error_code error;
    // The wait below takes any non-empty file for the new photo, so last time's has to go first. A
    // file that is not there is no problem, as the error is ignored.
    fs::remove(file, error);
    bool started = EnsureFolder(folder);
    if (started) {
        // A capture hook, when set, takes the place of the renderer's own capture.
        if (captureScreen) {
            started = captureScreen(file);
        } else if (Renderer* renderer = scene.FindService<Renderer>()) {
            if (!capture_) capture_ = std::make_unique<ScreenCapture>();
            started = capture_->Start(*renderer, file);
        } else {
            Log::Error("Screenshot: nothing is drawn in this run");
            started = false;
        }
    }
    co_await end_of_frame();

    // The file appears whole (it is renamed into place); it may never appear at all.
    const double giveUp = scene.GetTime().realTime + kScreenshotTimeout;
    bool written = false;
    // Ends in one of three ways: the file has content, the capture reports failure, or the time
    // runs out. An empty result from Poll means it is still working.
    while (started) {
        if (capture_) {
            if (std::optional<bool> done = capture_->Poll(); done && !*done) break;
        }
        const auto size = fs::file_size(file, error);
        if (!error && size > 0) {
            written = true;
            break;
        }
        if (scene.GetTime().realTime > giveUp) {
            Log::Error("Screenshot: " + file.string() + " was not written in time");
            break;
        }
        co_await next_frame();
    }
    if (written) co_await real_seconds(0.5f);

    if (SceneObject* sound = cameraSoundObject_.Get()) scene.Destroy(*sound);
    cameraSoundObject_.Reset();
    // The panels come back here, but the controls wait: they return when the preview closes, or
    // below when there is no preview.
    ShowHudPanels(true);
    if (MouseOrbit* orbit = Orbit()) orbit->HighlightSelected(true);

    screenshotTexture.reset();
    std::optional<Texture> picture;
    if (written) {
        if (std::optional<std::string> bytes = ReadFile(file))
            picture = DecodeImage(*bytes, file.string());
    }
    // Cleared before the early return, or one failed photo would block all later ones.
    takingScreenshot_ = false;
    if (!picture || picture->width <= 0 || picture->height <= 0) {
        // No preview: the HUD is back as it was.
        if (!SliderShown()) ShowControls(true);
        co_return;
    }
    auto texture = std::make_shared<Texture>(std::move(*picture));
    texture->mipmaps = false;
    screenshotTexture = texture;
    if (RawImage* preview = screenShot.Get()) {
        preview->SetTexture(texture);
        if (auto* fit = preview->GetBehaviour<AspectRatioFitter>())
            fit->aspectRatio = static_cast<float>(texture->width) / texture->height;
    }
    SetShown(screenShotPanel, true);
}

void LevelUI::OnScreenshotSave() {
    const fs::path file = CacheFolder() / kScreenshotFile;
    const PhotoSharingHook* album = GetScene().FindService<PhotoSharingHook>();
    if (album && album->saveToAlbum) {
        lastPhotoSave_ = album->saveToAlbum(file);
    } else {
        lastPhotoSave_ = {false, {}, "no photo album here"};
        Log::Error("Photo not saved: no photo album here");
    }
    if (Text* sign = savedText_.Get()) sign->text = lastPhotoSave_.ok ? "Saved" : "Photo not saved";
    SetShown(savedSign_, true);
    // A failure stays up twice as long as a success, 3 seconds against 1.5.
    savedUntil_ = GetScene().GetTime().realTime + (lastPhotoSave_.ok ? 1.5 : 3.0);
    // Lets go of the picture here and in the preview, so that neither keeps the texture in memory.
    // The file in the cache stays.
    screenshotTexture.reset();
    if (RawImage* preview = screenShot.Get()) preview->SetTexture(nullptr);
    OnScreenshotExit();
}

void LevelUI::OnScreenshotShare() {
    caption = "Demolished " + levelName + " in Tinkerfall 3D for Android!";
    const PhotoSharingHook* album = GetScene().FindService<PhotoSharingHook>();
    // Returns before saving, so without a way to share nothing is added to the album and the
    // preview stays open.
    if (!album || !album->share) {
        Log::Trace("Sharing is not available here: " + caption);
        return;
    }
    // The photo is shared from the album, so it is saved there first.
    OnScreenshotSave();
    if (lastPhotoSave_.ok && !album->share(caption, lastPhotoSave_.file))
        Log::Error("The desktop did not take the photo to share");
}

void LevelUI::OnScreenshotExit() {
    SetInactiveNextFrame({screenShotPanel});
    // During slow motion the controls stay away; OnBombDone shows the weapon controls when it
    // ends.
    if (!SliderShown()) SetActiveNextFrame({controlUi, weaponUi});
}

// ---- tearing down -----------------------------------------------------------------------

void LevelUI::DestroyLevel() {
    Scene& scene = GetScene();
    Log::Trace("destroying level");
    // Comes before any object goes, so that parts removed below are not counted as taken apart by
    // the player.
    GameManager::GetInstance().OnDestroyLevel();
    const Camera* main = Camera::Main(scene);
    SceneObject* cameraObject = main ? &main->Owner() : nullptr;
    // A copy, since destroying objects while walking the scene's own list could change it
    // underfoot.
    const std::vector<SceneObject*> roots = scene.Roots();
    for (SceneObject* root : roots) {
        // An earlier removal in this loop may have taken this root along, hence the test for being
        // alive.
        if (!root || !root->IsAlive() || root->KeptAcrossLoads()) continue;
        // Spares the HUD that is running this very method, and any root that holds another one.
        if (Owner().IsChildOf(*root) || root->GetBehaviourInChildren<LevelUI>(true)) continue;
        if (cameraObject && cameraObject->IsChildOf(*root)) {
            // The main camera's root stays so that there is still something to draw with; just its
            // sound stops.
            if (AudioSource* sound = cameraObject->GetBehaviour<AudioSource>()) sound->Stop();
            continue;
        }
        scene.Destroy(*root);
    }
    Log::Trace("destroying level done");
}

// Also runs for a HUD that goes without DestroyLevel. After DestroyLevel it means that GameManager
// is told twice about the same level.
void LevelUI::Destroyed() {
    if (spare_) return;  // it never ran the level
    // From now on parts that fall apart neither score nor count.
    GameManager::GetInstance().OnDestroyLevel();
}

// ---- helpers ----------------------------------------------------------------------------

bool LevelUI::StereoOn() const {
    const bool* flag = StereoFlag(Orbit());
    // No camera, or a camera without the field, reads as stereo off.
    return flag && *flag;
}

void LevelUI::SetStereo(bool on) {
    if (MouseOrbit* orbit = Orbit()) Send(&orbit->Owner(), std::string_view("TurnOn3D"), on);
}

// Doubles as the sign that a blast is under way, because OnBomb shows the slider and OnBombDone
// hides it. A scene without a slider always answers no.
bool LevelUI::SliderShown() const {
    return timeSlider && timeSlider->Owner().ActiveInHierarchy();
}

void LevelUI::ShowControls(bool show) {
    SetShown(controlUi, show);
    SetShown(weaponUi, show);
}

void LevelUI::ShowHudPanels(bool show) {
    for (const Ref<SceneObject>* panel :
         {&scorePanel, &partsPanel, &expanderButton, &bottomPanel, &recordsPanel_, &pad_})
        SetShown(*panel, show);
    // Only ever hidden here; UpdateHeld shows it again once there is something to say.
    if (!show) SetShown(heldPanel_, false);
}

void LevelUI::SetSliderValue(float value) {
    // Sets the handle without calling OnTimeSlider, which would otherwise set the scene's speed a
    // second time.
    if (Scrollbar* s = timeSlider.Get()) s->SetValueWithoutNotify(value);
}

void LevelUI::PruneBombs() {
    // A Ref turns empty when its object is destroyed. The others keep their order, which
    // OnBombRemoved relies on to find the newest.
    std::erase_if(activeBombs, [](const Ref<SceneObject>& bomb) { return !bomb; });
}

SceneObject* LevelUI::FindMainMenu() const {
    return MainMenuUI::Instance.Get();
}

const fs::path LevelUI::CacheFolder() const {
    return GetScene().Service<GameFolders>().folders.cache;
}

}  // namespace tf

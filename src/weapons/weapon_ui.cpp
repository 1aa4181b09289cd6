/*
 * Runs the weapon bar, a row of slots that each hold an index into weaponList, with the first two
 * slots fixed. Created shows the loading screen; Start builds the bar if the level brought none
 * and starts the preload, which announces the catalogue entries to the listeners one a frame, then
 * restores the saved slots and selects slot 0. From then on Update and the message handlers lead
 * to FireSelectionChanged, which marks one button and announces its weapon. The arrows change what
 * a slot holds and save the row.
 */
#include "weapons/weapon_ui.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/packed_array.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/render/image_io.h"
#include "platform/scene/log.h"
#include "platform/storage/preferences.h"
#include "platform/storage/storage.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"
#include "platform/ui/ui_layout.h"
#include "screens/loading_ui.h"
#include "weapons/bomb.h"
#include "weapons/weapon.h"
#include "weapons/weapon_button.h"

namespace tf {

TF_BEHAVIOUR(WeaponUI);

namespace {

constexpr std::string_view kPrefKey = "WeaponButtons";
// Under the levels folder: one picture a kind tag, drawn by scripts/make_pictures.py.
constexpr std::string_view kIconFolder = "common/icons";
// The HUD is laid out for a screen 720 units high.
constexpr float kCanvasHeight = 720;
constexpr float kBarLeft = 210;  // clear of the movement pad
constexpr float kBarRight = 16;
constexpr float kBarBottom = 84;  // above the HUD's own bottom row
constexpr float kCellHeight = 56;

const Color kCell{0.22f, 0.25f, 0.31f, 0.95f};
const Color kHighlight{0.95f, 0.62f, 0.18f, 0.95f};
const Color kPanelColor{0.05f, 0.06f, 0.08f, 0.7f};

// Anchors and pivot share one corner, so position is the plain offset of that corner from the
// parent's. Callers that need another layout overwrite the anchors afterwards.
UiRect& Box(SceneObject& parent, const std::string& name, Vec2 position, Vec2 size) {
    SceneObject& o = parent.GetScene().CreateObject(name, &parent);
    UiRect& r = o.AddBehaviour<UiRect>();
    r.anchorMin = r.anchorMax = r.pivot = Vec2(0, 1);
    r.anchoredPosition = position;
    r.sizeDelta = size;
    return r;
}

Image& Paint(UiRect& r, Color c, bool blocks) {
    Image& i = r.Owner().AddBehaviour<Image>();
    i.color = c;
    i.raycastTarget = blocks;
    return i;
}

Text& Caption(UiRect& r, const std::string& text, float size) {
    Text& t = r.Owner().AddBehaviour<Text>();
    t.text = text;
    t.fontSize = size;
    t.alignment = TextAnchor::MiddleCenter;
    t.wrap = false;
    // The text takes no clicks itself, so it does not cover the button it labels.
    t.raycastTarget = false;
    return t;
}

// A button that sends `message` to `listener` when clicked.
SceneObject& ClickBox(SceneObject& parent, const std::string& name, const std::string& label,
                      Vec2 position, Vec2 size, SceneObject& listener, const std::string& message) {
    UiRect& r = Box(parent, name, position, size);
    Paint(r, kCell, true);
    Button& b = r.Owner().AddBehaviour<Button>();
    b.listeners = {Ref<SceneObject>(&listener)};
    b.message = message;
    UiRect& l = Box(r.Owner(), "Label", Vec2(0), size);
    // This replaces the position and size just given to the label, which from here on follows the
    // button.
    l.StretchToParent();
    Caption(l, label, 20);
    return r.Owner();
}

std::string Shortest(float v) {
    char text[32];
    // The %g format drops trailing zeros and keeps six significant digits: 2.50 becomes "2.5" and
    // 3 becomes "3".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

}  // namespace

void WeaponUI::Reflect(TypeBuilder& t) {
    BaseUI::Reflect(t);
    t.Field<&WeaponUI::weaponButtons>("weaponButtons");
    t.Field<&WeaponUI::buttonCount>("buttonCount");
    t.Field<&WeaponUI::buttonSound>("buttonSound");
    t.Field<&WeaponUI::weaponList>("weaponList");
    t.Field<&WeaponUI::listeners>("listeners");
    t.Field<&WeaponUI::detailPanel>("detailPanel");
    t.Field<&WeaponUI::buttonBar>("buttonBar");
    t.Field<&WeaponUI::placementText>("placementText");
    t.Field<&WeaponUI::weaponNameUI>("weaponNameUI");
    t.Field<&WeaponUI::weaponPowerUI>("weaponPowerUI");
    t.Field<&WeaponUI::cellWidth>("cellWidth");
    t.Field<&WeaponUI::cellSpacing>("cellSpacing");
    t.Handler<&WeaponUI::OnLeftArrow>(msg::OnLeftArrow);
    t.Handler<&WeaponUI::OnRightArrow>(msg::OnRightArrow);
    t.Handler<&WeaponUI::OnUndo>("OnUndo");
    t.Handler<&WeaponUI::OnBomb>(msg::OnBomb);
    t.Handler<&WeaponUI::OnBombPlaced>(msg::OnBombPlaced);
}

// Counts whole steps (cell plus gap) in the row after taking off 10 units and one further step as
// reserve. For a row of 1054, cells of 80 and spacing 6, the step is 88 and 956 / 88 = 10.86, so
// ten buttons fit, or count if that is less.
int WeaponUI::FitButtons(float rowWidth, float cell, float spacing, int count) {
    const float step = cell + spacing + 2;
    // A step of zero or less cannot be divided by, so then the width sets no limit.
    const int n = step > 0
                      ? static_cast<int>(std::floor((rowWidth - 10 - cell - (spacing + 2)) / step))
                      : count;
    // A screen too narrow for even one keeps the first: the hand stays in reach.
    return std::max(1, std::min(n, count));
}

// The result is as long as current: surplus saved values are ignored, and slots without a saved
// value keep what they hold. With 8 catalogue entries, saved {5, 0, 1, 9} over current {0, 1, 2,
// 3, 4} gives {0, 1, 2, 7, 4}.
std::vector<int> WeaponUI::ApplySaved(const std::vector<int>& saved, std::vector<int> current,
                                      int catalogue) {
    // Never below 2, the first index a free slot may hold. In a catalogue too short for it,
    // GetWeapon answers null for that slot.
    const int last = std::max(2, catalogue - 1);
    const std::size_t n = std::min(saved.size(), current.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i < 2) {
            current[i] = static_cast<int>(i);
            continue;
        }
        const int v = saved[i];
        current[i] = v < 2 ? 2 : std::min(v, last);
    }
    return current;
}

// The power shown is the radius of a Bomb found inside the weapon; without a weapon or a bomb the
// text reads "Power: 0".
std::string WeaponUI::PowerText(const Weapon* weapon) {
    const Bomb* bomb = weapon ? weapon->Owner().GetBehaviourInChildren<Bomb>(true) : nullptr;
    return "Power: " + Shortest(bomb ? bomb->radius : 0);
}

void WeaponUI::Created() {
    BaseUI::Created();
    if (const SceneObject* screen = loadingScreen.Get()) {
        SceneObject& copy = GetScene().Instantiate(*screen, Vec3(0), Identity());
        copy.SetActive(true);
        if (LoadingUI* l = copy.GetBehaviour<LoadingUI>()) {
            l->progress = preloadProgress;
            l->useOwnProgress = true;
        }
        // Kept so that PreloadWeapons can feed it progress and remove it, or Destroyed can if this
        // object goes first.
        loading_ = &copy;
    }
}

void WeaponUI::Start() {
    // Only logged: the bar still starts, and slots without a weapon stay blank.
    if (weaponList.size() < 3)
        Log::Error("WeaponUI on " + Owner().Path() +
                   ": the catalogue needs the hand, the eye and at least one weapon");
    if (weaponButtons.empty()) Build();
    // Buttons hold what the level set, within the catalogue.
    const int last = static_cast<int>(weaponList.size()) - 1;
    for (std::size_t i = 0; i < weaponButtons.size(); ++i) {
        // An empty catalogue makes last -1, and std::clamp needs an upper bound that is not below
        // the lower one, hence the inner max.
        if (WeaponButton* b = weaponButtons[i].Get())
            b->SetWeaponIndex(std::clamp(b->WeaponIndex(), 0, std::max(0, last)));
    }
    RefreshIcons();
    StartSequence(PreloadWeapons());
}

void WeaponUI::Destroyed() {
    // The loading screen was created without this object as its parent, so it has to be removed
    // explicitly when the bar goes before the preload ends.
    if (SceneObject* l = loading_.Get()) GetScene().Destroy(*l);
}

void WeaponUI::Build() {
    SceneObject& root = GetScene().CreateObject("Weapon Canvas", &Owner());
    Canvas& canvas = root.AddBehaviour<Canvas>();
    canvas.sortOrder = 11;
    canvas.scaleMode = CanvasScaleMode::ScaleWithScreenSize;
    // Like the HUD: the shorter side of the screen holds kCanvasHeight units.
    canvas.referenceResolution = Vec2(kCanvasHeight, kCanvasHeight);
    // Only a starting value: Update sets it again from the shape of the screen.
    canvas.matchWidthOrHeight = 1;
    canvas_ = Ref<Canvas>(&canvas);

    UiRect& bar = Box(root, "Weapon Bar", Vec2(kBarLeft, -kBarBottom), Vec2(800, kCellHeight));
    bar.anchorMin = bar.anchorMax = bar.pivot = Vec2(0, 1);
    buttonBar = &bar.Owner();
    // At least two, because slots 0 and 1 are the fixed ones.
    const int count = std::max(2, buttonCount);
    const int last = static_cast<int>(weaponList.size()) - 1;
    for (int i = 0; i < count; ++i) {
        const float x = static_cast<float>(i) * (cellWidth + cellSpacing);
        UiRect& cell = Box(bar.Owner(), "Weapon " + std::to_string(i), Vec2(x, 0),
                           Vec2(cellWidth, kCellHeight));
        cell.anchorMin = cell.anchorMax = cell.pivot = Vec2(0, 0);
        Button& button = cell.Owner().AddBehaviour<Button>();
        // The click message goes to the cell itself, where the WeaponButton added below handles it
        // and passes its slot on to the bar.
        button.listeners = {Ref<SceneObject>(&cell.Owner())};
        button.message = "OnWeaponButton";
        WeaponButton& wb = cell.Owner().AddBehaviour<WeaponButton>();
        // More buttons than entries repeat the last entry: five buttons over three entries hold 0,
        // 1, 2, 2, 2.
        wb.SetWeaponIndex(std::clamp(i, 0, std::max(0, last)));
        // Slots 0 to 8 get the keys "1" to "9", and slot 9 gets "0".
        wb.buttonKeyCode = std::to_string((i + 1) % 10);
        UiRect& normal = Box(cell.Owner(), "Normal", Vec2(0), Vec2(0));
        normal.StretchToParent();
        Paint(normal, kCell, true);
        UiRect& lit = Box(cell.Owner(), "Highlight", Vec2(0), Vec2(0));
        lit.StretchToParent();
        Paint(lit, kHighlight, true);
        // Starts in the unselected look; WeaponButton::Update swaps the two graphics later.
        lit.Owner().SetActive(false);
        // The picture above, the name in a strip under it.
        UiRect& icon = Box(cell.Owner(), "Icon", Vec2(0), Vec2(0));
        icon.anchorMin = Vec2(0, 0);
        icon.anchorMax = Vec2(1, 1);
        icon.pivot = Vec2(0.5f, 0.5f);
        icon.anchoredPosition = Vec2(0, -6);
        icon.sizeDelta = Vec2(-6, -16);
        Image& picture = Paint(icon, Color{1, 1, 1, 1}, false);
        picture.preserveAspect = true;
        // Stays off until SetWeaponSprite brings a picture, so that no empty white box shows.
        picture.SetEnabled(false);
        UiRect& label = Box(cell.Owner(), "Label", Vec2(0), Vec2(0));
        label.StretchToParent();
        Caption(label, "", 17);
        wb.buttonGraphic = &normal.Owner();
        wb.highlightGraphic = &lit.Owner();
        wb.buttonIcon = &icon.Owner();
        wb.buttonLabel = &label.Owner();
        weaponButtons.emplace_back(&wb);
    }

    const float top = -kBarBottom - kCellHeight - 8;
    ClickBox(root, "Undo", "Undo", Vec2(kBarLeft, top), Vec2(cellWidth, 44), Owner(), "OnUndo");
    // The panel's children share its 560 units from left to right: arrow 0 to 44, name 52 to 202,
    // power 202 to 302, arrow 304 to 348, hint 352 to 560. Widening one means moving those after
    // it.
    UiRect& panel =
        Box(root, "Weapon Detail", Vec2(kBarLeft + cellWidth + cellSpacing, top), Vec2(560, 44));
    Paint(panel, kPanelColor, true);
    detailPanel = &panel.Owner();
    ClickBox(panel.Owner(), "Left", "<", Vec2(0), Vec2(44, 44), Owner(), "OnLeftArrow");
    UiRect& name = Box(panel.Owner(), "Name", Vec2(52, 0), Vec2(150, 44));
    Caption(name, "", 20);
    weaponNameUI = &name.Owner();
    UiRect& power = Box(panel.Owner(), "Power", Vec2(202, 0), Vec2(100, 44));
    Caption(power, "", 18);
    weaponPowerUI = &power.Owner();
    ClickBox(panel.Owner(), "Right", ">", Vec2(304, 0), Vec2(44, 44), Owner(), "OnRightArrow");
    UiRect& hint = Box(panel.Owner(), "Hint", Vec2(352, 0), Vec2(208, 44));
    Caption(hint, "Tap the model to place", 16);
    placementText = &hint.Owner();
    // Hidden until ShowDetail finds a slot above 1 selected.
    panel.Owner().SetActive(false);
}

// Null covers a slot out of range, a button that is gone and an index outside the catalogue, so
// callers need only one test.
Weapon* WeaponUI::GetWeapon(int button) const {
    if (button < 0 || button >= static_cast<int>(weaponButtons.size())) return nullptr;
    const WeaponButton* b = weaponButtons[static_cast<std::size_t>(button)].Get();
    if (!b || b->WeaponIndex() < 0 || b->WeaponIndex() >= static_cast<int>(weaponList.size()))
        return nullptr;
    return weaponList[static_cast<std::size_t>(b->WeaponIndex())].Get();
}

// A null weapon is announced too, as a null prefab with zero offset and direction, so the
// listeners do not keep the values of the weapon before.
void WeaponUI::Announce(Weapon* weapon) {
    SceneObject* prefab = weapon ? &weapon->Owner() : nullptr;
    const float offset = weapon ? weapon->offset : 0;
    const Vec3 dir = weapon ? weapon->cameraOffsetDir : Vec3(0);
    // A copy, so that a handler which changes listeners cannot upset this loop.
    const std::vector<Ref<SceneObject>> hearers = listeners;
    for (const Ref<SceneObject>& l : hearers) {
        if (!l) continue;
        Send(l, msg::OnSetBombPrefab, MessageValue(prefab));
        Send(l, msg::OnSetBombOffset, offset);
        Send(l, msg::OnSetBombCameraOffset, dir);
    }
}

void WeaponUI::PlayButtonSound() {
    AudioSource* source = GetBehaviour<AudioSource>();
    if (source && buttonSound) source->PlayOneShot(*buttonSound.data);
}

// Choosing the current slot again is allowed and announces its weapon anew, which the arrows rely
// on after they change what the slot holds.
void WeaponUI::FireSelectionChanged(int button) {
    if (button < 0 || button >= static_cast<int>(weaponButtons.size())) return;
    // Silent for the first selection, when buttonIndex is still -1, and when the slot does not
    // change.
    if (buttonIndex != -1 && button != buttonIndex) PlayButtonSound();
    buttonIndex = button;
    // Every flag is cleared before one is set, so two buttons are never lit together.
    for (const Ref<WeaponButton>& b : weaponButtons)
        if (WeaponButton* w = b.Get()) w->isSelected = false;
    if (WeaponButton* w = weaponButtons[static_cast<std::size_t>(button)].Get())
        w->isSelected = true;
    Announce(GetWeapon(button));
}

void WeaponUI::OnRightArrow() {
    // Slots 0 and 1 keep their entries; this also stops the arrow while nothing is selected and
    // buttonIndex is -1.
    if (buttonIndex < 2) return;
    WeaponButton* b = weaponButtons[static_cast<std::size_t>(buttonIndex)].Get();
    // The choice stops at the last entry instead of wrapping round.
    if (!b || b->WeaponIndex() >= static_cast<int>(weaponList.size()) - 1) return;
    // The index changes first, because the icons, the saved list and the announcement below all
    // read it from the button.
    b->SetWeaponIndex(b->WeaponIndex() + 1);
    RefreshIcons();
    SaveButtonList();
    FireSelectionChanged(buttonIndex);
}

void WeaponUI::OnLeftArrow() {
    if (buttonIndex < 2) return;
    WeaponButton* b = weaponButtons[static_cast<std::size_t>(buttonIndex)].Get();
    // Entries 0 and 1 belong to the fixed slots, so a free slot goes no lower than 2.
    if (!b || b->WeaponIndex() <= 2) return;
    b->SetWeaponIndex(b->WeaponIndex() - 1);
    RefreshIcons();
    SaveButtonList();
    FireSelectionChanged(buttonIndex);
}

void WeaponUI::OnUndo() {
    PlayButtonSound();
    SendToListeners(listeners, msg::OnBombRemoved);
}

void WeaponUI::OnBomb() {
    FireSelectionChanged(0);
}

void WeaponUI::OnBombPlaced(SceneObject* placed) {
    // A placed object that itself carries a Disassemble leads to slot 1, the eye; anything else,
    // or null, leads back to slot 0, the hand.
    FireSelectionChanged(placed && placed->GetBehaviour<Disassemble>() ? 1 : 0);
}

void WeaponUI::SaveButtonList() {
    std::vector<int> indices;
    // A button that is gone still writes a 0, so that the later values keep their places.
    for (const Ref<WeaponButton>& b : weaponButtons)
        indices.push_back(b ? b->WeaponIndex() : 0);
    Preferences().SetString(kPrefKey, PackInts(indices));
}

void WeaponUI::LoadButtonList() {
    const std::string stored = Preferences().GetString(kPrefKey);
    // With nothing stored, the slots stay as the level or Build set them.
    if (stored.empty()) return;
    const std::vector<int> saved = UnpackInts(stored, kPrefKey);
    std::vector<int> current;
    for (const Ref<WeaponButton>& b : weaponButtons)
        current.push_back(b ? b->WeaponIndex() : 0);
    const std::vector<int> applied =
        ApplySaved(saved, current, static_cast<int>(weaponList.size()));
    // ApplySaved keeps the length of current, which has one value a button, so applied[i] exists
    // for every slot.
    for (std::size_t i = 0; i < weaponButtons.size(); ++i)
        if (WeaponButton* b = weaponButtons[i].Get()) b->SetWeaponIndex(applied[i]);
    RefreshIcons();
}

std::filesystem::path WeaponUI::IconFile(std::string_view productTag) {
    std::string name(productTag);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name += ".png";
    // An empty tag or one that is not a bare file name yields no path, and the slot falls back to
    // the weapon's name.
    if (productTag.empty() || !IsBareFileName(name)) return {};
    std::error_code ec;
    // The levels folder is tried first, so its picture wins over a shared one of the same name.
    for (const std::filesystem::path& levels : {LevelsFolder(), SharedLevelsFolder()}) {
        if (levels.empty()) continue;
        const std::filesystem::path file = levels / kIconFolder / name;
        // With the error code, a folder that cannot be read counts as having no picture instead of
        // throwing.
        if (std::filesystem::is_regular_file(file, ec)) return file;
    }
    return {};
}

std::shared_ptr<const Texture> WeaponUI::Icon(std::string_view productTag) {
    const std::string key(productTag);
    // Null results are cached as well, so a missing or unreadable picture is looked for and logged
    // once a tag, not at every refresh.
    if (auto found = icons_.find(key); found != icons_.end()) return found->second;
    std::shared_ptr<const Texture> icon;
    if (const std::filesystem::path file = IconFile(productTag); !file.empty()) {
        if (std::optional<Texture> picture = LoadImageFile(file))  // logs what is wrong
            icon = std::make_shared<const Texture>(std::move(*picture));
    } else {
        // A weapon new to the catalogue shows its name until its icon is drawn.
        Log::Trace("no weapon icon for " + key + " in " + std::string(kIconFolder));
    }
    icons_.emplace(key, icon);
    return icon;
}

void WeaponUI::RefreshIcons() {
    for (std::size_t i = 0; i < weaponButtons.size(); ++i) {
        WeaponButton* b = weaponButtons[i].Get();
        const Weapon* w = GetWeapon(static_cast<int>(i));
        // A slot without a weapon is given no picture and an empty name, which clears what it
        // showed before.
        if (b) b->SetWeaponSprite(w ? Icon(w->productTag) : nullptr, w ? w->name : std::string());
    }
}

Sequence WeaponUI::PreloadWeapons() {
    Log::Trace("preloading weapons");
    // The loop is suspended between frames, so it walks its own copy in case weaponList changes
    // meanwhile.
    const std::vector<Ref<Weapon>> catalogue = weaponList;
    // The whole pass adds 0.1 to the progress: with 20 entries each one adds 0.005.
    const float share = catalogue.empty() ? 0 : 0.1f / static_cast<float>(catalogue.size());
    for (const Ref<Weapon>& w : catalogue) {
        Announce(w.Get());
        // One entry a frame spreads the listeners' work over the loading time instead of one long
        // frame.
        co_await next_frame();
        preloadProgress += share;
        if (SceneObject* l = loading_.Get())
            if (LoadingUI* ui = l->GetBehaviour<LoadingUI>()) ui->progress = preloadProgress;
    }
    // From here on Update handles input and selection.
    preloading = false;
    if (SceneObject* l = loading_.Get()) {
        l->SetActive(false);
        GetScene().Destroy(*l);
    }
    Log::Trace("preloading weapons done");
    // The saved slots come back before the selection, and selecting slot 0 replaces the last
    // catalogue entry that the listeners heard of during the preload.
    LoadButtonList();
    FireSelectionChanged(0);
}

void WeaponUI::ShowDetail() {
    SceneObject* panel = detailPanel.Get();
    if (!panel) return;
    const bool shown = buttonIndex > 1;
    // The panel is switched only on a change, while its texts are rewritten on every call, so they
    // follow the arrows.
    if (panel->ActiveSelf() != shown) panel->SetActive(shown);
    if (!shown) return;
    const Weapon* w = GetWeapon(buttonIndex);
    if (SceneObject* o = weaponNameUI.Get())
        if (Text* t = o->GetBehaviour<Text>()) t->text = w ? w->name : "";
    if (SceneObject* o = weaponPowerUI.Get())
        if (Text* t = o->GetBehaviour<Text>()) t->text = PowerText(w);
    if (SceneObject* o = placementText.Get(); o && !o->ActiveSelf()) o->SetActive(true);
}

void WeaponUI::Update() {
    // Frames missed since the last Update show that the bar was off: after frame 100, frame 101 is
    // normal, but frame 160 announces the selection again. A lastFrame_ of 0 means there was no
    // earlier Update to compare with.
    const std::uint64_t frame = GetScene().GetTime().frameCount;
    // Switched on again after the blast: the camera gets its tool back.
    if (lastFrame_ != 0 && frame > lastFrame_ + 1 && !preloading) FireSelectionChanged(buttonIndex);
    lastFrame_ = frame;

    const Display& display = GetScene().Service<Display>();
    const float w = static_cast<float>(display.width),
                h = static_cast<float>(std::max(1, display.height));
    // An upright screen is matched by width and a wide one by height, so the shorter side holds
    // kCanvasHeight units.
    if (Canvas* canvas = canvas_.Get()) canvas->matchWidthOrHeight = h > w ? 0.0f : 1.0f;
    // The row in canvas units: a 1920 by 1080 screen is 1280 units wide and leaves 1280 - 210 - 16
    // = 1054, while 1080 by 1920 leaves 494.
    const float rowWidth = w * kCanvasHeight / std::min(w, h) - kBarLeft - kBarRight;
    const int count = static_cast<int>(weaponButtons.size());
    weaponButtonsLength = FitButtons(rowWidth, cellWidth, cellSpacing, count);
    for (int i = 0; i < count; ++i) {
        SceneObject* o = weaponButtons[static_cast<std::size_t>(i)]
                             ? &weaponButtons[static_cast<std::size_t>(i)]->Owner()
                             : nullptr;
        // Slots that do not fit are hidden, not removed, and come back when the screen gets wider.
        if (o && o->ActiveSelf() != (i < weaponButtonsLength))
            o->SetActive(i < weaponButtonsLength);
    }
    // The layout above runs during the preload too; input has to wait, as the preload is still
    // announcing weapons of its own.
    if (preloading) return;
    // A selected slot that was just hidden, say by turning the screen, gives way to slot 0.
    if (buttonIndex >= weaponButtonsLength) FireSelectionChanged(0);

    const Input& in = GetScene().Service<Input>();
    const float scroll = in.MouseScrollDelta().y;
    if (scroll != 0 && buttonIndex >= 0) {
        // The clamp makes scrolling stop at the first and the last visible slot.
        const int next =
            std::clamp(buttonIndex + (scroll > 0 ? 1 : -1), 0, weaponButtonsLength - 1);
        if (next != buttonIndex) FireSelectionChanged(next);
    }
    // The head-mounted controller's pad, or its keys: left and right change the weapon in
    // the chosen slot, up and down choose the next or the previous slot.
    if (in.GetButtonDown("WeaponLeft") || in.GetKeyDown(Key::H)) OnLeftArrow();
    if (in.GetButtonDown("WeaponRight") || in.GetKeyDown(Key::U)) OnRightArrow();
    if ((in.GetButtonDown("WeaponUp") || in.GetKeyDown(Key::Y)) &&
        buttonIndex + 1 < weaponButtonsLength)
        FireSelectionChanged(buttonIndex + 1);
    if ((in.GetButtonDown("WeaponDown") || in.GetKeyDown(Key::J)) && buttonIndex > 0)
        FireSelectionChanged(buttonIndex - 1);
    // Only visible slots answer to their keys.
    for (int i = 0; i < weaponButtonsLength; ++i) {
        const WeaponButton* b = weaponButtons[static_cast<std::size_t>(i)].Get();
        if (!b || b->buttonKeyCode.empty()) continue;
        const Key key = KeyFromName(b->buttonKeyCode);
        // A key name that is not recognised gives Key::None and is passed over.
        if (key != Key::None && in.GetKeyDown(key)) FireSelectionChanged(i);
    }
    // Comes after all input, so the panel shows a new choice in the same frame.
    ShowDetail();
}

}  // namespace tf

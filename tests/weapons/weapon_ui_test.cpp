// The weapon bar: saved slots, the arrows, buttons that fit the screen, the selection
// messages and what placing and setting off weapons does to the selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/packed_array.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/storage/preferences.h"
#include "platform/ui/ui_graphics.h"
#include "screens/loading_ui.h"
#include "support/scene_fixture.h"
#include "weapons/bomb.h"
#include "weapons/weapon.h"
#include "weapons/weapon_button.h"
#include "weapons/weapon_ui.h"

namespace tf {
namespace {

// Hears what the bar tells the camera.
class ToolLog : public Behaviour {
public:
    std::vector<std::string> prefabs;
    int removed = 0;
    // A null prefab is noted as "-", so a cleared selection would show in the list instead of
    // being dereferenced.
    void OnSetBombPrefab(SceneObject* o) { prefabs.push_back(o ? o->Name() : "-"); }
    void OnBombRemoved() { ++removed; }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&ToolLog::OnSetBombPrefab>(msg::OnSetBombPrefab);
        t.Handler<&ToolLog::OnBombRemoved>(msg::OnBombRemoved);
    }
};

TEST(WeaponSlots, SavedListsAreUsedWithinTheButtonsAndTheCatalogue) {
    struct Case {
        const char* name;
        std::vector<int> saved, expected;
    };
    // Slots 0 and 1 hold the tools whatever was saved. Later slots are clamped to 2 through 7, the
    // last index of a catalogue of 8: -3 becomes 2 and 99 becomes 7. The result has as many slots
    // as this list.
    const std::vector<int> editor{0, 1, 2, 3};
    for (const Case& c : std::vector<Case>{
             {"the tools are fixed, a tool in a slot becomes 2", {5, 0, 0, 7}, {0, 1, 2, 7}},
             {"too long", {0, 1, 4, 5, 6, 7, 8}, {0, 1, 4, 5}},
             {"too short keeps the rest", {0, 1, 6}, {0, 1, 6, 3}},
             {"out of range is clamped", {0, 1, -3, 99}, {0, 1, 2, 7}},
             {"empty keeps the editor's", {}, {0, 1, 2, 3}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WeaponUI::ApplySaved(c.saved, editor, 8), c.expected);
    }
}

TEST(WeaponSlots, ButtonsThatFitTheRowAtLeastOne) {
    struct Case {
        float width;
        int expected;
    };
    // The last argument caps the count, so 1054 gives 5 although twelve widths of 86 would go into
    // it, and even a width of 0 leaves one button.
    for (const Case& c : {Case{1054, 5}, Case{500, 4}, Case{300, 2}, Case{179, 1}, Case{0, 1}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(WeaponUI::FitButtons(c.width, 86, 8, 5), c.expected);
    }
}

class WeaponBarTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        camera = &scene.CreateObject("Camera").AddBehaviour<ToolLog>();
        SceneObject& o = scene.CreateObject("WeaponUI");
        // Switched off before the bar is added, so it does not start until Start() and a test can
        // still change its weapons or the saved slots first.
        o.SetActive(false);
        bar = &o.AddBehaviour<WeaponUI>();
        // One slot fewer than the five weapons: index 4 is reached through the arrows or a saved
        // list.
        bar->buttonCount = 4;
        for (const char* tag :
             {"WEAPON_HAND", "WEAPON_EYE", "WEAPON_C4", "WEAPON_DYNAMITE", "WEAPON_NUCLEARBOMB"}) {
            SceneObject& t = scene.CreateTemplate(tag);
            Weapon& w = t.AddBehaviour<Weapon>();
            w.productTag = tag;
            w.name = tag;
            bar->weaponList.emplace_back(&w);
        }
        // C4 alone gets a Bomb, whose radius is what PowerText reports; the weapon without one
        // that is checked later reads as power 0.
        scene.FindTemplate("WEAPON_C4")->AddBehaviour<Bomb>().radius = 2.5f;
        bar->listeners = {Ref<SceneObject>(), Ref<SceneObject>(&camera->Owner())};
    }
    void Start() {
        bar->Owner().SetActive(true);
        // Preloading takes a frame for each weapon, so eight frames see five weapons through and
        // leave the bar settled.
        for (int i = 0; i < 8; ++i)
            scene.RunFrame(kFrameStep);
    }
    ToolLog* camera = nullptr;
    WeaponUI* bar = nullptr;
};

TEST_F(WeaponBarTest, PreloadsEveryWeaponThenHoldsTheHandAndRestoresSavedSlots) {
    Preferences().SetString("WeaponButtons", PackInts({0, 1, 4, 9}));
    Start();
    EXPECT_FALSE(bar->Preloading());
    // The first five entries come from preloading, one per weapon in list order; the sixth is slot
    // 0 being taken in hand.
    EXPECT_EQ(camera->prefabs,
              (std::vector<std::string>{"WEAPON_HAND", "WEAPON_EYE", "WEAPON_C4", "WEAPON_DYNAMITE",
                                        "WEAPON_NUCLEARBOMB", "WEAPON_HAND"}));
    EXPECT_EQ(bar->ButtonIndex(), 0);
    ASSERT_EQ(bar->weaponButtons.size(), 4u);
    EXPECT_EQ(bar->weaponButtons[2]->WeaponIndex(), 4);
    EXPECT_EQ(bar->weaponButtons[3]->WeaponIndex(), 4) << "9 is past the catalogue";
}

TEST_F(WeaponBarTest, ArrowsStopAtBothEndsAndTheChoiceIsSaved) {
    Start();
    bar->OnRightArrow();
    EXPECT_EQ(bar->weaponButtons[0]->WeaponIndex(), 0) << "the tools never change";
    bar->FireSelectionChanged(2);
    EXPECT_EQ(WeaponUI::PowerText(bar->GetWeapon(2)), "Power: 2.5");
    bar->OnLeftArrow();
    EXPECT_EQ(bar->weaponButtons[2]->WeaponIndex(), 2) << "a slot holds weapon 2 at least";
    // From weapon 2 the presses go to 3, then 4, and the third has nowhere to go.
    bar->OnRightArrow();
    bar->OnRightArrow();
    bar->OnRightArrow();
    EXPECT_EQ(bar->weaponButtons[2]->WeaponIndex(), 4) << "and the last one at most";
    EXPECT_EQ(camera->prefabs.back(), "WEAPON_NUCLEARBOMB");
    EXPECT_EQ(UnpackInts(Preferences().GetString("WeaponButtons"), "WeaponButtons"),
              (std::vector<int>{0, 1, 4, 3}));
    EXPECT_EQ(WeaponUI::PowerText(bar->GetWeapon(2)), "Power: 0");
}

TEST_F(WeaponBarTest, ButtonsShowTheIconOfTheirKindAndANewKindItsName) {
    bar->weaponList[3]->productTag = "WEAPON_ANVIL";  // no icon drawn for it yet
    bar->weaponList[3]->name = "Anvil";
    Start();
    for (int b : {0, 1, 2}) {
        SCOPED_TRACE(b);
        const auto icon = bar->weaponButtons[static_cast<std::size_t>(b)]->WeaponSprite();
        ASSERT_NE(icon, nullptr);
        EXPECT_GT(icon->width, 0);
    }
    const WeaponButton& anvil = *bar->weaponButtons[3];
    EXPECT_EQ(anvil.WeaponSprite(), nullptr);
    EXPECT_EQ(anvil.buttonLabel->GetBehaviour<Text>()->text, "Anvil");
    EXPECT_EQ(LoggedUnexpectedErrors(), "") << "a missing icon is not an error";
    // A slot moved on to another weapon shows that weapon's icon.
    const auto before = bar->weaponButtons[2]->WeaponSprite();
    // Two presses take the slot from weapon 2 by way of the anvil, which has no sprite, to weapon
    // 4. The sprite must come back after that gap, not stay empty or return to the first one.
    bar->FireSelectionChanged(2);
    bar->OnRightArrow();
    bar->OnRightArrow();
    EXPECT_NE(bar->weaponButtons[2]->WeaponSprite(), nullptr);
    EXPECT_NE(bar->weaponButtons[2]->WeaponSprite(), before);
}

TEST_F(SceneFixture, ALevelsWeaponsLoadBehindTheLoadingScreenFromNineTenthsOn) {
    ASSERT_EQ(LoadLevel(scene, "workbench"), 0);
    scene.RunFrame(kFrameStep);
    std::vector<float> shown;
    for (int i = 0; i < 30; ++i) {
        const LoadingUI* loading = scene.FindFirst<LoadingUI>();
        if (!loading) break;
        EXPECT_TRUE(loading->Owner().ActiveInHierarchy());
        shown.push_back(loading->BarFill());
        scene.RunFrame(kFrameStep);
    }
    ASSERT_GE(shown.size(), 3u) << "a frame a weapon";
    EXPECT_NEAR(shown.front(), 0.9f, 0.02f);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // Passing true takes in inactive objects too, so a screen that was merely hidden would fail
    // here.
    EXPECT_EQ(scene.FindFirst<LoadingUI>(true), nullptr) << "gone once every weapon is loaded";
    const WeaponUI* bar = scene.FindFirst<WeaponUI>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->Preloading());
}

TEST_F(SceneFixture, EveryWeaponOfTheSharedCatalogueHasItsIcon) {
    ASSERT_EQ(LoadLevel(scene, "crates"), 0);
    // No frame has run since loading, so the bar is looked for among inactive objects as well.
    const WeaponUI* bar = scene.FindFirst<WeaponUI>(true);
    ASSERT_NE(bar, nullptr);
    ASSERT_GE(bar->weaponList.size(), 3u);
    for (const Ref<Weapon>& w : bar->weaponList) {
        ASSERT_TRUE(w);
        EXPECT_FALSE(WeaponUI::IconFile(w->productTag).empty())
            << w->productTag << " (@" << w->Owner().Name()
            << ") has no icon: run scripts/make_pictures.py --game build/tinkerfall --icons";
    }
}

// The head-mounted controller's d-pad works the bar: up and down choose the slot, left and
// right the weapon in it.
TEST_F(WeaponBarTest, TheControllersPadChoosesSlotsAndWeapons) {
    Start();
    InputScript script;
    script.ControllerButton(1, 11).ControllerButton(3, 11).ControllerButton(5, 14);
    script.ControllerButton(7, 12).Key(9, "y");
    scene.Service<Input>().ReplayText(script.Text(), "pad");
    // Entry i is the slot after frame i + 1. Button 11 at frames 1 and 3 steps from 0 to 2, 14 at
    // frame 5 changes the weapon and leaves the slot alone, 12 at frame 7 steps back to 1, and the
    // y key at frame 9 steps on to 2 again.
    const int expected[] = {1, 1, 2, 2, 2, 2, 1, 1, 2, 2};
    for (int i = 0; i < 10; ++i) {
        scene.RunFrame(kFrameStep);
        EXPECT_EQ(bar->ButtonIndex(), expected[i]) << "frame " << i + 1;
    }
    // The press at frame 5 moved slot 2 from weapon 2 to 3, and coming back to the slot at frame 9
    // announces that weapon again.
    EXPECT_EQ(bar->weaponButtons[2]->WeaponIndex(), 3);
    EXPECT_EQ(camera->prefabs.back(), "WEAPON_DYNAMITE");
}

TEST_F(WeaponBarTest, PlacingAndSettingOffPickTheToolAndANarrowScreenFallsBack) {
    Start();
    // Slot 3 is chosen first, and a weapon slot again before each later placing or blast, so the
    // move to a tool is a change that can be seen.
    bar->FireSelectionChanged(3);
    SceneObject& mannequin = scene.CreateObject("Mannequin");
    // Disassemble is what sets this object apart from the bare charge below: placing it leads to
    // slot 1, placing the charge to slot 0.
    mannequin.AddBehaviour<Disassemble>();
    Send(bar->Owner(), msg::OnBombPlaced, &mannequin);
    EXPECT_EQ(bar->ButtonIndex(), 1);
    SceneObject& charge = scene.CreateObject("Charge");
    bar->FireSelectionChanged(2);
    Send(bar->Owner(), msg::OnBombPlaced, &charge);
    EXPECT_EQ(bar->ButtonIndex(), 0);
    bar->FireSelectionChanged(3);
    Send(bar->Owner(), msg::OnBomb);
    EXPECT_EQ(bar->ButtonIndex(), 0);
    Send(&bar->Owner(), std::string_view("OnUndo"));
    EXPECT_EQ(camera->removed, 1);

    bar->FireSelectionChanged(3);
    // A portrait screen whose row has no room for even one of these (wide) buttons.
    Display& display = scene.Service<Display>();
    display.width = 720;
    display.height = 1280;
    bar->cellWidth = 400;
    // Counted after slot 3 is chosen, so the one extra entry is the fallback to slot 0. A bar that
    // fell back on each of the five frames would add five.
    const std::size_t heard = camera->prefabs.size();
    for (int i = 0; i < 5; ++i)
        scene.RunFrame(kFrameStep);
    EXPECT_EQ(bar->VisibleButtons(), 1);
    EXPECT_EQ(bar->ButtonIndex(), 0);
    EXPECT_FALSE(bar->weaponButtons[3]->Owner().ActiveSelf());
    EXPECT_EQ(camera->prefabs.size(), heard + 1) << "one fallback, not one a frame";
}

}  // namespace
}  // namespace tf

/*
 * Plays through the user interface one frame at a time: Feed finds out which screen is showing,
 * then either passes the frame to a level player or presses one button. A press spans two calls,
 * down in one and up in the next, followed by a pause for the new screen. The level player is made
 * when the HUD first shows and kept afterwards; its existence tells the menu after the level from
 * the menu before it. Feeding ends back at that menu, or in a level that could not be completed.
 */
#include "screens/menu_autoplay.h"

#include <algorithm>

#include "core/game_manager.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_controls.h"
#include "screens/item_pack_ui.h"
#include "screens/level_ui.h"
#include "screens/loader_ui.h"
#include "screens/loading_ui.h"
#include "screens/main_menu_ui.h"
#include "screens/title_ui.h"

namespace tf {

namespace {

constexpr int kSettleFrames = 20;  // after a press, for the next screen to come up

template <class T>
T* Showing(const Scene& scene) {
    for (T* ui : scene.FindAll<T>()) {
        if (ui->Enabled()) return ui;
    }
    return nullptr;
}

// The first button under `root` that sends `message` and can be pressed now.
Button* ButtonFor(const SceneObject& root, std::string_view message) {
    for (Button* b : root.GetBehavioursInChildren<Button>()) {
        if (b->message == message && b->interactable && b->Enabled()) return b;
    }
    return nullptr;
}

}  // namespace

MenuAutoplay::MenuAutoplay(Scene& scene, bool feedInput, bool smash)
    : scene_(scene), feeds_(feedInput), smash_(smash) {
    // The feeder captures a bare this pointer, so the destructor has to take it out of the input
    // service again.
    if (feeds_) scene_.Service<Input>().SetFeeder([this](InputRecord& r) { return Feed(r); });
}

MenuAutoplay::~MenuAutoplay() {
    if (!feeds_) return;
    if (Input* in = scene_.FindService<Input>()) in->SetFeeder({});
}

std::string MenuAutoplay::CurrentScreen() const {
    // The first match wins: a HUD hides any menu still enabled behind it, and the loading screen,
    // which is pushed over the main menu, has to be tested before it.
    if (const LevelUI* hud = Showing<LevelUI>(scene_))
        return hud->CompletePanelShown() ? "completion" : "hud";
    if (Showing<LoadingUI>(scene_)) return "loading";
    if (Showing<MainMenuUI>(scene_)) return "menu";
    if (Showing<TitleUI>(scene_)) return "title";
    return {};  // the loader, or between screens
}

void MenuAutoplay::Click(InputRecord& record, Button& button) {
    const UiRect* rect = button.GetBehaviour<UiRect>();
    if (!rect) return;
    const Vec2 topLeft = rect->ScreenRect().Center();
    const float height = static_cast<float>(scene_.Service<Display>().height);
    // The rectangle counts y from the top, the mouse record from the bottom: at height 720 a
    // centre at y 100 becomes 620.
    record.mouse = Vec2(topLeft.x, height - topLeft.y);
    record.mouseButtons = 1;
    mouseDown_ = true;
    Log::Trace("Autoplay: pressing " + button.Owner().Path());
}

bool MenuAutoplay::Feed(InputRecord& record) {
    // Handled before the screen is looked up, so the release goes out even if the press has
    // already changed the screen.
    if (mouseDown_) {
        record.mouseButtons = 0;  // the release that makes the press a click
        mouseDown_ = false;
        wait_ = kSettleFrames;
        return true;
    }
    if (finished_) return false;

    const std::string screen = CurrentScreen();
    // Only changes are noted, and the empty name between screens is skipped, so title, nothing,
    // title gives one entry.
    if (!screen.empty() && (screens_.empty() || screens_.back() != screen)) {
        screens_.push_back(screen);
        wait_ = std::max(wait_, kSettleFrames);
    }
    if (screen == "hud") {
        // Made once and driven by the Feed calls below; coming back to the HUD later continues
        // with the same player.
        if (!level_ && !smasher_) {
            if (smash_)
                smasher_ = std::make_unique<SmashPlay>(scene_, false);
            else
                level_ = std::make_unique<Autoplay>(scene_, false);
            levelPlayed_ = CurrentLevelName(scene_);
        }
        if (smasher_) {
            const bool fed = smasher_->Feed(record);
            // A completed level leaves finished_ false, because the completion panel and the way
            // back to the menu are still to come.
            if (smasher_->Finished()) {
                summary_ = smasher_->Summary();
                if (!smasher_->Completed()) finished_ = true;
            }
            return fed;
        }
        const bool fed = level_->Feed(record);
        if (level_->Finished()) {
            summary_ = level_->Summary();
            if (!level_->Completed()) finished_ = true;  // stays in the level to show why
        }
        return fed;
    }
    // The HUD branch has returned by now, so the pause delays button presses but not the level
    // player.
    if (wait_ > 0) {
        --wait_;
        return false;
    }

    Button* press = nullptr;
    if (screen == "completion") {
        if (const LevelUI* hud = Showing<LevelUI>(scene_); hud && hud->completePanel)
            press = ButtonFor(*hud->completePanel.Get(), "OnMainMenu");
    } else if (screen == "menu") {
        if (level_ || smasher_) {
            // Back at the menu after the level: done.
            completed_ = level_ ? level_->Completed() : smasher_->Completed();
            finished_ = true;
            Log::Trace("Autoplay: back at the main menu");
            return false;
        }
        // A pack without an active level button is passed over; the outer break stops at the first
        // pack that offers one.
        for (ItemPackUI* pack : scene_.FindAll<ItemPackUI>()) {
            for (const Ref<Button>& b : pack->levelButtons) {
                if (b && b->Owner().ActiveInHierarchy()) {
                    press = b.Get();
                    break;
                }
            }
            if (press) break;
        }
    } else if (screen == "title") {
        if (const TitleUI* title = Showing<TitleUI>(scene_))
            press = ButtonFor(title->Owner(), "OnMainMenuButton");
    }
    // Nothing to press, as on the loading screen or while a button is not yet interactable; the
    // next frame looks again.
    if (!press) return false;
    Click(record, *press);
    return true;
}

}  // namespace tf

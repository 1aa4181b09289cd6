#include "screens/attract_mode.h"

#include "core/game_manager.h"
#include "platform/display/render_surface.h"
#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "screens/level_ui.h"
#include "screens/main_menu_ui.h"
#include "screens/menu_autoplay.h"
#include "screens/title_ui.h"

namespace tf {

namespace {

// Frames the way back to the title may take (a level still loading comes first).
constexpr int kReturnFrames = 600;

}  // namespace

AttractMode::AttractMode(Scene& scene) : scene_(scene) {
    scene_.Service<Input>();  // its stage first: this frame's devices are read when we tick
    scene_.AddStage(Scene::Stage::Input, [this](float realSeconds) { Tick(realSeconds); });
}

AttractMode::~AttractMode() = default;

bool AttractMode::Smashing() const {
    return player_ && player_->Smashes();
}

void AttractMode::Stop() {
    if (player_) {
        player_.reset();
        // Nothing the self-player held (a finger mid-drag) stays down.
        scene_.Service<Input>().ReleaseAll();
    }
    idle_ = 0;
}

TitleUI* AttractMode::ShowingTitle() const {
    for (TitleUI* title : scene_.FindAll<TitleUI>()) {
        if (title->Enabled() && title->Owner().ActiveInHierarchy()) return title;
    }
    return nullptr;
}

bool AttractMode::WindowOpen() const {
    const Renderer* renderer = scene_.FindService<Renderer>();
    const RenderSurface* surface = renderer ? renderer->Surface() : nullptr;
    return surface && surface->HasScreen();
}

void AttractMode::Tick(float realSeconds) {
    const Input& input = scene_.Service<Input>();
    const bool touched = input.DeviceInputThisFrame();
    if (player_) {
        if (touched) {
            Log::Trace("Attract mode: ended by the player");
            Stop();
            // The player gets the title screen back, not the self-player's half-played level.
            returning_ = kReturnFrames;
        } else if (player_->Finished()) {
            const bool atMenu = player_->Completed();
            Log::Trace("Attract mode: the self-player is done");
            Stop();
            // Back to the title, where the wait starts again.
            if (SceneObject* menu = MainMenuUI::Instance.Get(); atMenu && menu) {
                if (MainMenuUI* ui = menu->GetBehaviour<MainMenuUI>();
                    ui && menu->ActiveInHierarchy())
                    ui->OnBackButton();
            }
        }
        return;
    }
    if (returning_ > 0) {
        --returning_;
        StepBack();
        return;
    }
    const TitleUI* title = ShowingTitle();
    if (!title || touched || input.Replaying() || !(title->attractMode || WindowOpen())) {
        idle_ = 0;
        return;
    }
    idle_ += realSeconds;
    if (idle_ < title->attractSeconds) return;
    // Taking apart and smashing, in turn: the game's two halves.
    const bool smash = shows_++ % 2 == 1;
    Log::Trace(smash ? "Attract mode: the self-player starts, smashing"
                     : "Attract mode: the self-player starts");
    player_ = std::make_unique<MenuAutoplay>(scene_, true, smash);
}

void AttractMode::StepBack() {
    if (ShowingTitle()) {
        returning_ = 0;
        return;
    }
    GameManager& game = GameManager::GetInstance();
    for (LevelUI* hud : scene_.FindAll<LevelUI>()) {
        if (hud->Owner().ActiveInHierarchy() && !game.IsLevelDestroyed()) {
            hud->OnMainMenu();
            return;
        }
    }
    SceneObject* menu = MainMenuUI::Instance.Get();
    if (MainMenuUI* ui = menu ? menu->GetBehaviour<MainMenuUI>() : nullptr;
        ui && menu->ActiveInHierarchy())
        ui->OnBackButton();
}

}  // namespace tf

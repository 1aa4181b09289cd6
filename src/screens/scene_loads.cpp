#include "screens/scene_loads.h"

#include <filesystem>
#include <system_error>

#include "core/game_manager.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/storage.h"

namespace tf {

SceneLoads::SceneLoads(Scene& scene) : scene_(scene) {
    // Start of the frame: no behaviour code is running, so the scene can be replaced.
    scene.AddStage(Scene::Stage::Input, [this](float) { RunPending(); });
}

std::shared_ptr<const SceneLoad> SceneLoads::Begin(std::string sceneName) {
    if (pending_) {
        pending_->isDone = true;
        pending_->failed = true;
    }
    pending_ = std::make_shared<SceneLoad>();
    pending_->sceneName = std::move(sceneName);
    return pending_;
}

void SceneLoads::RunPending() {
    std::shared_ptr<SceneLoad> load = std::move(pending_);
    pending_.reset();
    if (!load) return;
    // Unloading first would leave nothing but the kept screens, all switched off, so a
    // scene that is not there is refused while the current one still stands.
    std::error_code error;
    if (!IsBareFileName(load->sceneName) ||
        !std::filesystem::is_regular_file(LevelsFolder() / load->sceneName / "scene.json", error)) {
        Log::Error("Scene not found: \"" + load->sceneName + "\"");
        load->failed = true;
        load->isDone = true;
        return;
    }
    Log::Trace("Loading scene " + load->sceneName);
    // Parts that fall apart while the old scene goes neither score nor count.
    GameManager::GetInstance().OnDestroyLevel();
    bool parsed = false;
    load->problems = LoadLevel(scene_, load->sceneName, &parsed);
    load->failed = !parsed;
    load->progress = 1;
    load->isDone = true;
}

}  // namespace tf

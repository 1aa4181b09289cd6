// Scene loads asked for by screens. A screen cannot replace the scene it runs in while its
// own code runs, so a load asked for during a frame runs at the start of the next frame,
// in the input stage, before any behaviour of that frame. Made with
// scene.Service<SceneLoads>().
#pragma once

#include <memory>
#include <string>

#include "platform/scene/scene.h"

namespace tf {

// One load: progress runs from 0 to 1 and isDone is set when it has finished (loaded or
// failed). Shared between the loads service and whoever asked; lives as long as either.
struct SceneLoad {
    std::string sceneName;
    float progress = 0;
    bool isDone = false;
    bool failed = false;  // the scene was not found or could not be read; nothing unloaded
    int problems = 0;     // problems logged while loading the scene file
};

class SceneLoads : public SceneService {
public:
    explicit SceneLoads(Scene& scene);

    // Asks for sceneName to replace the current scene (objects kept across loads
    // survive). A later request before the load runs replaces the earlier one, whose
    // handle is marked done and failed.
    std::shared_ptr<const SceneLoad> Begin(std::string sceneName);
    bool Pending() const { return pending_ != nullptr; }
    // Runs the waiting load now; the frame does it by itself, and so may a caller between
    // frames. A scene whose file does not exist is refused before anything is unloaded.
    void RunPending();

    // Set by a level started on its own that goes back to the menus: the start-up scene
    // then opens at the main menu (over the title) instead of the title. Read once.
    bool openMainMenu = false;

private:
    Scene& scene_;
    std::shared_ptr<SceneLoad> pending_;
};

}  // namespace tf

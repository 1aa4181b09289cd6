// The screen the game draws on: its size in pixels and density. The window (or the
// headless renderer) keeps it up to date; everything else reads it.
#pragma once

#include "platform/scene/scene.h"

namespace tf {

class Display : public SceneService {
public:
    explicit Display(Scene&) {}
    int width = 1280;  // pixels of the drawable area
    int height = 720;
    float dpi = 96;  // pixels per inch
    bool fullScreen = false;
    int targetFrameRate = 60;
    bool cursorLocked = false;   // the window hides the pointer and keeps it inside
    bool quitRequested = false;  // set by Quit(); the frame loop stops at the end of the frame
    void Quit() { quitRequested = true; }
    float Aspect() const { return height > 0 ? static_cast<float>(width) / height : 1.0f; }
};

}  // namespace tf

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
    // The mouse cursor is held in the window and hidden (turning the view with the mouse in
    // head-mounted mode); the window applies it before each frame's events.
    bool cursorLocked = false;
    bool quitRequested = false;  // set by Quit(); the frame loop stops at the end of the frame
    void Quit() { quitRequested = true; }
    float Aspect() const { return height > 0 ? static_cast<float>(width) / height : 1.0f; }
};

}  // namespace tf

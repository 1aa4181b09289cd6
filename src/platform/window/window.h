// The desktop window: SDL2 with an OpenGL 3.3 core context. It keeps the Display service
// up to date (size, density, full screen), polls window events in the Input stage of
// every frame and asks the game to quit when the window is closed or Escape is pressed.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/display/render_surface.h"

namespace tf {

class Scene;
class Display;

struct WindowOptions {
    std::string title = "Tinkerfall 3D";
    int width = 1280;  // window size in screen units (more pixels on high-density screens)
    int height = 720;
    bool fullScreen = false;  // the desktop's resolution, without a mode change
    bool vsync = true;
    bool escapeQuits = true;  // Escape asks the game to quit, like closing the window
};

class Window : public RenderSurface {
public:
    // Null (with the reason in `why`, when given) when there is no display to open on or
    // no OpenGL 3.3 core context to be had.
    static std::unique_ptr<Window> Create(const WindowOptions& options, std::string* why = nullptr);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool MakeCurrent() override;
    int Width() const override;
    int Height() const override;
    float Dpi() const override;
    bool HasScreen() const override { return true; }
    // Swaps the picture onto the screen, then waits so that frames keep to the Display's
    // frame-rate target (0 or less: no waiting beyond the display sync).
    void Present() override;

    // Joins the scene: the window polls its events in the scene's Input stage (through the
    // Input service once it exists) and writes the Display. One scene at a time.
    void Attach(Scene& scene);
    // Handles waiting window events: close and Escape ask to quit, resizes update the
    // Display, F11 and Alt+Enter toggle full screen; input events go to the Input service.
    void PollEvents();
    // Full screen is a borderless window over the whole display, so that it is the same
    // with or without a window manager (which may not honour a full-screen request).
    void SetFullScreen(bool on);
    bool FullScreen() const { return fullScreen_; }
    bool CloseRequested() const { return closeRequested_; }

private:
    Window() = default;
    void SyncDisplay();

    void* window_ = nullptr;   // SDL_Window
    void* context_ = nullptr;  // SDL_GLContext
    WindowOptions options_;
    Scene* scene_ = nullptr;
    Display* display_ = nullptr;
    bool fullScreen_ = false;
    bool cursorLocked_ = false;
    bool closeRequested_ = false;
    // Where the window was before it went full screen, to come back to.
    int restoreX_ = 0, restoreY_ = 0, restoreWidth_ = 0, restoreHeight_ = 0;
    std::chrono::steady_clock::time_point nextFrame_{};
};

}  // namespace tf

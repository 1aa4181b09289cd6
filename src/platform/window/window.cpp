/*
 * Opens an SDL window with its OpenGL context and keeps it in step with a scene's Display. Create
 * builds the whole window or returns null, Attach hooks PollEvents into the scene's input step,
 * and Present ends a frame. Traffic through the Display goes both ways: PollEvents compares its
 * fullScreen and cursorLocked with the window's own copies and applies differences, while
 * SyncDisplay writes size and density back. Until Attach is called there is no Display, so the
 * methods that use it check for null first.
 */
#include "platform/window/window.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/display/display.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"

#if __has_include("platform/input/input.h")
#include "platform/input/input.h"
// Set only when the input header exists in the build. It decides in Attach who calls PollEvents,
// and in PollEvents whether events are passed on.
#define TF_WINDOW_FEEDS_INPUT 1
#endif

namespace tf {

namespace {
// The header stores its handles as void* so that it names no SDL types; the casts back are done
// here.
SDL_Window* Sdl(void* w) {
    return static_cast<SDL_Window*>(w);
}
}  // namespace

std::unique_ptr<Window> Window::Create(const WindowOptions& options, std::string* why) {
    // Reads SDL's last error, so it has to run before any clean-up call that might replace that
    // message. This is why the failure paths below build the result first and return it last.
    auto fail = [&](const std::string& reason) -> std::unique_ptr<Window> {
        if (why) *why = reason + ": " + SDL_GetError();
        return nullptr;
    };
    // Keeps SDL from installing its own handlers for interrupt and terminate signals, which would
    // turn them into quit events. It only works when set before the video subsystem starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without a display server SDL would fall back to drivers that show nothing; a driver
    // named in SDL_VIDEODRIVER is taken as asked.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as unset.
        return v && *v;
    };
    if (!set("SDL_VIDEODRIVER") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        if (why) *why = "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)";
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("no display to open a window on");
    // SDL may return null here, and a std::string must not be built from null. The driver can only
    // be checked after initialising, because that is when SDL picks one.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!set("SDL_VIDEODRIVER") &&
        (driver == "offscreen" || driver == "dummy" || driver == "evdev")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (why) *why = "no display to open a window on (only SDL's " + driver + " driver)";
        return nullptr;
    }
    // Attributes have to be set before the window is created, since they affect the pixel format
    // it gets as well as the context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // the renderer draws into its own pictures
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Window* w =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         std::max(options.width, 64), std::max(options.height, 64), flags);
    if (!w) {
        auto result = fail("the window cannot be opened");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return result;
    }
    SDL_GLContext context = SDL_GL_CreateContext(w);
    if (!context) {
        auto result = fail("no OpenGL 3.3 core context");
        SDL_DestroyWindow(w);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return result;
    }
    // From here the Window owns both handles, and its destructor releases them along with the
    // subsystem. Plain `new` is used because the constructor is private, out of reach of
    // std::make_unique.
    std::unique_ptr<Window> window(new Window());
    window->window_ = w;
    window->context_ = context;
    window->options_ = options;
    // The swap interval set below applies to the current context, so this has to come first.
    SDL_GL_MakeCurrent(w, context);
    // No Display is attached yet, so this only changes the window and fullScreen_; Attach hands
    // the state on later.
    if (options.fullScreen) window->SetFullScreen(true);
    // Adaptive sync where the driver has it, else plain sync.
    if (options.vsync && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
    if (!options.vsync) SDL_GL_SetSwapInterval(0);
    return window;
}

// The context goes before the window it was made for. The last call balances the SDL_InitSubSystem
// in Create; SDL counts these, so other users of the video subsystem keep it.
Window::~Window() {
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(Sdl(window_));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::MakeCurrent() {
    if (SDL_GL_GetCurrentContext() == context_) return true;
    return SDL_GL_MakeCurrent(Sdl(window_), static_cast<SDL_GLContext>(context_)) == 0;
}

int Window::Width() const {
    int w = 0, h = 0;
    // Asks for pixels, not screen units; on a high-density screen the two differ.
    SDL_GL_GetDrawableSize(Sdl(window_), &w, &h);
    return w;
}

int Window::Height() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(Sdl(window_), &w, &h);
    return h;
}

float Window::Dpi() const {
    float ddpi = 0;
    int index = SDL_GetWindowDisplayIndex(Sdl(window_));
    if (index >= 0 && SDL_GetDisplayDPI(index, &ddpi, nullptr, nullptr) == 0 && ddpi > 0)
        return ddpi;
    // Unknown: 96 per screen unit, scaled by the drawable's pixels per unit.
    int units = 0, h = 0;
    SDL_GetWindowSize(Sdl(window_), &units, &h);
    // A window 1280 units wide with 2560 pixels reports 96 * 2 = 192.
    return units > 0 ? 96.0f * static_cast<float>(Width()) / units : 96.0f;
}

// Paces frames against a running deadline instead of sleeping a fixed time, so time spent on the
// frame counts towards its period. At 50 frames per second the period is 20 ms: with the last
// deadline at 100 and now at 105, the next is 120 and the wait is 15 ms.
void Window::Present() {
    SDL_GL_SwapWindow(Sdl(window_));
    int target = display_ ? display_->targetFrameRate : 0;
    if (target <= 0) return;
    using Clock = std::chrono::steady_clock;
    auto now = Clock::now();
    auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / target));
    // More than one period late, the old deadline is dropped, or a run of frames would follow
    // without any wait to catch up. This also gives the first call its starting point.
    if (nextFrame_ < now - period) nextFrame_ = now;  // fell behind: start over
    nextFrame_ += period;
    if (nextFrame_ > now) std::this_thread::sleep_until(nextFrame_);
}

void Window::Attach(Scene& scene) {
    scene_ = &scene;
    display_ = &scene.Service<Display>();
    // Copied before the first poll; otherwise PollEvents would take a differing Display value for
    // a request and switch the window back.
    display_->fullScreen = fullScreen_;
    SyncDisplay();
#ifdef TF_WINDOW_FEEDS_INPUT
    // The callback holds a bare `this`, and scene_ and display_ are plain pointers: the window
    // must stay alive as long as the scene can poll it, and the scene as long as the window is
    // used.
    scene.Service<Input>().SetEventPump([this] { PollEvents(); });
#else
    scene.AddStage(Scene::Stage::Input, [this](float) { PollEvents(); });
#endif
}

void Window::SyncDisplay() {
    if (!display_) return;
    display_->width = Width();
    display_->height = Height();
    display_->dpi = Dpi();
}

void Window::SetFullScreen(bool on) {
    if (on == fullScreen_) return;
    SDL_Window* w = Sdl(window_);
    if (on) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(w), 0), &bounds) != 0 ||
            bounds.w <= 0 || bounds.h <= 0) {
            Log::Error(std::string("Window: full screen cannot be switched: ") + SDL_GetError());
            // Withdraws the request. Left standing, it would differ from fullScreen_ at every
            // poll, and the switch would be tried and logged again each time.
            if (display_) display_->fullScreen = fullScreen_;
            return;
        }
        // Position and size must be saved before the border, position and size change, as leaving
        // full screen restores them.
        SDL_GetWindowPosition(w, &restoreX_, &restoreY_);
        SDL_GetWindowSize(w, &restoreWidth_, &restoreHeight_);
        SDL_SetWindowBordered(w, SDL_FALSE);
        SDL_SetWindowPosition(w, bounds.x, bounds.y);
        SDL_SetWindowSize(w, bounds.w, bounds.h);
        SDL_RaiseWindow(w);
    } else {
        SDL_SetWindowBordered(w, SDL_TRUE);
        // Both are 0 until a windowed size has been saved.
        if (restoreWidth_ > 0 && restoreHeight_ > 0) {
            SDL_SetWindowSize(w, restoreWidth_, restoreHeight_);
            SDL_SetWindowPosition(w, restoreX_, restoreY_);
        }
    }
    fullScreen_ = on;
    if (display_) display_->fullScreen = on;
    SyncDisplay();
}

void Window::PollEvents() {
    // The game asks for full screen through the Display.
    if (display_ && display_->fullScreen != fullScreen_) SetFullScreen(display_->fullScreen);
    // Acts only on a change. Locking hides the cursor and also grabs the window, so that the
    // pointer cannot leave it.
    if (display_ && display_->cursorLocked != cursorLocked_) {
        cursorLocked_ = display_->cursorLocked;
        SDL_ShowCursor(cursorLocked_ ? SDL_DISABLE : SDL_ENABLE);
        SDL_SetWindowGrab(Sdl(window_), cursorLocked_ ? SDL_TRUE : SDL_FALSE);
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                closeRequested_ = true;
                if (display_) display_->Quit();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    closeRequested_ = true;
                    if (display_) display_->Quit();
                } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                           e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
                    // Moving to another display can change the density even when the size stays
                    // the same.
                    SyncDisplay();
                }
                break;
            case SDL_KEYDOWN:
                // Key repeats are skipped, or holding F11 would flip full screen back and forth.
                if (e.key.repeat == 0) {
                    SDL_Keycode k = e.key.keysym.sym;
                    bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
                    if (k == SDLK_ESCAPE && options_.escapeQuits) {
                        closeRequested_ = true;
                        if (display_) display_->Quit();
                    } else if (k == SDLK_F11 || (alt && k == SDLK_RETURN)) {
                        SetFullScreen(!fullScreen_);
                    }
                }
                break;
            default:
                break;
        }
#ifdef TF_WINDOW_FEEDS_INPUT
        // Each `break` above leaves only the switch, so key presses handled there, such as Escape
        // or F11, reach the Input service too. Quit and window events stay here.
        if (scene_ && e.type != SDL_QUIT && e.type != SDL_WINDOWEVENT) {
            scene_->Service<Input>().HandleSdlEvent(&e);
        }
#endif
    }
}

}  // namespace tf

// The game's window on a display server of the test's own (Xvfb, started on a display
// number it finds free): closing it ends the game, F11 and Alt+Enter switch full screen,
// and a resize reaches the Display. The window's events go in through SDL's queue, as the
// display server's would.
#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/scene/driver.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {
namespace {

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 900;

// An Xvfb server for this test program; Xvfb picks the display number and tells it.
class Xvfb {
public:
    // Null with the reason in `why` when the server does not come up.
    static std::unique_ptr<Xvfb> Start(std::string* why) {
        int fds[2];
        if (::pipe(fds) != 0) {
            *why = std::string("no pipe: ") + std::strerror(errno);
            return nullptr;
        }
        const pid_t child = ::fork();
        if (child < 0) {
            *why = std::string("no fork: ") + std::strerror(errno);
            return nullptr;
        }
        if (child == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen =
                std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
            if (std::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(126);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                     "-fp", "built-ins", "-nolisten", "tcp", "-noreset",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        auto server = std::make_unique<Xvfb>(child);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&ready, 1, 20000) > 0) {
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            *why = "Xvfb did not start (is the package xvfb of scripts/packages.txt installed?)";
            return nullptr;
        }
        server->display_ = ":" + number.substr(0, number.find('\n'));
        return server;
    }
    ~Xvfb() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    explicit Xvfb(pid_t pid) : pid_(pid) {}
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& Display() const { return display_; }

private:
    pid_t pid_;
    std::string display_;
};

// One server for the whole program; each test opens its own window on it.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        server_ = Xvfb::Start(&why);
        why_ = why;
        if (!server_) return;
        ::setenv("DISPLAY", server_->Display().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        // SDL's video and its OpenGL library stay up for the whole program: unloaded, they
        // would leave what they keep for good at addresses the leak checker cannot name.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) SDL_GL_LoadLibrary(nullptr);
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        // Never skipped: a machine that runs the tests installs Xvfb with the game's packages.
        ASSERT_NE(server_, nullptr) << why_;
        Log::SetEcho(false);
        Log::Clear();
        WindowOptions options;
        options.width = 640;
        options.height = 360;
        options.vsync = false;
        std::string why;
        window_ = Window::Create(options, &why);
        ASSERT_NE(window_, nullptr) << why;
        window_->Attach(scene_);
        Settle();
    }
    void TearDown() override {
        window_.reset();
        Log::SetEcho(true);
    }

    // Lets the server's answers (mapping, resizes) arrive and be handled.
    void Settle() {
        for (int i = 0; i < 20; ++i) {
            SDL_PumpEvents();
            window_->PollEvents();
            SDL_Delay(10);
        }
    }
    Uint32 WindowId() const { return SDL_GetWindowID(SDL_GL_GetCurrentWindow()); }
    void PushKey(Uint32 type, SDL_Keycode key, Uint16 mods) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = WindowId();
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        e.key.keysym.mod = mods;
        SDL_PushEvent(&e);
    }
    Display& Screen() { return scene_.Service<Display>(); }

    static inline std::unique_ptr<Xvfb> server_;
    static inline std::string why_;
    Scene scene_;
    std::unique_ptr<Window> window_;
};

TEST_F(WindowTest, TheCloseButtonEndsTheGame) {
    DriverOptions run;
    run.frames = 600;
    run.keepGoing = [&] { return !Screen().quitRequested; };
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = WindowId();
    SDL_PushEvent(&close);
    EXPECT_EQ(RunFrames(scene_, run), 1) << "the frame that saw it was the last";
    EXPECT_TRUE(window_->CloseRequested());
    EXPECT_TRUE(Screen().quitRequested);
}

TEST_F(WindowTest, F11AndAltEnterSwitchFullScreenEveryKeyGoesToTheGame) {
    ASSERT_FALSE(window_->FullScreen());
    struct Case {
        const char* what;
        SDL_Keycode key;
        Uint16 mods;
        bool fullScreen;
    };
    const Case cases[] = {
        {"F11", SDLK_F11, KMOD_NONE, true},
        {"F11 again", SDLK_F11, KMOD_NONE, false},
        {"Alt+Enter", SDLK_RETURN, KMOD_LALT, true},
        {"Enter alone", SDLK_RETURN, KMOD_NONE, true},
        {"right Alt+Enter", SDLK_RETURN, KMOD_RALT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PushKey(SDL_KEYDOWN, c.key, c.mods);
        scene_.RunFrame(1.0f / 60);
        // The key itself reaches the game as well.
        EXPECT_TRUE(scene_.Service<Input>().GetKeyDown(c.key == SDLK_F11 ? "f11" : "return"));
        PushKey(SDL_KEYUP, c.key, c.mods);
        scene_.RunFrame(1.0f / 60);
        Settle();
        EXPECT_EQ(window_->FullScreen(), c.fullScreen);
        EXPECT_EQ(Screen().fullScreen, c.fullScreen);
        // The Display follows the window; full screen covers the whole screen.
        EXPECT_EQ(Screen().width, window_->Width());
        EXPECT_EQ(Screen().height, window_->Height());
        if (c.fullScreen) {
            EXPECT_EQ(Screen().width, kScreenWidth);
            EXPECT_EQ(Screen().height, kScreenHeight);
        }
    }
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

TEST_F(WindowTest, AResizeChangesTheDisplaySize) {
    ASSERT_EQ(Screen().width, 640);
    ASSERT_EQ(Screen().height, 360);
    SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 800, 500);
    Settle();
    EXPECT_EQ(Screen().width, 800);
    EXPECT_EQ(Screen().height, 500);
    EXPECT_FLOAT_EQ(Screen().Aspect(), 1.6f);
}

}  // namespace
}  // namespace tf

// Handing things to the desktop: opening a web link in the browser and a folder or file in
// the program that shows it. Programs are started with an argument vector, never through
// a shell, and only links that begin with http:// or https:// are opened.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/scene.h"

namespace tf {

// Starts a program found on the PATH with these arguments (argv[0] is the program).
class Launcher {
public:
    virtual ~Launcher() = default;
    // False when it could not be started. `input`, when not empty, is written to the
    // program's standard input.
    virtual bool Run(const std::vector<std::string>& argv, const std::string& input = {}) = 0;
};

// posix_spawnp; the child is not waited for beyond reaping it when it ends.
std::unique_ptr<Launcher> MakeSpawnLauncher();

// True for "http://..." and "https://..." (the scheme in any letter case) with something
// after it and no control characters or spaces.
bool IsWebLink(std::string_view url);

// The scene's way out to the desktop. Without a launcher (tests, headless runs) nothing is
// started; the request is still checked and logged.
class DesktopLinks : public SceneService {
public:
    explicit DesktopLinks(Scene&) {}
    std::unique_ptr<Launcher> launcher;

    // Opens a web link with xdg-open. Anything but an http(s) link is refused with an
    // error line; false then, or when the launcher failed.
    bool OpenURL(std::string_view url);
    // Opens a folder or file of ours (an absolute path) with xdg-open.
    bool OpenPath(const std::string& path);
    // Puts text on the desktop's clipboard through wl-copy (Wayland) or xclip.
    bool CopyToClipboard(const std::string& text);
};

}  // namespace tf

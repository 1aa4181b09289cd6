/*
 * Starts desktop programs for links, paths and clipboard text. DesktopLinks checks links and paths
 * and passes an argument vector to its Launcher; SpawnLauncher runs it with posix_spawnp, feeds
 * any input through a pipe and returns without waiting for the program to end. Success therefore
 * means that the program started, not that it did its work.
 */
#include "platform/display/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/scene/log.h"

extern char** environ;

namespace tf {

namespace {

class SpawnLauncher : public Launcher {
public:
    SpawnLauncher() {
        // Children that end are reaped by the system: the game never waits for them.
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        // Applies to the whole process: a child's exit status is discarded, so waitpid elsewhere
        // cannot collect it.
        sa.sa_flags = SA_NOCLDWAIT;
        sigaction(SIGCHLD, &sa, nullptr);
    }
    bool Run(const std::vector<std::string>& argv, const std::string& input) override {
        if (argv.empty()) return false;
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // posix_spawnp finds the end of the arguments by this null.
        args.push_back(nullptr);
        int pipeFds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!input.empty()) {
            // With O_CLOEXEC the child keeps just the copy made as its standard input. Had it also
            // inherited the write end, it would never read end of file.
            if (pipe2(pipeFds, O_CLOEXEC) != 0) {
                posix_spawn_file_actions_destroy(&actions);
                return false;
            }
            posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        }
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copy. If this one stayed open, writing to a program that had ended
        // would not fail but could block on a full pipe.
        if (pipeFds[0] >= 0) close(pipeFds[0]);
        if (pipeFds[1] >= 0) {
            if (rc == 0) {
                // A broken pipe (the program ended early) must not end the game.
                struct sigaction ignore {
                }, old{};
                ignore.sa_handler = SIG_IGN;
                sigaction(SIGPIPE, &ignore, &old);
                const char* p = input.data();
                std::size_t left = input.size();
                while (left > 0) {
                    // write may take part of the text, so the loop goes on from where it stopped.
                    ssize_t n = write(pipeFds[1], p, left);
                    if (n <= 0) break;
                    p += n;
                    left -= static_cast<std::size_t>(n);
                }
                sigaction(SIGPIPE, &old, nullptr);
            }
            close(pipeFds[1]);
        }
        // posix_spawnp returns the error number itself rather than through errno.
        if (rc != 0) {
            Log::Error("Cannot start " + argv[0] + ": " + std::strerror(rc));
            return false;
        }
        return true;
    }
};

// `prefix` must be in lower case, as only `s` is folded.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<Launcher> MakeSpawnLauncher() {
    return std::make_unique<SpawnLauncher>();
}

bool IsWebLink(std::string_view url) {
    std::size_t rest = 0;
    if (StartsWithNoCase(url, "https://")) {
        rest = 8;
    } else if (StartsWithNoCase(url, "http://")) {
        rest = 7;
    } else {
        return false;
    }
    if (url.size() <= rest) return false;
    for (char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

bool DesktopLinks::OpenURL(std::string_view url) {
    if (!IsWebLink(url)) {
        Log::Error("Refused to open a link that is not http or https: \"" + std::string(url) +
                   "\"");
        return false;
    }
    Log::Trace("Opening link " + std::string(url));
    return !launcher || launcher->Run({"xdg-open", std::string(url)});
}

bool DesktopLinks::OpenPath(const std::string& path) {
    // A leading slash also keeps xdg-open from reading the path as an option.
    if (path.empty() || path[0] != '/') {
        Log::Error("Refused to open \"" + path + "\": not a full path");
        return false;
    }
    Log::Trace("Opening " + path);
    return !launcher || launcher->Run({"xdg-open", path});
}

bool DesktopLinks::CopyToClipboard(const std::string& text) {
    if (!launcher) return true;
    // Wayland first, then X; whichever is there.
    if (std::getenv("WAYLAND_DISPLAY") && launcher->Run({"wl-copy"}, text)) return true;
    // Also reached when wl-copy did not start.
    return launcher->Run({"xclip", "-selection", "clipboard"}, text);
}

}  // namespace tf

// What every fuzz target does once before its first input: no log echo (the inputs are
// meant to be wrong) and preferences in a folder of its own, never the player's.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/scene/log.h"
#include "platform/storage/preferences.h"

namespace tf::fuzz {

inline std::filesystem::path EmptyFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path f =
            std::filesystem::temp_directory_path() / ("tf-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f / "empty");
        return f / "empty";
    }();
    return folder;
}

inline void QuietGame() {
    Log::SetEcho(false);
    OpenPreferences(EmptyFolder().parent_path() / "preferences.json");
}

}  // namespace tf::fuzz

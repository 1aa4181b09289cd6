// The game's one preference store (settings and per-level results).
#pragma once

#include <filesystem>

#include "platform/storage/storage.h"

namespace tf {

// The open store. Before any OpenPreferences it opens "preferences.json" in the config
// folder of ResolveStorageFolders(nullopt). The reference stays valid across reopening.
PreferenceStore& Preferences();

// Replaces the store with the one kept in `file` (the command line's data folder, tests).
void OpenPreferences(const std::filesystem::path& file);

}  // namespace tf

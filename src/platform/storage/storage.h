// Where the game keeps its files and how it writes them. Every file is written to a temporary
// name beside it and renamed into place, so a crash or a kill leaves the old file or the new
// one, never a mix. File names that come from level data or settings are bare names inside a
// folder the game chose, never paths.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tf {

struct StorageFolders {
    std::filesystem::path config;  // the preference store
    std::filesystem::path cache;   // may be emptied by the user at any time
    std::filesystem::path data;    // kept: photos, recordings
};

// Without a data dir: $XDG_CONFIG_HOME, $XDG_CACHE_HOME, $XDG_DATA_HOME (unset, empty or
// relative values fall back to ~/.config, ~/.cache, ~/.local/share), each + "/tinkerfall".
// With --data-dir DIR: DIR/config, DIR/cache, DIR/data. Creates nothing.
StorageFolders ResolveStorageFolders(const std::optional<std::filesystem::path>& dataDir);

// The folder holding one folder per level: the one set with SetLevelsFolder, else
// $TINKERFALL_LEVELS when set and not empty, else "levels" under the working directory.
std::filesystem::path LevelsFolder();
// An empty path goes back to the environment or the working directory.
void SetLevelsFolder(std::filesystem::path folder);
// The game's own levels folder, which holds the pieces every level includes
// (levels/common/): a level in a folder of its own (an imported model written elsewhere)
// still finds them. Empty until set.
std::filesystem::path SharedLevelsFolder();
void SetSharedLevelsFolder(std::filesystem::path folder);

// Creates the folder and its parents if missing; logs and returns false if that fails.
bool EnsureFolder(const std::filesystem::path& folder);

// Writes to a unique temporary file in the same folder, syncs it, renames it over `path` and
// syncs the folder. On failure logs one error line, removes the temporary and leaves the old
// file untouched. Does not create the folder.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or nothing (with an error line) if it is missing or cannot be read.
std::optional<std::string> ReadFile(const std::filesystem::path& path);

// True for a non-empty name without '/', '\\' or NUL that is not "." or "..".
bool IsBareFileName(std::string_view name);

// folder/name for a bare name; otherwise logs an error and returns nothing.
std::optional<std::filesystem::path> FileInFolder(const std::filesystem::path& folder,
                                                  std::string_view name);

// Ints, floats and strings by key, kept in one JSON file that is replaced atomically on every
// change. A key holds one type at a time: setting it under another type replaces it, and
// reading it under another type returns the fallback (an int key read as a float too).
// Floats read back bit-identical; NaN and infinities are refused with an error line, as are
// keys and strings that are not valid UTF-8.
//
// Each key is read on its own: a value the store cannot hold is reported as "Corrupt
// preference file for <key>" and that key starts afresh, every other key keeps its value. A
// file that is not a store at all is kept aside as <file>.corrupt (or .corrupt-2, -3, ...:
// an earlier copy is never replaced) and the store starts empty; a file that exists but
// cannot be read is left alone and the store then saves nothing.
//
// Several games may share one file: every change takes an advisory lock (flock on <file>.lock
// beside it), reads the file again, applies only the keys it changes and replaces the file,
// so that what another game stored in the meantime is kept (and read from then on).
class PreferenceStore {
public:
    // Loads `file` if it exists; creates nothing until the first change.
    explicit PreferenceStore(std::filesystem::path file);
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;
    PreferenceStore(PreferenceStore&&) = default;
    PreferenceStore& operator=(PreferenceStore&&) = default;

    int GetInt(std::string_view key, int fallback = 0) const;
    float GetFloat(std::string_view key, float fallback = 0) const;
    std::string GetString(std::string_view key, std::string fallback = {}) const;

    // Each writes the whole store unless the key already holds this exact value and type.
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);

    // Sets `key` to the text `merge` makes of the text the file holds under it now (null when
    // it holds none), read again under the lock: for records that another game may have
    // added to since this store read the file. The result is also what GetString returns.
    void MergeString(std::string_view key,
                     const std::function<std::string(const std::string* stored)>& merge);

    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();

    const std::filesystem::path& File() const { return file_; }

private:
    using Value = std::variant<int, float, std::string>;
    using Values = std::map<std::string, Value, std::less<>>;

    // What a file's text holds: false when it is not a store at all (`reason` says why).
    // Values it cannot hold are left out, and reported when `report` is set.
    static bool Parse(const std::string& text, Values& out, std::string& reason, bool report);

    template <class T>
    const T* Find(std::string_view key) const;
    void Set(std::string_view key, Value value);
    void Load();
    // Applies `change` to the file's current values under the lock, writes them and keeps
    // them as this store's values.
    void Change(const std::function<void(Values&)>& change);
    // Reads the file again (the lock is held): false when it cannot be read now.
    bool Reread(Values& out);
    // Moves a file that is not a store out of the way; false (logged) when it cannot.
    bool KeepAside(const std::string& reason);

    std::filesystem::path file_;
    Values values_;
    bool canSave_ = true;  // false once the file on disk could not be read or kept aside
    bool refusalLogged_ = false;
};

}  // namespace tf

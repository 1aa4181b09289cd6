/*
 * Resolves the folders for settings, cache, data and levels, and does the file work on plain
 * descriptors: whole-file reads, and writes through a synced temporary that is renamed into place.
 * On top of that sits the preference store, which answers reads from a map in memory. Setting,
 * merging and deleting go through Change, which takes the lock, rereads the file, applies a
 * callback to what it found, writes the result and adopts it as the new map. Load runs once, in
 * the constructor, and decides whether the store may save at all.
 */
#include "platform/storage/storage.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/scene/log.h"

namespace tf {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Tries $HOME, then the password database, then the temporary folder. An empty HOME counts as
// unset, which keeps files from landing in the working directory.
fs::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
        return pw->pw_dir;
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    Log::Error("No home folder (HOME is not set); keeping files under " + temp.string());
    return temp;
}

// The XDG folder named by `variable`, which must be absolute to count, else ~/`underHome`.
fs::path XdgFolder(const char* variable, const char* underHome) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') {
        return fs::path(value) / "tinkerfall";
    }
    return HomeFolder() / underHome / "tinkerfall";
}

// Reads the whole file; on failure returns nothing and leaves errno's value in `error`.
std::optional<std::string> ReadAll(const fs::path& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// write may take only part of the bytes, so the loop drops what was taken and offers the rest.
// After false, errno still tells why.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool WriteFailed(const fs::path& path, const char* step, int error) {
    Log::Error("Cannot write " + path.string() + " (" + step + "): " + std::strerror(error));
    return false;
}

// Makes a finished rename durable. Filesystems that cannot sync folders answer EINVAL.
void SyncFolder(const fs::path& folder, const fs::path& file) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && (::fsync(fd) == 0 || errno == EINVAL);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) {
        Log::Error("Wrote " + file.string() +
                   " but could not sync its folder: " + std::strerror(error));
    }
}

// Control characters (NUL among them) shown as '?' so that a bad name prints on one line.
std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast matters where char is signed: bytes of 0x80 and up would compare below 0x20,
        // and UTF-8 letters would turn into '?'.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return out;
}

// Lets the JSON library judge: dump throws on a string that is not valid UTF-8. Checking before a
// value enters the map keeps the dump in Change from throwing in the middle of a save.
bool IsValidUtf8(std::string_view text) {
    try {
        (void)Json(std::string(text)).dump();
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

// The parser stores numbers without a minus sign as unsigned and negative ones as signed, so both
// are checked against the int range. 2147483647 passes, 2147483648 is refused, and 3.0 is refused
// because it parses as a float.
std::optional<int> IntFromJson(const Json& j) {
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT_MAX)) return static_cast<int>(u);
    } else if (j.is_number_integer()) {
        const auto s = j.get<std::int64_t>();
        if (s >= INT_MIN && s <= INT_MAX) return static_cast<int>(s);
    }
    return std::nullopt;
}

// Whole numbers are accepted too, so 2 reads as 2.0f. The range test comes before the cast: 1e39
// is finite as a double but beyond FLT_MAX, about 3.4e38.
std::optional<float> FloatFromJson(const Json& j) {
    if (!j.is_number()) return std::nullopt;
    const double d = j.get<double>();
    if (!(std::fabs(d) <= FLT_MAX)) return std::nullopt;  // also refuses NaN
    return static_cast<float>(d);
}

}  // namespace

StorageFolders ResolveStorageFolders(const std::optional<fs::path>& dataDir) {
    if (dataDir) return {*dataDir / "config", *dataDir / "cache", *dataDir / "data"};
    return {XdgFolder("XDG_CONFIG_HOME", ".config"), XdgFolder("XDG_CACHE_HOME", ".cache"),
            XdgFolder("XDG_DATA_HOME", ".local/share")};
}

bool EnsureFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) return true;
    Log::Error("Cannot create folder " + folder.string() + ": " +
               (ec ? ec.message() : std::string("a file is in the way")));
    return false;
}

// The temporary is built beside the target because rename is atomic only within one filesystem.
// The order is write, sync, close, rename: renaming before the sync could leave, after a power
// cut, the new name on a file whose bytes never reached the disk.
bool WriteFileAtomically(const fs::path& path, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    // The process id separates games running at once and the counter separates calls within one,
    // as in preferences.json.tmp-4321-0. O_EXCL makes a name that is taken an error instead of a
    // shared file.
    const fs::path temp =
        path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return WriteFailed(path, "create temporary file", errno);

    const char* step = nullptr;
    if (!WriteAll(fd, bytes)) {
        step = "write";
    } else if (::fsync(fd) != 0) {
        step = "sync";
    }
    // Taken before close can change errno; it has meaning only when `step` is set. The first
    // failed step is the one reported, so a close error counts only after a successful write and
    // sync.
    int error = errno;
    if (::close(fd) != 0 && !step) {
        step = "close";
        error = errno;
    }
    if (!step && ::rename(temp.c_str(), path.c_str()) != 0) {
        step = "rename";
        error = errno;
    }
    if (step) {
        ::unlink(temp.c_str());
        return WriteFailed(path, step, error);
    }
    SyncFolder(path.has_parent_path() ? path.parent_path() : fs::path("."), path);
    return true;
}

std::optional<std::string> ReadFile(const fs::path& path) {
    int error = 0;
    std::optional<std::string> bytes = ReadAll(path, error);
    if (!bytes) Log::Error("Cannot read " + path.string() + ": " + std::strerror(error));
    return bytes;
}

bool IsBareFileName(std::string_view name) {
    // The length 3 is spelled out because NUL is one of the characters searched for and would
    // otherwise end the literal.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The check must come before the join: an absolute name would replace the folder in operator/, and
// ".." would climb out of it.
std::optional<fs::path> FileInFolder(const fs::path& folder, std::string_view name) {
    if (IsBareFileName(name)) return folder / name;
    Log::Error("Refusing file name \"" + Printable(name) + "\" for " + folder.string() +
               ": it must be a bare file name");
    return std::nullopt;
}

PreferenceStore::PreferenceStore(fs::path file) : file_(std::move(file)) {
    Load();
}

// Returns false only before anything is added to `out`. Past the object check, bad sections and
// entries are skipped one by one and the result is true. What is skipped is also absent from the
// next save, since Change writes just what was parsed.
bool PreferenceStore::Parse(const std::string& text, Values& out, std::string& reason,
                            bool report) {
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::exception& e) {
        reason = e.what();
        return false;
    }
    if (!doc.is_object()) {
        reason = "not a JSON object";
        return false;
    }
    auto bad = [report](const std::string& key, const std::string& why) {
        if (!report) return;
        Log::Error("Corrupt preference file for " + Printable(key));
        Log::Trace("Preference \"" + Printable(key) + "\" " + why + "; it starts afresh");
    };
    // The JSON library iterates objects in key order, so floats come before ints and ints before
    // strings. A key found in both floats and ints therefore keeps its float, as emplace leaves an
    // existing entry alone.
    for (const auto& [section, entries] : doc.items()) {
        const bool known = section == "ints" || section == "floats" || section == "strings";
        if (!known || !entries.is_object()) {
            if (report) {
                Log::Error("Preference file section \"" + Printable(section) + "\" " +
                           (known ? "is not an object" : "is unknown") + "; its keys are left out");
            }
            continue;
        }
        for (const auto& [key, j] : entries.items()) {
            std::optional<Value> value;
            if (section == "ints") {
                if (auto i = IntFromJson(j)) value = *i;
            } else if (section == "floats") {
                if (auto f = FloatFromJson(j)) value = *f;
            } else if (j.is_string()) {
                value = j.get<std::string>();
            }
            if (!value) {
                bad(key, "in \"" + section + "\" holds " + Printable(j.dump(-1, ' ', true)) +
                             ", which it cannot hold");
            } else if (!out.emplace(key, std::move(*value)).second) {
                bad(key, "appears in two sections; the first is kept");
            }
        }
    }
    return true;
}

// Null both for a missing key and for one held under another type, so the getters fall back in
// either case. The pointer goes into values_ and is good only until the next change.
template <class T>
const T* PreferenceStore::Find(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
}

int PreferenceStore::GetInt(std::string_view key, int fallback) const {
    const int* v = Find<int>(key);
    return v ? *v : fallback;
}

float PreferenceStore::GetFloat(std::string_view key, float fallback) const {
    const float* v = Find<float>(key);
    return v ? *v : fallback;
}

std::string PreferenceStore::GetString(std::string_view key, std::string fallback) const {
    const std::string* v = Find<std::string>(key);
    return v ? *v : fallback;
}

void PreferenceStore::SetInt(std::string_view key, int value) {
    Set(key, value);
}

void PreferenceStore::SetFloat(std::string_view key, float value) {
    if (!std::isfinite(value)) {
        Log::Error("Preference \"" + Printable(key) + "\" not set: " + std::to_string(value) +
                   " is not a finite number");
        return;
    }
    Set(key, value);
}

void PreferenceStore::SetString(std::string_view key, std::string_view value) {
    if (!IsValidUtf8(value)) {
        Log::Error("Preference \"" + Printable(key) + "\" not set: the text is not valid UTF-8");
        return;
    }
    Set(key, std::string(value));
}

// The callback runs inside Change, normally with the lock held. It must not set or delete keys of
// this store, because a second FileLock on the same lock file would wait for the first one
// forever. The pointer it gets is into the map being changed and must not be kept after the call.
void PreferenceStore::MergeString(
    std::string_view key, const std::function<std::string(const std::string* stored)>& merge) {
    if (!IsValidUtf8(key)) {
        Log::Error("Preference key \"" + Printable(key) + "\" refused: not valid UTF-8");
        return;
    }
    Change([&](Values& values) {
        auto it = values.find(key);
        const std::string* stored =
            it == values.end() ? nullptr : std::get_if<std::string>(&it->second);
        std::string merged = merge(stored);
        if (!IsValidUtf8(merged)) {
            Log::Error("Preference \"" + Printable(key) +
                       "\" not set: the text is not valid UTF-8");
            return;
        }
        values.insert_or_assign(std::string(key), std::move(merged));
    });
}

bool PreferenceStore::HasKey(std::string_view key) const {
    return values_.contains(key);
}

void PreferenceStore::DeleteKey(std::string_view key) {
    if (!values_.contains(key)) return;
    Change([&](Values& values) {
        // Looked up again here, since the reread file may no longer hold the key.
        if (auto it = values.find(key); it != values.end()) values.erase(it);
    });
}

void PreferenceStore::DeleteAll() {
    if (values_.empty()) return;
    Change([](Values& values) { values.clear(); });
}

void PreferenceStore::Set(std::string_view key, Value value) {
    if (!IsValidUtf8(key)) {
        Log::Error("Preference key \"" + Printable(key) + "\" refused: not valid UTF-8");
        return;
    }
    auto same = [](const Value& a, const Value& b) {
        const float* fa = std::get_if<float>(&a);
        const float* fb = std::get_if<float>(&b);
        // Floats compare by bits, so that 0 and -0 differ and each stored value is exact.
        return fa && fb ? std::bit_cast<std::uint32_t>(*fa) == std::bit_cast<std::uint32_t>(*fb)
                        : a == b;
    };
    // The test is against this store's own map, so repeating a value costs no lock, read or write.
    // Different types compare unequal: int 1 set over float 1 is a change and replaces it.
    if (auto it = values_.find(key); it != values_.end() && same(it->second, value)) return;
    Change([&](Values& values) { values.insert_or_assign(std::string(key), value); });
}

namespace {

// Holds an advisory lock on `path` (created if missing) while it lives. Without one (a
// folder that cannot hold the lock file) the change goes ahead unlocked, as with one game.
class FileLock {
public:
    explicit FileLock(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ < 0) return;
        // Waits until the other holder lets go, repeating the wait when a signal interrupts it.
        // Any other error ends the loop without the lock.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

// The lock sits on a file of its own because each save renames a new file over the preferences. A
// lock on those would stay with the replaced file and not hold back a game that opens the new one.
fs::path LockFileOf(const fs::path& file) {
    return file.string() + ".lock";
}

// Renames `from` to `to` unless `to` exists; false with errno set otherwise.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A filesystem without no-replace renames: a hard link fails just as well on a name
    // that is taken.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

// Tries .corrupt, then .corrupt-2, up to .corrupt-1000. Only a name that is taken leads to another
// try; any other error ends the search. The file is moved, not copied, so file_ is then free for a
// fresh save.
bool PreferenceStore::KeepAside(const std::string& reason) {
    const std::string printable = Printable(reason);  // parse errors quote the bad bytes
    constexpr int kMaxCopies = 1000;
    int error = 0;
    for (int n = 1; n <= kMaxCopies; ++n) {
        const fs::path aside =
            file_.string() + ".corrupt" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (RenameNoReplace(file_, aside)) {
            Log::Error("Corrupt preference file " + file_.string() + " (" + printable +
                       "), kept aside as " + aside.string() + "; starting with no preferences");
            return true;
        }
        error = errno;
        if (error != EEXIST) break;
    }
    Log::Error("Corrupt preference file " + file_.string() + " (" + printable +
               "), and it cannot be kept aside (" + std::strerror(error) +
               "); nothing will be saved");
    return false;
}

// canSave_ stays true for a missing file. It becomes false when a file is there that can be
// neither read nor moved aside, which keeps Change from replacing it.
void PreferenceStore::Load() {
    int error = 0;
    std::optional<std::string> text = ReadAll(file_, error);
    if (!text) {
        if (error == ENOENT || error == ENOTDIR) return;  // nothing saved yet
        canSave_ = false;
        Log::Error("Cannot read preference file " + file_.string() + ": " + std::strerror(error) +
                   "; it is left as it is and nothing will be saved");
        return;
    }
    std::string reason;
    if (Parse(*text, values_, reason, true)) return;
    values_.clear();
    // Another game may have replaced the file since it was read: keep aside only what is
    // still there, under the lock.
    FileLock lock(LockFileOf(file_));
    std::optional<std::string> now = ReadAll(file_, error);
    Values again;
    std::string ignored;
    // The same bytes would fail the same way, so only changed ones are parsed again.
    if (now && *now != *text && Parse(*now, again, ignored, true)) {
        values_ = std::move(again);
        return;
    }
    if (!now) return;  // gone meanwhile: nothing to keep aside
    canSave_ = KeepAside(reason);
}

bool PreferenceStore::Reread(Values& out) {
    int error = 0;
    std::optional<std::string> text = ReadAll(file_, error);
    if (!text) return false;
    std::string reason;
    if (Parse(*text, out, reason, false)) return true;
    // Damaged since this store read it: kept aside, and this store's own values go on.
    out.clear();
    KeepAside(reason);
    return false;
}

// Runs `change` exactly once on every path. Normally it works on the reread map, not on values_,
// so keys that other games saved survive. The order lock, reread, apply, write must hold, or a
// save made between the reread and the write would be lost.
void PreferenceStore::Change(const std::function<void(Values&)>& change) {
    if (!canSave_) {
        change(values_);
        if (!refusalLogged_) {
            Log::Error("Preferences not saved: " + file_.string() +
                       " could not be read or kept aside, so it is not replaced");
        }
        refusalLogged_ = true;
        return;
    }
    // The folder must exist before the lock file can be created in it. If it cannot be made, the
    // change lives in memory only.
    if (file_.has_parent_path() && !EnsureFolder(file_.parent_path())) {
        change(values_);
        return;
    }
    FileLock lock(LockFileOf(file_));
    Values values;
    if (!Reread(values)) values = values_;  // no file yet (or a damaged one): what this store has
    change(values);
    Json doc = {{"ints", Json::object()}, {"floats", Json::object()}, {"strings", Json::object()}};
    for (const auto& [key, value] : values) {
        if (const int* i = std::get_if<int>(&value)) {
            doc["ints"][key] = *i;
        } else if (const float* f = std::get_if<float>(&value)) {
            // A float widened to double prints with enough digits to come back bit-identical.
            doc["floats"][key] = static_cast<double>(*f);
        } else {
            doc["strings"][key] = std::get<std::string>(value);
        }
    }
    WriteFileAtomically(file_, doc.dump(2) + "\n");
    // Adopted even if the write failed, which WriteFileAtomically has logged, so the running game
    // goes on with the new value.
    values_ = std::move(values);
}

namespace {
// Built at first use, so it may be called during static initialization. Empty means no override.
fs::path& LevelsFolderOverride() {
    static fs::path folder;
    return folder;
}
}  // namespace

fs::path LevelsFolder() {
    if (!LevelsFolderOverride().empty()) return LevelsFolderOverride();
    const char* env = std::getenv("TINKERFALL_LEVELS");
    if (env && *env) return fs::path(env);
    return fs::path("levels");
}

void SetLevelsFolder(fs::path folder) {
    LevelsFolderOverride() = std::move(folder);
}

namespace {
fs::path& SharedFolder() {
    static fs::path folder;
    return folder;
}
}  // namespace

// Has no fallback, unlike LevelsFolder: callers must expect an empty path.
fs::path SharedLevelsFolder() {
    return SharedFolder();
}

void SetSharedLevelsFolder(fs::path folder) {
    SharedFolder() = std::move(folder);
}

}  // namespace tf

#include "core/game_save.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/packed_array.h"
#include "platform/scene/log.h"
#include "platform/storage/storage.h"

namespace tf {
namespace {

// Exactly `levelCount` entries: the stored ones first, then `fill`.
template <class T>
void FitToLevels(std::vector<T>& values, int levelCount, T fill) {
    values.resize(static_cast<std::size_t>(levelCount > 0 ? levelCount : 0), fill);
}

// The game's own arrays always hold one entry per level; an empty one is refused, since it
// would read back as corrupt.
bool Writable(bool empty, std::string_view typeName, std::string_view key) {
    if (!empty) return true;
    Log::Error(std::string(typeName) + " array cannot have 0 entries when setting " +
               std::string(key));
    return false;
}

// A stored time no completion can beat (NaN, zero, negative, minus infinity) would keep the
// level's real best time from ever being stored: it reads as no time yet, with one line.
void DropUnbeatableTimes(std::vector<float>& times) {
    std::string levels;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (times[i] > 0) continue;
        levels +=
            (levels.empty() ? "" : ", ") + std::to_string(i) + " (" + Log::Number(times[i]) + ")";
        times[i] = std::numeric_limits<float>::infinity();
    }
    if (levels.empty()) return;
    Log::Error(std::string(save_keys::kBestTimes) + ": levels " + levels +
               " hold no usable time; read as no best time yet");
}

bool ReadBool(const PreferenceStore& prefs, std::string_view key, bool fallback) {
    return prefs.GetInt(key, fallback ? 1 : 0) == 1;
}

}  // namespace

GameSave ReadGameSave(const PreferenceStore& prefs, int levelCount) {
    using namespace save_keys;
    GameSave save;
    // A present key is read whatever its type; a value that is not a packed array (an int
    // stored under the key reads as an empty text) is logged as corrupt by the unpacker.
    if (prefs.HasKey(kHiScores)) save.hiScores = UnpackInts(prefs.GetString(kHiScores), kHiScores);
    if (prefs.HasKey(kBestTimes)) {
        save.bestTimes = UnpackFloats(prefs.GetString(kBestTimes), kBestTimes);
        DropUnbeatableTimes(save.bestTimes);
    }
    if (prefs.HasKey(kLevelsCompleted)) {
        save.levelsCompleted = UnpackBools(prefs.GetString(kLevelsCompleted), kLevelsCompleted);
    }
    save.soundOn = ReadBool(prefs, kSoundOn, true);
    save.guideDots3d = ReadBool(prefs, kGuideDots3D, true);
    save.showCameraLookHelp = ReadBool(prefs, kShowCameraLookHelp, true);
    save.focusOnSelected = ReadBool(prefs, kFocusOnSelected, true);
    save.viewingMode3d = prefs.GetInt(kViewingMode3D, 0);
    save.graphicsQuality = prefs.GetInt(kGraphicsQuality, 0);
    save.slowMotion = prefs.GetFloat(kSlowMotion, 0.05f);

    FitToLevels(save.hiScores, levelCount, 0);
    FitToLevels(save.bestTimes, levelCount, std::numeric_limits<float>::infinity());
    FitToLevels(save.levelsCompleted, levelCount, false);
    return save;
}

namespace {

// Merges the array stored under `key` into `mine`, element by element with `better`, and
// writes the result. A stored value that cannot be read was reported when the game started
// and is replaced.
template <class T, class Unpack, class Pack, class Better>
void WriteMerged(PreferenceStore& prefs, std::string_view key, std::vector<T>& mine, Unpack unpack,
                 Pack pack, Better better) {
    prefs.MergeString(key, [&](const std::string* stored) {
        if (stored) {
            const std::vector<T> theirs = unpack(*stored, key, false);
            for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
                mine[i] = better(mine[i], theirs[i]);
            }
        }
        return pack(mine);
    });
}

}  // namespace

void WriteHiScores(PreferenceStore& prefs, GameSave& save) {
    if (!Writable(save.hiScores.empty(), "The Int32", save_keys::kHiScores)) return;
    WriteMerged(prefs, save_keys::kHiScores, save.hiScores, UnpackInts, PackInts,
                [](int a, int b) { return std::max(a, b); });
}

void WriteBestTimes(PreferenceStore& prefs, GameSave& save) {
    if (!Writable(save.bestTimes.empty(), "The Float", save_keys::kBestTimes)) return;
    // Only a time above 0 is one (see DropUnbeatableTimes).
    WriteMerged(prefs, save_keys::kBestTimes, save.bestTimes, UnpackFloats, PackFloats,
                [](float a, float b) { return b > 0 && b < a ? b : a; });
}

void WriteLevelsCompleted(PreferenceStore& prefs, GameSave& save) {
    if (!Writable(save.levelsCompleted.empty(), "The bool", save_keys::kLevelsCompleted)) return;
    // vector<bool> hands out proxies: merge through plain bools.
    prefs.MergeString(save_keys::kLevelsCompleted, [&](const std::string* stored) {
        if (stored) {
            const std::vector<bool> theirs =
                UnpackBools(*stored, save_keys::kLevelsCompleted, false);
            for (std::size_t i = 0; i < save.levelsCompleted.size() && i < theirs.size(); ++i) {
                if (theirs[i]) save.levelsCompleted[i] = true;
            }
        }
        return PackBools(save.levelsCompleted);
    });
}

}  // namespace tf

#include "core/game_save.h"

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

void WriteHiScores(PreferenceStore& prefs, const GameSave& save) {
    if (!Writable(save.hiScores.empty(), "The Int32", save_keys::kHiScores)) return;
    prefs.SetString(save_keys::kHiScores, PackInts(save.hiScores));
}

void WriteBestTimes(PreferenceStore& prefs, const GameSave& save) {
    if (!Writable(save.bestTimes.empty(), "The Float", save_keys::kBestTimes)) return;
    prefs.SetString(save_keys::kBestTimes, PackFloats(save.bestTimes));
}

void WriteLevelsCompleted(PreferenceStore& prefs, const GameSave& save) {
    if (!Writable(save.levelsCompleted.empty(), "The bool", save_keys::kLevelsCompleted)) return;
    prefs.SetString(save_keys::kLevelsCompleted, PackBools(save.levelsCompleted));
}

}  // namespace tf

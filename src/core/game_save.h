// What persists between runs: per-level results and the player's settings, as read from the
// preference store. GameManager owns the one copy and writes each key back when it changes.
#pragma once

#include <string_view>
#include <vector>

namespace tf {

class PreferenceStore;

// Preference keys. Per-level arrays are packed array values (core/packed_array.h); booleans
// are integers 1 / 0 and read as true only when exactly 1.
namespace save_keys {
inline constexpr std::string_view kHiScores = "HiScores";
inline constexpr std::string_view kBestTimes = "BestTimes";
inline constexpr std::string_view kLevelsCompleted = "LevelsCompleted";
inline constexpr std::string_view kSoundOn = "SoundOn";
inline constexpr std::string_view kViewingMode3D = "ViewingMode3D";
inline constexpr std::string_view kGuideDots3D = "GuideDots3D";
inline constexpr std::string_view kShowCameraLookHelp = "ShowCameraLookHelp";
inline constexpr std::string_view kFocusOnSelected = "FocusOnSelected";
inline constexpr std::string_view kGraphicsQuality = "GraphicsQuality";
inline constexpr std::string_view kSlowMotion = "SlowMotion";
}  // namespace save_keys

struct GameSave {
    std::vector<int> hiScores;          // per level
    std::vector<float> bestTimes;       // per level, seconds; positive infinity = none yet
    std::vector<bool> levelsCompleted;  // per level
    bool soundOn = true;
    int viewingMode3d = 0;  // 0 wiggle, 1 cross-eye, 2 parallel-eye, 3 side-by-side, 4 head-mounted
    bool guideDots3d = true;
    bool showCameraLookHelp = true;
    bool focusOnSelected = true;
    int graphicsQuality = 0;   // 0 low, 1 medium, 2 high, 3 ultra
    float slowMotion = 0.05f;  // time scale
};

// Every key with its default. The per-level arrays come back with exactly `levelCount`
// entries: a missing or unusable value gives all defaults, a shorter one is padded with
// defaults, a longer one keeps its first `levelCount`. Writes nothing.
GameSave ReadGameSave(const PreferenceStore& prefs, int levelCount);

// Writes one per-level array under its key, merged level by level with what the file holds
// now (another game on the same data folder may have stored results since): the higher
// score, the shorter time, completed in either. `save` then holds the merged array.
void WriteHiScores(PreferenceStore& prefs, GameSave& save);
void WriteBestTimes(PreferenceStore& prefs, GameSave& save);
void WriteLevelsCompleted(PreferenceStore& prefs, GameSave& save);

}  // namespace tf

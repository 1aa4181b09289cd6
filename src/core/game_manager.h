// The one game-state object of the run: which level is played, how many counted parts are
// still assembled, the score and the level timer. It decides when a level is complete,
// stores the results and owns the player's settings (GameSave), written back key by key to
// the game's preference store as they change. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "core/game_save.h"

namespace tf {

class Disassemble;
class Scene;
struct Time;

class GameManager {
public:
    // The length of every per-level array.
    static constexpr int numberOfLevels = 36;

    // The single instance, created on first use from Preferences().
    static GameManager& GetInstance();
    // Forgets the instance so that the next GetInstance creates it afresh (tests).
    static void ResetInstance();

    // Loads the saved record from Preferences(). Constructing one while the instance exists
    // logs an error; the extra object works but is not the instance.
    GameManager();
    ~GameManager();
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    // Starts level `levelNo` (0 to numberOfLevels - 1): stops the timer, clears the score
    // and counts the scene's assembled, not optional parts, switched-off objects included.
    // The timer reads game time from `scene` from now on, until the scene goes. A level
    // number out of range is logged; the level is played but no results are read or kept.
    void OnLoadLevel(int levelNo, Scene& scene);
    // The level is being torn down: reports of disassembled parts are ignored from now on.
    void OnDestroyLevel() { levelDestroyed = true; }
    // No level is being played (none loaded yet, or it is being torn down).
    bool IsLevelDestroyed() const { return levelDestroyed; }
    // A part has just become disassembled: scores its mesh vertices and counts it off.
    void OnDisassemble(Disassemble& dis);
    // Stops the timer and stores the results of the current level.
    void CompleteLevel();
    // Starts (or stops) the level timer; does nothing once the level is complete.
    void EnableTimer(bool enable);

    bool IsLevelCompleted() const { return totalParts == 0; }
    bool HasLevelBeenCompleted() const;
    int GetScore() const { return score; }
    int GetParts() const { return totalParts; }
    // Game seconds since the timer started; the last value while it is stopped.
    float GetTime();
    int GetHiScore() const;
    // Seconds; positive infinity when the level has no best time.
    float GetBestTime() const;

    // "mm:ss", at most 59:59.
    std::string GetTimeString();
    // "mm:ss.cc" of the completed level's time, at most 59:59.00.
    std::string GetEndTimeString() const;
    // "mm:ss.cc" of the best time, minutes uncapped; "--:--.--" when there is none.
    std::string GetBestTimeString() const;

    // Settings. A setter writes its key at once, and only when the value changes.
    bool GetSoundOn() const { return save.soundOn; }
    void SetSoundOn(bool on);
    int GetViewingMode3D() const { return save.viewingMode3d; }
    void SetViewingMode3D(int mode);
    bool GetGuideDots3D() const { return save.guideDots3d; }
    void SetGuideDots3D(bool on);
    bool GetShowCameraLookHelp() const { return save.showCameraLookHelp; }
    void SetShowCameraLookHelp(bool on);
    bool GetFocusOnSelected() const { return save.focusOnSelected; }
    void SetFocusOnSelected(bool on);
    int GetGraphicsQuality() const { return save.graphicsQuality; }
    void SetGraphicsQuality(int quality);
    // Time scale of slow-motion explosions and launches.
    float GetSlowMotion() const { return save.slowMotion; }
    void SetSlowMotion(float scale);

    const GameSave& Save() const { return save; }

private:
    // Game seconds of the scene of the current level; 0 when there is none.
    double Now() const;
    bool LevelInRange() const { return level >= 0 && level < numberOfLevels; }

    int level = 0;
    int score = 0;
    float time = 0;       // seconds, the last timer value computed
    int totalParts = 1;   // counted parts still assembled
    double baseTime = 0;  // game seconds at which the timer last started
    float endTime = 0;    // seconds the completed level took
    GameSave save;
    bool timerEnable = false;
    bool levelDestroyed = true;  // reports of disassembled parts are ignored while set
    const Time* sceneTime = nullptr;
    std::weak_ptr<int> sceneAlive;  // expires when the scene of sceneTime goes
};

}  // namespace tf

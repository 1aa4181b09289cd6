#include "core/game_manager.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/achievement_manager.h"
#include "parts/disassemble.h"
#include "platform/render/mesh.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/storage/preferences.h"

namespace tf {
namespace {

std::unique_ptr<GameManager>& Slot() {
    static std::unique_ptr<GameManager> instance;
    return instance;
}

// Lives as long as its scene, so that the game manager can tell when the scene's clock is
// gone.
struct SceneClock : SceneService {
    explicit SceneClock(Scene&) {}
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

// Longest time a text shows (about 31 years); keeps the arithmetic in range.
constexpr double kMaxShownSeconds = 1e9;

// "mm:ss" in whole seconds (truncated), or "mm:ss.cc" rounded to hundredths. Negative and
// undefined times show as zero; with `capped`, an hour or more shows as 59:59(.00).
std::string MinutesSeconds(double t, bool hundredths, bool capped) {
    if (!(t > 0)) t = 0;
    t = std::min(t, kMaxShownSeconds);
    const long long perSecond = hundredths ? 100 : 1;
    const long long units = hundredths ? std::llround(t * 100) : static_cast<long long>(t);
    long long minutes = units / (60 * perSecond);
    long long rest = units % (60 * perSecond);
    if (capped && minutes >= 60) {
        minutes = 59;
        rest = 59 * perSecond;
    }
    char text[48];
    if (hundredths) {
        std::snprintf(text, sizeof text, "%02lld:%02lld.%02lld", minutes, rest / 100, rest % 100);
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld", minutes, rest);
    }
    return text;
}

// Shortest text that reads back as the same float ("45", "12.5").
std::string FloatText(float value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// Mesh vertices of every switched-on object with a mesh, from `object` down. A weapon
// placed on a part (on the "Weapon" layer) rides along but is not part of the model.
long long VerticesBelow(const SceneObject& object, int weaponLayer) {
    if (!object.ActiveSelf()) return 0;
    long long count = 0;
    if (const auto& mesh = object.SharedMesh())
        count += static_cast<long long>(mesh->VertexCount());
    for (const SceneObject* child : object.Children()) {
        if (weaponLayer >= 0 && child->Layer() == weaponLayer) continue;
        count += VerticesBelow(*child, weaponLayer);
    }
    return count;
}

// By the switches of the object and its ancestors, so that a part reported while it is
// being destroyed scores what it showed.
long long VerticesIn(const SceneObject& object) {
    for (const SceneObject* o = object.Parent(); o; o = o->Parent()) {
        if (!o->ActiveSelf()) return 0;
    }
    return VerticesBelow(object, object.GetScene().LayerIndex("Weapon"));
}

}  // namespace

GameManager& GameManager::GetInstance() {
    std::unique_ptr<GameManager>& instance = Slot();
    if (!instance) instance = std::make_unique<GameManager>();
    return *instance;
}

void GameManager::ResetInstance() {
    Slot().reset();
}

GameManager::GameManager() : save(ReadGameSave(Preferences(), numberOfLevels)) {
    if (Slot()) Log::Error("this a singleton class, use MySingletonInstance.GetInstance() instead");
}

GameManager::~GameManager() = default;

double GameManager::Now() const {
    return sceneTime && !sceneAlive.expired() ? sceneTime->time : 0.0;
}

void GameManager::OnLoadLevel(int levelNo, Scene& scene) {
    sceneTime = &scene.GetTime();
    sceneAlive = scene.Service<SceneClock>().alive;
    timerEnable = false;
    level = levelNo;
    if (!LevelInRange()) {
        Log::Error("Level " + std::to_string(levelNo) + " is not between 0 and " +
                   std::to_string(numberOfLevels - 1) + ": its results are not kept");
    }
    baseTime = Now();
    score = 0;
    time = 0;
    totalParts = 0;
    levelDestroyed = false;
    for (Disassemble* dis : scene.FindAll<Disassemble>(true)) {
        if (dis->isOptional || dis->disassembleState != DisassembleState::Assembled) continue;
        // A part switched off in the level data still counts; the level may not be
        // completable, so say so.
        if (!dis->Owner().ActiveInHierarchy()) {
            Log::Error(dis->Owner().Name() + " is inactive " + "False");
        }
        totalParts += 1;
        dis->SetAssembleCounted();
    }
}

void GameManager::OnDisassemble(Disassemble& dis) {
    if (levelDestroyed) return;
    const SceneObject& object = dis.Owner();
    const int weaponLayer = object.GetScene().LayerIndex("Weapon");
    if ((weaponLayer >= 0 && object.Layer() == weaponLayer) || !dis.isScoring) return;

    const long long sum = score + VerticesIn(object);
    score = static_cast<int>(std::min<long long>(sum, INT_MAX));
    if (!dis.isOptional) {
        totalParts -= 1;
        dis.SetDisassembleCounted();
        if (totalParts == 0) CompleteLevel();
    }
    if (!dis.isExploded) AchievementManager::Instance(dis.GetScene()).IncrementStat("part", 1);
}

void GameManager::CompleteLevel() {
    timerEnable = false;
    endTime = static_cast<float>(Now() - baseTime);
    if (!LevelInRange()) return;
    const auto at = static_cast<std::size_t>(level);
    PreferenceStore& prefs = Preferences();

    save.levelsCompleted[at] = true;
    WriteLevelsCompleted(prefs, save);
    if (score > save.hiScores[at]) {
        save.hiScores[at] = score;
        WriteHiScores(prefs, save);
    }
    if (endTime < save.bestTimes[at]) {
        // Level data too easy to finish; the time is kept all the same.
        if (endTime < 60) Log::Error("Best time " + FloatText(endTime) + " too fast!");
        if (endTime > 0) {
            save.bestTimes[at] = endTime;
            WriteBestTimes(prefs, save);
        }
    }
}

void GameManager::EnableTimer(bool enable) {
    if (totalParts == 0) return;
    if (!timerEnable && enable) baseTime = Now();
    timerEnable = enable;
}

bool GameManager::HasLevelBeenCompleted() const {
    return LevelInRange() && save.levelsCompleted[static_cast<std::size_t>(level)];
}

float GameManager::GetTime() {
    if (timerEnable) time = static_cast<float>(Now() - baseTime);
    return time;
}

int GameManager::GetHiScore() const {
    return LevelInRange() ? save.hiScores[static_cast<std::size_t>(level)] : 0;
}

float GameManager::GetBestTime() const {
    return LevelInRange() ? save.bestTimes[static_cast<std::size_t>(level)]
                          : std::numeric_limits<float>::infinity();
}

std::string GameManager::GetTimeString() {
    return MinutesSeconds(GetTime(), false, true);
}

std::string GameManager::GetEndTimeString() const {
    return MinutesSeconds(endTime, true, true);
}

std::string GameManager::GetBestTimeString() const {
    const float best = GetBestTime();
    if (!std::isfinite(best)) return "--:--.--";
    return MinutesSeconds(best, true, false);
}

void GameManager::SetSoundOn(bool on) {
    if (on == save.soundOn) return;
    save.soundOn = on;
    Preferences().SetInt(save_keys::kSoundOn, on ? 1 : 0);
}

void GameManager::SetViewingMode3D(int mode) {
    if (mode == save.viewingMode3d) return;
    save.viewingMode3d = mode;
    Preferences().SetInt(save_keys::kViewingMode3D, mode);
}

void GameManager::SetGuideDots3D(bool on) {
    if (on == save.guideDots3d) return;
    save.guideDots3d = on;
    Preferences().SetInt(save_keys::kGuideDots3D, on ? 1 : 0);
}

void GameManager::SetShowCameraLookHelp(bool on) {
    if (on == save.showCameraLookHelp) return;
    save.showCameraLookHelp = on;
    Preferences().SetInt(save_keys::kShowCameraLookHelp, on ? 1 : 0);
}

void GameManager::SetFocusOnSelected(bool on) {
    if (on == save.focusOnSelected) return;
    save.focusOnSelected = on;
    Preferences().SetInt(save_keys::kFocusOnSelected, on ? 1 : 0);
}

void GameManager::SetGraphicsQuality(int quality) {
    if (quality == save.graphicsQuality) return;
    save.graphicsQuality = quality;
    Preferences().SetInt(save_keys::kGraphicsQuality, quality);
}

void GameManager::SetSlowMotion(float scale) {
    if (!std::isfinite(scale)) {
        Log::Error("Slow motion " + FloatText(scale) + " refused: not a number");
        return;
    }
    if (scale == save.slowMotion) return;
    save.slowMotion = scale;
    Preferences().SetFloat(save_keys::kSlowMotion, scale);
}

}  // namespace tf

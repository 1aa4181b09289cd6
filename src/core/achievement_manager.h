// Achievements and statistics. No achievements service is attached: unlocking an
// achievement logs "Achievement unlocked: NAME" and keeps the name, once, in the
// preference store under "Achievements" (newline-separated), where the settings screen
// lists it. Statistics are counted by name; leaderboards are not kept. Its operations are
// where a service would be attached.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/message.h"
#include "platform/scene/scene.h"

namespace tf {

class AchievementManager {
public:
    static constexpr const char* kPreferenceKey = "Achievements";

    // The single manager, made on first use.
    static AchievementManager& Instance();
    // Forgets the manager and its counts (tests).
    static void ResetInstance();

    // Adds `incValue` to the statistic `statName`.
    void IncrementStat(std::string_view statName, int incValue);
    // The count so far; 0 for a statistic never incremented.
    int GetStat(std::string_view statName) const;
    // Logs the unlock and keeps the name (an empty name is refused with an error line).
    void UnlockAchievement(std::string_view achName);
    void UpdateLeaderboard(std::string_view boardName, int score);  // no service: nothing
    void RequestStats() {}
    void ResetAllStats() {}

    // The achievements unlocked so far, in the order they were first unlocked.
    static std::vector<std::string> Unlocked();

private:
    std::map<std::string, int, std::less<>> stats_;
};

enum class AchievementCondition : std::int32_t {
    Disassemble = 0,
    TriggerEnter = 1,
    LinkedCrash = 2,
    CameraEnter = 3,
    LinkedTouch = 4,
    CollisionEnter = 5,
};
template <>
struct EnumNames<AchievementCondition> {
    static constexpr std::string_view names[] = {"Disassemble", "TriggerEnter", "LinkedCrash",
                                                 "CameraEnter", "LinkedTouch",  "CollisionEnter"};
};

enum class AchievementAction : std::int32_t { Achieve = 0, Increment = 1 };
template <>
struct EnumNames<AchievementAction> {
    static constexpr std::string_view names[] = {"Achieve", "Increment"};
};

class Collider;
class Disassemble;
enum class DisassembleState : std::int32_t;

// Watches for one event and then unlocks an achievement or adds 1 to a statistic. Only
// CameraEnter and CollisionEnter fire once; the others fire at every event.
class AchievementTracker : public Behaviour {
public:
    AchievementCondition condition = AchievementCondition::Disassemble;
    // TriggerEnter, LinkedCrash and CollisionEnter: the only object that counts; none: any.
    Ref<SceneObject> conditionParam;
    AchievementAction action = AchievementAction::Achieve;
    std::string achievementName;
    bool actionDone = false;  // run-time: the action has run at least once

    static void Reflect(TypeBuilder& t);
    void Created() override;
    void Update() override;

    void OnAchievementTracker(Ref<Disassemble> part);
    void OnLinkedDisassemble(DisassembleState state);
    void OnTriggerEnter(Ref<Collider> other);
    void OnLinkedCrash(SceneObject* crashed);
    void OnLinkedTouch(bool touched);
    void OnContactBegin(const CollisionRecord& collision);
    void DoAction();

private:
    Ref<Disassemble> dis_;  // the part that last announced itself
};

}  // namespace tf

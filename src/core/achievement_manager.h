// Achievements and statistics. No achievements service is attached: unlocking an
// achievement logs "Achievement unlocked: NAME" and keeps the name, once, in the
// preference store under "Achievements" (newline-separated), where the settings screen
// lists it. Statistics are counted by name; leaderboards are not kept. Its operations are
// where a service would be attached.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/scene/message.h"
#include "platform/scene/scene.h"

namespace tf {

struct Leaderboard {
    std::string name;
    int score = 0;
    bool valid = false;
    Leaderboard() = default;
    Leaderboard(std::string n, int s) : name(std::move(n)), score(s) {}
};

// A behaviour on the scene object "AchievementManager", made on first use and kept across
// level loads; a second manager destroys its object as soon as it is made.
class AchievementManager : public Behaviour {
public:
    static constexpr const char* kPreferenceKey = "Achievements";

    static inline Ref<AchievementManager> s_instance;  // the single manager

    std::map<std::string, Leaderboard> leaderboards;  // empty: no leaderboard service
    bool m_bRequestedStats = false;
    bool m_bStatsValid = false;  // statistics count only once a service says they are valid
    bool m_bStoreStats = false;
    int totalScrewsCount = 0;  // "screw"
    int totalPartsCount = 0;   // "part"
    int totalBombCount = 0;    // "bomb"

    // The manager; without one, a new object "AchievementManager" is made in `scene`.
    static AchievementManager& Instance(Scene& scene);
    // Destroys the manager (tests).
    static void ResetInstance();

    // Adds `incValue` to "screw", "part" or "bomb" once statistics are valid; other names
    // are ignored.
    void IncrementStat(std::string_view statName, int incValue);
    // The statistic's count; 0 for another name.
    int GetStat(std::string_view statName) const;
    // Logs the unlock and keeps the name (an empty name is refused with an error line).
    void UnlockAchievement(std::string_view achName);
    void UpdateLeaderboard(std::string_view boardName, int score);  // no service: nothing
    void RequestStats() { m_bRequestedStats = false; }
    void ResetAllStats() {}

    // The achievements unlocked so far, in the order they were first unlocked.
    static std::vector<std::string> Unlocked();

    void Created() override;
    void Destroyed() override;

protected:
    void ActiveChanged() override;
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

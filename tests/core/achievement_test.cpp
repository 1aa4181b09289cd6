// Achievement trackers: which event with which object fires them, which fire once, and
// what an unlock leaves behind (the log line and the name kept in the preferences).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/achievement_manager.h"
#include "core/game_manager.h"
#include "parts/disassemble.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/storage/preferences.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// The preferences are opened in a temporary folder, so the unlocks made here never reach the
// user's own.
class AchievementTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("tf_achievements_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        OpenPreferences(dir_ / "preferences.json");
        // Both managers are reached through static references that outlast a scene, so they are
        // reset before and after each test. TearDown runs while scene_ still exists.
        GameManager::ResetInstance();
        AchievementManager::ResetInstance();
    }
    void TearDown() override {
        GameManager::ResetInstance();
        AchievementManager::ResetInstance();
        fs::remove_all(dir_);
        Log::SetEcho(true);
    }
    // Puts every tracker on a new object of its own. A null param means that any object will do,
    // and the common name is the one Unlocks looks for.
    AchievementTracker& Tracker(AchievementCondition condition, SceneObject* param = nullptr,
                                AchievementAction action = AchievementAction::Achieve) {
        AchievementTracker& t = scene_.CreateObject("Tracker").AddBehaviour<AchievementTracker>();
        t.condition = condition;
        t.conditionParam = Ref<SceneObject>(param);
        t.action = action;
        t.achievementName = "Tinkerer";
        return t;
    }
    // Counts log lines rather than stored names: a name is stored once, so a second unlock would
    // show up only here. The comparison adds 0 or 1 for each line.
    int Unlocks() const {
        int n = 0;
        for (const LogLine& line : Log::Lines())
            n += line.text.find("Achievement unlocked: Tinkerer") != std::string::npos;
        return n;
    }

    Scene scene_;
    fs::path dir_;
};

TEST_F(AchievementTest, EachConditionFiresOnItsOwnEventForTheRightObject) {
    SceneObject& wanted = scene_.CreateObject("Wanted");
    SceneObject& stranger = scene_.CreateObject("Stranger");
    Collider& wantedCollider = wanted.AddBehaviour<BoxCollider>();
    Collider& strangerCollider = stranger.AddBehaviour<BoxCollider>();
    // Which object the tracker is told to wait for: none, the one the events below are about, or
    // another.
    enum Param { None, Match, Mismatch };
    struct Case {
        AchievementCondition condition;
        Param param;
        bool fires;
    };
    // LinkedTouch is tested without a param only, since its event names no object to compare.
    const Case cases[] = {
        {AchievementCondition::TriggerEnter, None, true},
        {AchievementCondition::TriggerEnter, Match, true},
        {AchievementCondition::TriggerEnter, Mismatch, false},
        {AchievementCondition::LinkedCrash, None, true},
        {AchievementCondition::LinkedCrash, Match, true},
        {AchievementCondition::LinkedCrash, Mismatch, false},
        {AchievementCondition::CollisionEnter, None, true},
        {AchievementCondition::CollisionEnter, Match, true},
        {AchievementCondition::CollisionEnter, Mismatch, false},
        {AchievementCondition::LinkedTouch, None, true},
        // A tracker hears every event but acts only on its own condition.
        {AchievementCondition::CameraEnter, None, false},
        {AchievementCondition::Disassemble, None, false},
    };
    for (const Case& c : cases) {
        AchievementTracker& t = Tracker(c.condition, c.param == Match      ? &wanted
                                                     : c.param == Mismatch ? &stranger
                                                                           : nullptr);
        // A statistic is raised instead of an unlock made, because its value gives the exact
        // number of times the tracker fired.
        t.action = AchievementAction::Increment;
        t.achievementName = "bomb";
        // A new manager starts the statistic at 0 for each case. Its valid flag has to be set
        // again afterwards, because increments are dropped until it is.
        AchievementManager::ResetInstance();
        AchievementManager::Instance(scene_).m_bStatsValid = true;
        // All four events are sent straight to the tracker, without physics. A tracker that
        // answered to more than its own condition would bring the statistic above 1. Those of
        // earlier cases stay in the scene but are sent nothing.
        t.OnTriggerEnter(Ref<Collider>(&wantedCollider));
        t.OnLinkedCrash(&wanted);
        CollisionRecord hit;
        hit.collider = Ref<Collider>(&wantedCollider);
        t.OnContactBegin(hit);
        t.OnLinkedTouch(false);
        EXPECT_EQ(AchievementManager::Instance(scene_).GetStat("bomb"), c.fires ? 1 : 0)
            << EnumNames<AchievementCondition>::names[static_cast<int>(c.condition)] << " param "
            << c.param;
    }
    (void)strangerCollider;
}

// The finished event carries a state but no part, so the tracker depends on the part announced to
// it before. An announcement is good for more than one event: the same part is asked again after
// isExploded is set.
TEST_F(AchievementTest, ATrackerOnAPartCountsItTakenOffByHandButNotThrownOffByABomb) {
    AchievementTracker& t = Tracker(AchievementCondition::Disassemble);
    // Nothing announced (or a part gone since): nothing counts.
    t.OnLinkedDisassemble(DisassembleState::Disassembled);
    EXPECT_EQ(Unlocks(), 0);
    Disassemble& part = scene_.CreateObject("Part").AddBehaviour<Disassemble>();
    t.OnAchievementTracker(Ref<Disassemble>(&part));
    t.OnLinkedDisassemble(DisassembleState::InProgress);
    EXPECT_EQ(Unlocks(), 0);
    t.OnLinkedDisassemble(DisassembleState::Disassembled);
    EXPECT_EQ(Unlocks(), 1);
    part.isExploded = true;
    t.OnLinkedDisassemble(DisassembleState::Disassembled);
    EXPECT_EQ(Unlocks(), 1);
    // The tracker was given a reference to this part, which now leads to a destroyed object; a
    // further event must neither count nor fail.
    scene_.Destroy(part.Owner());
    t.OnLinkedDisassemble(DisassembleState::Disassembled);
    EXPECT_EQ(Unlocks(), 1);
    // The unlock is kept once, under our own key, and read back after a restart.
    EXPECT_EQ(AchievementManager::Unlocked(), std::vector<std::string>{"Tinkerer"});
    OpenPreferences(dir_ / "preferences.json");
    EXPECT_EQ(AchievementManager::Unlocked(), std::vector<std::string>{"Tinkerer"});
}

// The box is 2 wide around the origin and so reaches from -1 to 1. The camera starts outside at z
// = -10 and is then put at x = 0.5, inside it.
TEST_F(AchievementTest, ACameraEnterTrackerFiresOnceAndNeedsACollider) {
    SceneObject& cam = scene_.CreateObject("Main Camera");
    cam.SetTag("MainCamera");
    cam.AddBehaviour<Camera>();
    cam.GetTransform().SetPosition(Vec3(0, 0, -10));
    // This tracker has no collider, so it has no space to enter. Its different name keeps it out
    // of the count of unlocks.
    AchievementTracker& bare = Tracker(AchievementCondition::CameraEnter);
    AchievementTracker& t = Tracker(AchievementCondition::CameraEnter);
    t.Owner().AddBehaviour<BoxCollider>().size = Vec3(2);
    bare.achievementName = "Nothing";
    scene_.RunFrame(1.0f / 60);
    EXPECT_EQ(Unlocks(), 0);
    cam.GetTransform().SetPosition(Vec3(0.5f, 0, 0));
    // The camera stays inside for five frames, and only the first of them may unlock.
    for (int i = 0; i < 5; ++i)
        scene_.RunFrame(1.0f / 60);
    EXPECT_EQ(Unlocks(), 1);
    EXPECT_TRUE(t.actionDone);
    EXPECT_FALSE(bare.actionDone);
}

// The first tracker unlocks once for two contacts, the second twice for two touches, whether true
// or false is passed, which makes 1 + 2 = 3 log lines. The stored list still holds one name.
TEST_F(AchievementTest, ACollisionTrackerFiresOnceOthersEveryTime) {
    SceneObject& other = scene_.CreateObject("Other");
    CollisionRecord hit;
    hit.collider = Ref<Collider>(&other.AddBehaviour<BoxCollider>());
    AchievementTracker& once = Tracker(AchievementCondition::CollisionEnter);
    once.OnContactBegin(hit);
    once.OnContactBegin(hit);
    EXPECT_EQ(Unlocks(), 1);
    AchievementTracker& every = Tracker(AchievementCondition::LinkedTouch);
    every.OnLinkedTouch(true);
    every.OnLinkedTouch(false);
    EXPECT_EQ(Unlocks(), 3);
    EXPECT_EQ(AchievementManager::Unlocked().size(), 1u);
}

// The first call to Instance creates the manager on an object of its own, and later calls return
// the same one. It has to outlive Unload, or the statistics would be lost with each level.
TEST_F(AchievementTest, OneManagerIsKeptAcrossLoadsAndASecondDestroysItself) {
    AchievementManager& first = AchievementManager::Instance(scene_);
    EXPECT_EQ(&AchievementManager::Instance(scene_), &first);
    EXPECT_EQ(first.Owner().Name(), "AchievementManager");
    scene_.Unload();
    ASSERT_TRUE(AchievementManager::s_instance);
    EXPECT_EQ(AchievementManager::s_instance.Get(), &first);
    // Adding the behaviour is enough to make the newcomer destroy its own object, as the static
    // reference is already taken. The object is looked at before the next frame, which takes it
    // out of the scene.
    AchievementManager& second = scene_.CreateObject("Another").AddBehaviour<AchievementManager>();
    EXPECT_FALSE(second.Owner().IsAlive()) << "destroyed at once";
    EXPECT_EQ(AchievementManager::s_instance.Get(), &first);
    scene_.RunFrame(1.0f / 60);
    EXPECT_EQ(scene_.FindAll<AchievementManager>().size(), 1u);
    // Statistics wait until they are valid (nothing here makes them so); unlocks do not.
    first.IncrementStat("screw", 2);
    EXPECT_EQ(first.GetStat("screw"), 0);
    // A dropped increment must not ask for the statistics to be stored either, whereas the unlock
    // below does so even before they are valid.
    EXPECT_FALSE(first.m_bStoreStats);
    first.UnlockAchievement("Tinkerer");
    EXPECT_EQ(Unlocks(), 1);
    EXPECT_TRUE(first.m_bStoreStats);
    first.m_bStatsValid = true;
    first.IncrementStat("screw", 2);
    // Valid statistics do not make every name count: 5 added to dial still reads back as 0, while
    // screw keeps its 2.
    first.IncrementStat("dial", 5);
    EXPECT_EQ(first.GetStat("screw"), 2);
    EXPECT_EQ(first.GetStat("dial"), 0);
    // Switched off and on again, it asks for its statistics afresh.
    first.SetEnabled(false);
    first.SetEnabled(true);
    EXPECT_FALSE(first.m_bStatsValid);
    // Once it goes, the next one asked for is a new one.
    scene_.Destroy(first.Owner());
    scene_.RunFrame(1.0f / 60);
    // The static reference notices that its object is gone, which is what lets Instance create a
    // successor. The final count of one shows that nothing of the old manager is left beside it.
    EXPECT_FALSE(AchievementManager::s_instance);
    EXPECT_NE(&AchievementManager::Instance(scene_), nullptr);
    EXPECT_EQ(scene_.FindAll<AchievementManager>().size(), 1u);
}

}  // namespace
}  // namespace tf

/*
 * Plays small levels against the game manager and checks what it counts, scores, times and keeps
 * in the preference store. A typical test fills the store, asks for the manager, builds parts in
 * the scene, loads a level, starts the timer, lets time pass and reports parts until the level
 * completes and its results are written. Stored values have to be in place before the manager is
 * created, because that is when it reads them. The managers, the preferences and the log are
 * shared by the whole process, so the fixture renews them around each test, and tests that loop
 * over cases repeat part of that themselves.
 */
#include "core/game_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/achievement_manager.h"
#include "core/packed_array.h"
#include "parts/disassemble.h"
#include "platform/render/mesh.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/storage/preferences.h"
#include "platform/storage/storage.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// As a best time, infinity means "no time yet": any finite time is smaller and so beats it, and it
// is shown as "--:--.--".
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kWeaponLayer = 9;

// Each test plays against its own preference file and a fresh game manager.
class GameManagerTest : public ::testing::Test {
protected:
    // The process id and the test name in the directory keep parallel runs apart. The directory is
    // emptied first, in case an earlier run with the same id ended before TearDown.
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("tf_game_manager_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = dir_ / "preferences.json";
        OpenPreferences(file_);
        // Dropped after the new file is open, so the manager that the first Game() call creates
        // reads this test's store and not the previous one's.
        GameManager::ResetInstance();
        AchievementManager::ResetInstance();
        scene_.SetLayerName(kWeaponLayer, "Weapon");
    }
    // The managers may have been handed scene_, which dies with the fixture right after this, so
    // they are dropped while it still exists.
    void TearDown() override {
        GameManager::ResetInstance();
        AchievementManager::ResetInstance();
        fs::remove_all(dir_);
        Log::SetEcho(true);
    }

    // Creates the manager on the first call after a reset, which is the moment the store is read.
    // Tests therefore fill the store first and call this afterwards.
    GameManager& Game() { return GameManager::GetInstance(); }
    PreferenceStore& Store() { return Preferences(); }

    // A part with a mesh of `vertices` vertices (none for 0).
    Disassemble& AddPart(const std::string& name, int vertices, SceneObject* parent = nullptr) {
        // The vertex count doubles as the part's score in these tests, so a part of 12 and a part
        // of 8 make a level worth 20. Passing a parent hangs the part below another object.
        SceneObject& o = scene_.CreateObject(name, parent);
        if (vertices > 0) o.SetSharedMesh(MeshOf(vertices));
        return o.AddBehaviour<Disassemble>();
    }
    // The positions stay at their default values, since the tests depend on how many there are and
    // not on where they lie.
    static std::shared_ptr<const Mesh> MeshOf(int vertices) {
        auto mesh = std::make_shared<Mesh>();
        mesh->positions.resize(static_cast<std::size_t>(vertices));
        return mesh;
    }

    // Lets `seconds` of game time pass in one frame.
    void Advance(float seconds) {
        // The time scale stretches one short frame: 100 seconds give a scale of 400, and 0.25 *
        // 400 is 100 again. A quarter is a power of two, so the division and the multiplication
        // add no rounding error to the times compared later.
        const float frame = 0.25f;
        scene_.SetTimeScale(seconds / frame);
        scene_.RunFrame(frame);
        // Back to normal speed, so that a later frame does not inherit the stretched one.
        scene_.SetTimeScale(1);
    }

    fs::path dir_;
    // Does not exist until something is stored, which lets tests use its absence as proof that
    // nothing was written.
    fs::path file_;
    Scene scene_;
};

TEST_F(GameManagerTest, FirstRunWithAnEmptyStoreGivesEveryDefault) {
    GameManager& game = Game();
    const GameSave& save = game.Save();
    EXPECT_EQ(save.hiScores, std::vector<int>(36, 0));
    EXPECT_EQ(save.bestTimes, std::vector<float>(36, kInf));
    EXPECT_EQ(save.levelsCompleted, std::vector<bool>(36, false));
    EXPECT_TRUE(game.GetSoundOn());
    EXPECT_TRUE(game.GetGuideDots3D());
    EXPECT_TRUE(game.GetShowCameraLookHelp());
    EXPECT_TRUE(game.GetFocusOnSelected());
    EXPECT_EQ(game.GetViewingMode3D(), 0);
    EXPECT_EQ(game.GetGraphicsQuality(), 0);
    EXPECT_FLOAT_EQ(game.GetSlowMotion(), 0.05f);
    EXPECT_EQ(game.GetBestTimeString(), "--:--.--");
    EXPECT_EQ(game.GetHiScore(), 0);
    EXPECT_FALSE(game.HasLevelBeenCompleted());
    // No level yet: one part "left", so the level does not read as complete.
    EXPECT_EQ(game.GetParts(), 1);
    EXPECT_FALSE(game.IsLevelCompleted());
    EXPECT_FALSE(fs::exists(file_)) << "creation writes nothing";
    EXPECT_TRUE(Log::Lines().empty());

    // Constructing a manager directly is possible but reports an error, and the instance handed
    // out before stays the current one.
    GameManager second;
    EXPECT_EQ(
        Log::Count("this a singleton class, use MySingletonInstance.GetInstance() instead", true),
        1u);
    EXPECT_EQ(&GameManager::GetInstance(), &game);
}

// A boolean setting is an int in the store, and just the value 1 counts as true: SoundOn holds 2
// and reads as false, although its default is true.
TEST_F(GameManagerTest, StoredSettingsAreReadAndBooleansAreTrueOnlyForOne) {
    Store().SetInt("SoundOn", 2);
    Store().SetInt("GuideDots3D", 0);
    Store().SetInt("ShowCameraLookHelp", 1);
    Store().SetFloat("FocusOnSelected", 1.0f);  // another type reads as the default
    Store().SetInt("ViewingMode3D", 3);
    Store().SetInt("GraphicsQuality", 2);
    Store().SetFloat("SlowMotion", 0.25f);
    GameManager& game = Game();
    EXPECT_FALSE(game.GetSoundOn());
    EXPECT_FALSE(game.GetGuideDots3D());
    EXPECT_TRUE(game.GetShowCameraLookHelp());
    // The float under this key is not taken for an int, so the default, true, applies.
    EXPECT_TRUE(game.GetFocusOnSelected());
    EXPECT_EQ(game.GetViewingMode3D(), 3);
    EXPECT_EQ(game.GetGraphicsQuality(), 2);
    EXPECT_FLOAT_EQ(game.GetSlowMotion(), 0.25f);
}

// An array of 30 entries gets six more on reading: 0 for scores, infinity for times and false for
// completion. The growth stays in memory until a completed level writes the arrays at their full
// length.
TEST_F(GameManagerTest, ShortStoredArraysGrowToEveryLevelAndTheFirstCompletionWrites36) {
    std::vector<int> scores;
    std::vector<float> times;
    std::vector<bool> done;
    for (int i = 0; i < 30; ++i) {
        scores.push_back(i + 1);
        times.push_back(100.0f + i);
        done.push_back(i % 2 == 0);
    }
    Store().SetString("HiScores", PackInts(scores));
    Store().SetString("BestTimes", PackFloats(times));
    Store().SetString("LevelsCompleted", PackBools(done));
    // The setters above have already reached the file, so this is its content before the manager
    // reads it.
    const std::string before = *ReadFile(file_);

    GameManager& game = Game();
    ASSERT_EQ(game.Save().hiScores.size(), 36u);
    ASSERT_EQ(game.Save().bestTimes.size(), 36u);
    ASSERT_EQ(game.Save().levelsCompleted.size(), 36u);
    for (int i = 0; i < 36; ++i) {
        const auto at = static_cast<std::size_t>(i);
        EXPECT_EQ(game.Save().hiScores[at], i < 30 ? i + 1 : 0) << i;
        EXPECT_EQ(game.Save().bestTimes[at], i < 30 ? 100.0f + i : kInf) << i;
        EXPECT_EQ(game.Save().levelsCompleted[at], i < 30 && i % 2 == 0) << i;
    }
    EXPECT_EQ(*ReadFile(file_), before) << "growing writes nothing";

    // Level 33 did not exist in the old build.
    Disassemble& part = AddPart("Lid", 8);
    game.OnLoadLevel(33, scene_);
    game.EnableTimer(true);
    Advance(100);
    // The only part is reported, so the level completes. Its 8 points beat the added 0 and its 100
    // seconds beat the added infinity, so both results are stored.
    game.OnDisassemble(part);
    ASSERT_TRUE(game.IsLevelCompleted());

    std::vector<int> storedScores = UnpackInts(Store().GetString("HiScores"), "HiScores");
    std::vector<float> storedTimes = UnpackFloats(Store().GetString("BestTimes"), "BestTimes");
    std::vector<bool> storedDone =
        UnpackBools(Store().GetString("LevelsCompleted"), "LevelsCompleted");
    ASSERT_EQ(storedScores.size(), 36u);
    ASSERT_EQ(storedTimes.size(), 36u);
    ASSERT_EQ(storedDone.size(), 36u);
    EXPECT_EQ(storedScores[33], 8);
    EXPECT_FLOAT_EQ(storedTimes[33], 100);
    EXPECT_TRUE(storedDone[33]);
    // Old entries keep their place: index 29 still holds 29 + 1 = 30 and index 28, being even, is
    // still completed. Index 31 was added by the growth and not played, so it still has no time.
    EXPECT_EQ(storedScores[29], 30);
    EXPECT_EQ(storedTimes[31], kInf);
    EXPECT_TRUE(storedDone[28]);
    EXPECT_FALSE(storedDone[29]);
}

// Entries past the 36th are dropped without a log line, because a longer array is not treated as
// damage.
TEST_F(GameManagerTest, LongerStoredArraysKeepTheirFirst36) {
    std::vector<int> scores;
    std::vector<float> times;
    std::vector<bool> done;
    for (int i = 0; i < 40; ++i) {
        scores.push_back(i * 10);
        times.push_back(60.0f + i);
        done.push_back(i % 3 == 0);
    }
    Store().SetString("HiScores", PackInts(scores));
    Store().SetString("BestTimes", PackFloats(times));
    Store().SetString("LevelsCompleted", PackBools(done));
    const GameSave& save = Game().Save();
    EXPECT_EQ(save.hiScores, std::vector<int>(scores.begin(), scores.begin() + 36));
    EXPECT_EQ(save.bestTimes, std::vector<float>(times.begin(), times.begin() + 36));
    EXPECT_EQ(save.levelsCompleted, std::vector<bool>(done.begin(), done.begin() + 36));
    EXPECT_TRUE(Log::Lines().empty());
}

// Damage to an array never stops the game: it falls back to its defaults. Each case spoils one key
// and leaves the others absent, which also shows that an absent key is not an error.
TEST_F(GameManagerTest, UnusableStoredArraysStartAfreshWithOneErrorLine) {
    struct Case {
        const char* what;
        std::function<void(PreferenceStore&)> store;
        const char* line;
    };
    // Arrays are stricter than single settings. A value of the wrong type under an array's key is
    // reported, while a setting of the wrong type quietly becomes its default.
    const std::vector<Case> cases = {
        {"not Base64", [](PreferenceStore& p) { p.SetString("HiScores", "not base64!"); },
         "Corrupt preference file for HiScores"},
        {"empty", [](PreferenceStore& p) { p.SetString("BestTimes", ""); },
         "Corrupt preference file for BestTimes"},
        {"an int under the key", [](PreferenceStore& p) { p.SetInt("HiScores", 5); },
         "Corrupt preference file for HiScores"},
        {"floats read as ints",
         [](PreferenceStore& p) {
             // The packed text carries the type of its elements, so valid data of another type is
             // recognised and gets a different message from corrupt data.
             p.SetString("HiScores", PackFloats({1, 2}));
         },
         "HiScores is not a Int32 array"},
        {"ints read as bools",
         [](PreferenceStore& p) {
             p.SetString("LevelsCompleted", PackInts({1, 2}));
         },
         "LevelsCompleted is not a boolean array"},
        // Type 2, count 100, one byte of bits.
        {"more bools declared than held",
         [](PreferenceStore& p) {
             // The count takes four bytes, lowest first. 100 bools at one bit each need 13 bytes
             // and just one follows, so the declared count must not be believed.
             p.SetString("LevelsCompleted", EncodeBase64({2, 100, 0, 0, 0, 0xff}));
         },
         "Corrupt preference file for LevelsCompleted"},
    };
    for (const Case& c : cases) {
        // The store is cleared and the old manager dropped before the damage is planted, so the
        // next Game() call reads this case's data alone.
        Store().DeleteAll();
        GameManager::ResetInstance();
        Log::Clear();
        c.store(Store());
        const GameSave& save = Game().Save();
        EXPECT_EQ(save.hiScores, std::vector<int>(36, 0)) << c.what;
        EXPECT_EQ(save.bestTimes, std::vector<float>(36, kInf)) << c.what;
        EXPECT_EQ(save.levelsCompleted, std::vector<bool>(36, false)) << c.what;
        EXPECT_EQ(Log::Count(c.line, true), 1u) << c.what;
        // The total is checked as well as the expected text, so a second message about the same
        // damage would fail the case.
        EXPECT_EQ(Log::Lines().size(), 1u) << c.what;
    }
}

TEST_F(GameManagerTest, SettersWriteOnlyWhenTheValueChanges) {
    struct Case {
        const char* key;
        // Sets the value the manager already has from an empty store, so it has to match that
        // setting's default.
        std::function<void(GameManager&)> same;
        std::function<void(GameManager&)> change;
        bool isFloat;
        float stored;  // what the change leaves under the key
    };
    const std::vector<Case> cases = {
        {"SoundOn", [](GameManager& g) { g.SetSoundOn(true); },
         [](GameManager& g) { g.SetSoundOn(false); }, false, 0},
        {"ViewingMode3D", [](GameManager& g) { g.SetViewingMode3D(0); },
         [](GameManager& g) { g.SetViewingMode3D(4); }, false, 4},
        {"GuideDots3D", [](GameManager& g) { g.SetGuideDots3D(true); },
         [](GameManager& g) { g.SetGuideDots3D(false); }, false, 0},
        {"ShowCameraLookHelp", [](GameManager& g) { g.SetShowCameraLookHelp(true); },
         [](GameManager& g) { g.SetShowCameraLookHelp(false); }, false, 0},
        {"FocusOnSelected", [](GameManager& g) { g.SetFocusOnSelected(true); },
         [](GameManager& g) { g.SetFocusOnSelected(false); }, false, 0},
        {"GraphicsQuality", [](GameManager& g) { g.SetGraphicsQuality(0); },
         [](GameManager& g) { g.SetGraphicsQuality(3); }, false, 3},
        {"SlowMotion", [](GameManager& g) { g.SetSlowMotion(0.05f); },
         [](GameManager& g) { g.SetSlowMotion(0.2f); }, true, 0.2f},
    };
    // The unchanged values go first for all settings. Once a single change has created the file,
    // its absence could no longer show that a setter wrote nothing.
    GameManager& game = Game();
    for (const Case& c : cases)
        c.same(game);
    EXPECT_FALSE(fs::exists(file_)) << "a setter with the current value writes nothing";

    for (const Case& c : cases) {
        c.change(game);
        ASSERT_TRUE(Store().HasKey(c.key)) << c.key;
        if (c.isFloat) {
            // The fallback of -1 differs from each expected value, so a key of the wrong type
            // cannot pass as a stored 0.
            EXPECT_FLOAT_EQ(Store().GetFloat(c.key, -1), c.stored) << c.key;
        } else {
            EXPECT_EQ(Store().GetInt(c.key, -1), static_cast<int>(c.stored)) << c.key;
        }
    }
    // A true boolean goes back as 1.
    game.SetSoundOn(true);
    EXPECT_EQ(Store().GetInt("SoundOn", -1), 1);

    // The next run reads what was written.
    GameManager::ResetInstance();
    // SoundOn was switched off and on again, so its stored 1 is read here. The other three were
    // left at their changed values, which differ from the defaults.
    EXPECT_TRUE(Game().GetSoundOn());
    EXPECT_FALSE(Game().GetGuideDots3D());
    EXPECT_EQ(Game().GetViewingMode3D(), 4);
    EXPECT_FLOAT_EQ(Game().GetSlowMotion(), 0.2f);
}

// Three parts count: A, its child B, and Hidden, which is switched off but still part of the
// level. The optional part and the two that are not in the assembled state are left out, both from
// the number and from the counted flag.
TEST_F(GameManagerTest, LoadingALevelCountsAssembledPartsThatAreNotOptional) {
    Disassemble& a = AddPart("A", 0);
    Disassemble& b = AddPart("B", 0, &a.Owner());
    Disassemble& hidden = AddPart("Hidden", 0);
    hidden.Owner().SetActive(false);
    Disassemble& optional = AddPart("Optional", 0);
    optional.isOptional = true;
    Disassemble& off = AddPart("Off", 0);
    off.disassembleState = DisassembleState::Disassembled;
    Disassemble& loose = AddPart("Loose", 0);
    loose.disassembleState = DisassembleState::InProgress;

    GameManager& game = Game();
    game.OnLoadLevel(2, scene_);
    EXPECT_EQ(game.GetParts(), 3);
    EXPECT_EQ(game.GetScore(), 0);
    EXPECT_FALSE(game.IsLevelCompleted());
    EXPECT_TRUE(a.GetAssembleCounted());
    EXPECT_TRUE(b.GetAssembleCounted());
    EXPECT_TRUE(hidden.GetAssembleCounted());
    EXPECT_FALSE(optional.GetAssembleCounted());
    EXPECT_FALSE(off.GetAssembleCounted());
    EXPECT_FALSE(loose.GetAssembleCounted());
    // Switched-off parts are counted but also reported by name, and nothing else is logged.
    EXPECT_EQ(Log::Count("Hidden is inactive False", true), 1u);
    EXPECT_EQ(Log::Lines().size(), 1u);
}

// Score, remaining parts and the achievement statistic follow separate rules. An optional part
// scores without lowering the count, a thrown-off part scores and counts without raising the
// statistic, and a part under a switched-off object counts without scoring.
TEST_F(GameManagerTest, ScoringAndCountingOfAReportedPart) {
    // The cases name just the members that differ from a plain part. Designated initialisers must
    // follow the order of declaration, so moving a member here means reordering the cases too.
    struct Case {
        const char* what;
        bool weaponLayer = false;
        bool isScoring = true;
        bool isOptional = false;
        bool isExploded = false;
        bool levelDestroyed = false;
        bool ancestorOff = false;  // the part hangs under a switched-off object
        int score;
        int parts;
        int partStat;
    };
    // The reported part has 8 vertices, an active child 4 and a switched-off child 100;
    // a second part keeps the level going.
    const std::vector<Case> cases = {
        {.what = "plain", .score = 12, .parts = 1, .partStat = 1},
        {.what = "on the Weapon layer", .weaponLayer = true, .score = 0, .parts = 2, .partStat = 0},
        {.what = "not scoring", .isScoring = false, .score = 0, .parts = 2, .partStat = 0},
        {.what = "optional", .isOptional = true, .score = 12, .parts = 1, .partStat = 1},
        {.what = "thrown off", .isExploded = true, .score = 12, .parts = 1, .partStat = 0},
        {.what = "level torn down", .levelDestroyed = true, .score = 0, .parts = 2, .partStat = 0},
        // It shows nothing, so it scores nothing, but it is counted off.
        {.what = "under a switched-off ancestor",
         .ancestorOff = true,
         .score = 0,
         .parts = 1,
         .partStat = 1},
    };
    for (const Case& c : cases) {
        // The last case's level is torn down first: its parts no longer count.
        Game().OnDestroyLevel();
        scene_.Unload();
        GameManager::ResetInstance();
        AchievementManager::ResetInstance();
        // Set on the new instance, after the reset above, since the reset discards the one that
        // carried the previous case's flag and statistics.
        AchievementManager::Instance(scene_).m_bStatsValid = true;
        // Never reported, so its 50 vertices must not appear in a score, and the level cannot
        // complete while it is left.
        AddPart("Keeper", 50);
        SceneObject* holder = nullptr;
        if (c.ancestorOff) {
            holder = &scene_.CreateObject("Holder");
        }
        Disassemble& part = AddPart("Part", 8, holder);
        // The score covers the part and its visible children: 8 + 4 = 12. The 100 of the hidden
        // child would show at once if it were added.
        scene_.CreateObject("Screw", &part.Owner()).SetSharedMesh(MeshOf(4));
        SceneObject& hidden = scene_.CreateObject("Hidden", &part.Owner());
        hidden.SetSharedMesh(MeshOf(100));
        hidden.SetActive(false);
        if (c.weaponLayer) part.Owner().SetLayer(kWeaponLayer);
        part.isScoring = c.isScoring;
        part.isOptional = c.isOptional;
        part.isExploded = c.isExploded;

        // Switched off before the level loads, and the part below it is still counted at the
        // start.
        if (holder) holder->SetActive(false);
        GameManager& game = Game();
        game.OnLoadLevel(0, scene_);
        // An optional part is not counted on loading, which leaves Keeper alone.
        const int partsAtStart = c.isOptional ? 1 : 2;
        ASSERT_EQ(game.GetParts(), partsAtStart) << c.what;
        if (c.levelDestroyed) game.OnDestroyLevel();
        game.OnDisassemble(part);

        EXPECT_EQ(game.GetScore(), c.score) << c.what;
        EXPECT_EQ(game.GetParts(), c.parts) << c.what;
        // The flag must agree with the number: a plain part takes it from 2 to 1 and is marked,
        // while an optional one leaves it at 1 and is not.
        EXPECT_EQ(part.GetDisassembleCounted(), partsAtStart - game.GetParts() == 1) << c.what;
        EXPECT_EQ(AchievementManager::Instance(scene_).GetStat("part"), c.partStat) << c.what;
        EXPECT_FALSE(game.IsLevelCompleted()) << c.what;
        EXPECT_FALSE(Store().HasKey("LevelsCompleted")) << c.what;
    }
}

// Score and time are judged separately, and an equal result does not replace the old one. A time
// of 45 is reported as too fast when it becomes the best time, but it is stored all the same.
TEST_F(GameManagerTest, CompletionStoresOnlyStrictlyBetterResults) {
    struct Case {
        const char* what;
        int storedScore;
        float storedTime;
        float took;  // game seconds from the first touch
        int wantScore;
        float wantTime;
        bool tooFast;
    };
    // The level scores 20.
    const std::vector<Case> cases = {
        {"better score and time", 10, 200, 90, 20, 90, false},
        {"equal score and time", 20, 90, 90, 20, 90, false},
        {"worse score and time", 30, 80, 90, 30, 80, false},
        {"first time, too fast", 0, kInf, 45, 20, 45, true},
        {"too fast but not better", 0, 30, 45, 20, 30, false},
    };
    for (const Case& c : cases) {
        // The store is emptied after the old manager is gone and filled before the next one is
        // created, so no case sees the results of the one before.
        scene_.Unload();
        GameManager::ResetInstance();
        Store().DeleteAll();
        Log::Clear();
        std::vector<int> scores(36, 0);
        std::vector<float> times(36, kInf);
        scores[5] = c.storedScore;
        times[5] = c.storedTime;
        Store().SetString("HiScores", PackInts(scores));
        Store().SetString("BestTimes", PackFloats(times));
        // Kept in packed form, so the comparison below covers all 36 levels and not just level 5.
        const std::string scoresBefore = Store().GetString("HiScores");
        const std::string timesBefore = Store().GetString("BestTimes");

        Disassemble& first = AddPart("First", 12);
        Disassemble& last = AddPart("Last", 8);
        GameManager& game = Game();
        game.OnLoadLevel(5, scene_);
        Advance(30);  // the timer waits for the first touch
        EXPECT_EQ(game.GetTime(), 0) << c.what;
        game.EnableTimer(true);
        // Reporting the first part leaves one over, so the timer keeps running through both
        // halves: 45 + 45 gives 90.
        game.OnDisassemble(first);
        Advance(c.took / 2);
        game.EnableTimer(true);  // a second touch does not restart the count
        Advance(c.took / 2);
        EXPECT_FLOAT_EQ(game.GetTime(), c.took) << c.what;
        game.OnDisassemble(last);
        ASSERT_TRUE(game.IsLevelCompleted()) << c.what;
        EXPECT_TRUE(game.HasLevelBeenCompleted()) << c.what;

        // Stopped for good: no further time passes, and the timer cannot restart.
        game.EnableTimer(true);
        Advance(10);
        EXPECT_FLOAT_EQ(game.GetTime(), c.took) << c.what;

        std::vector<int> storedScores = UnpackInts(Store().GetString("HiScores"), "HiScores");
        std::vector<float> storedTimes = UnpackFloats(Store().GetString("BestTimes"), "BestTimes");
        ASSERT_EQ(storedScores.size(), 36u) << c.what;
        ASSERT_EQ(storedTimes.size(), 36u) << c.what;
        EXPECT_EQ(storedScores[5], c.wantScore) << c.what;
        EXPECT_FLOAT_EQ(storedTimes[5], c.wantTime) << c.what;
        EXPECT_EQ(game.GetHiScore(), c.wantScore) << c.what;
        EXPECT_FLOAT_EQ(game.GetBestTime(), c.wantTime) << c.what;
        // The expected result equals the stored one exactly when no better one was played, and
        // then the whole array must be unchanged.
        if (c.wantScore == c.storedScore) {
            EXPECT_EQ(Store().GetString("HiScores"), scoresBefore) << c.what;
        }
        if (c.wantTime == c.storedTime) {
            EXPECT_EQ(Store().GetString("BestTimes"), timesBefore) << c.what;
        }
        // Completion itself is written every time.
        std::vector<bool> done =
            UnpackBools(Store().GetString("LevelsCompleted"), "LevelsCompleted");
        ASSERT_EQ(done.size(), 36u) << c.what;
        EXPECT_TRUE(done[5]) << c.what;
        EXPECT_EQ(Log::Count("Best time 45 too fast!", true), c.tooFast ? 1u : 0u) << c.what;
    }
}

// A stored best time that no time can beat (not a number, negative, zero) is no record: the
// next completion stores its time, and one error line says why the old one was dropped.
TEST_F(GameManagerTest, StoredBestTimesNoTimeCanBeatAreNoRecord) {
    // Comparisons with a NaN are false, so a plain "new time is smaller" test would keep it as the
    // record for ever. Zero and negative values would stay because no played time goes below them.
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    for (float stored : {kNaN, -kNaN, -5.0f, -kInf, 0.0f, -0.0f}) {
        SCOPED_TRACE(stored);
        scene_.Unload();
        GameManager::ResetInstance();
        Store().DeleteAll();
        Log::Clear();
        std::vector<float> times(36, kInf);
        // Two levels are spoiled but only level 5 is played, which shows that one message names
        // both and that the unplayed level is repaired too.
        times[5] = stored;
        times[7] = stored;
        Store().SetString("BestTimes", PackFloats(times));

        Disassemble& part = AddPart("Only", 12);
        GameManager& game = Game();
        EXPECT_EQ(Log::Count("BestTimes", true), 1u);  // once, for both levels
        EXPECT_EQ(Log::Count("BestTimes: levels 5 (" + Log::Number(stored) + "), 7 (", true), 1u);
        EXPECT_EQ(game.GetBestTimeString(), "--:--.--");
        game.OnLoadLevel(5, scene_);
        game.EnableTimer(true);
        Advance(75);
        game.OnDisassemble(part);
        ASSERT_TRUE(game.IsLevelCompleted());
        EXPECT_FLOAT_EQ(game.GetBestTime(), 75);
        const std::vector<float> saved = UnpackFloats(Store().GetString("BestTimes"), "BestTimes");
        ASSERT_EQ(saved.size(), 36u);
        EXPECT_FLOAT_EQ(saved[5], 75);
        EXPECT_EQ(saved[7], kInf);  // written back as no time yet
        // Still the single line from the start: neither the write on completion nor the unpacking
        // above reports the old values again.
        EXPECT_EQ(Log::Count("BestTimes", true), 1u);
    }
}

// One setting out of range in the file costs that setting only: every level's results and
// every other setting are still there, and the next write keeps them.
TEST_F(GameManagerTest, ASettingOutOfRangeInTheFileCostsOnlyThatSetting) {
    std::vector<int> scores(36, 0);
    std::vector<float> times(36, kInf);
    std::vector<bool> done(36, false);
    for (int i = 0; i < 36; ++i) {
        scores[static_cast<std::size_t>(i)] = 100 + i;
        // Level 4 gets 61.5 + 4 = 65.5 seconds and a score of 104, both better than the 70 seconds
        // and 12 points played below.
        times[static_cast<std::size_t>(i)] = 61.5f + static_cast<float>(i);
        done[static_cast<std::size_t>(i)] = true;
    }
    // SoundOn is one above the largest 32-bit int. The stream is a temporary that closes at the
    // end of this statement, so the file is complete before it is opened again.
    std::ofstream(file_) << R"({"ints": {"SoundOn": 2147483648, "GraphicsQuality": 2},
        "floats": {"SlowMotion": 0.1}, "strings": {"HiScores": ")"
                         << PackInts(scores) << R"(", "BestTimes": ")" << PackFloats(times)
                         << R"(", "LevelsCompleted": ")" << PackBools(done) << R"("}})";
    Log::Clear();
    OpenPreferences(file_);  // reads the file
    GameManager& game = Game();
    EXPECT_EQ(Log::Count("Corrupt preference file for SoundOn", true), 1u);
    EXPECT_EQ(Log::ErrorCount(), 1u);
    // The file is not set aside as corrupt, since its other values are still usable.
    EXPECT_FALSE(fs::exists(file_.string() + ".corrupt"));
    EXPECT_TRUE(game.GetSoundOn());  // the default
    EXPECT_EQ(game.GetGraphicsQuality(), 2);
    EXPECT_FLOAT_EQ(game.GetSlowMotion(), 0.1f);

    Disassemble& part = AddPart("Only", 12);
    game.OnLoadLevel(4, scene_);
    game.EnableTimer(true);
    Advance(70);
    game.OnDisassemble(part);
    ASSERT_TRUE(game.IsLevelCompleted());
    // Opening the file again makes the check read what was really written, not what the old store
    // held in memory.
    GameManager::ResetInstance();
    OpenPreferences(file_);
    const GameSave saved = ReadGameSave(Preferences(), 36);
    EXPECT_EQ(saved.hiScores, scores);
    EXPECT_EQ(saved.bestTimes, times);  // 70 does not beat 65.5
    EXPECT_EQ(saved.levelsCompleted, done);
    EXPECT_EQ(saved.graphicsQuality, 2);
}

// Two games on one data folder, both started before either finished a level: each write
// merges with the other's records level by level, so neither loses a result.
TEST_F(GameManagerTest, TwoGamesOnOneDataFolderKeepBothResults) {
    PreferenceStore first(file_);
    PreferenceStore second(file_);
    // Both copies are taken before either game writes, so each is out of date about the other's
    // level when its turn comes.
    GameSave a = ReadGameSave(first, 36);
    GameSave b = ReadGameSave(second, 36);

    a.hiScores[3] = 120;
    a.bestTimes[3] = 95;
    a.levelsCompleted[3] = true;
    WriteLevelsCompleted(first, a);
    WriteHiScores(first, a);
    WriteBestTimes(first, a);
    b.hiScores[5] = 80;
    b.hiScores[3] = 100;  // worse than the other game's
    b.bestTimes[5] = 70;
    b.bestTimes[3] = 90;  // better
    b.levelsCompleted[5] = true;
    // This copy says level 3 is not completed, yet the stored true must survive. For level 3 the
    // merge keeps the higher score, 120 over 100, and the shorter time, 90 over 95.
    WriteLevelsCompleted(second, b);
    WriteHiScores(second, b);
    WriteBestTimes(second, b);

    // A third store on the same file sees what is on disk, independent of what the two games
    // remember.
    const GameSave stored = ReadGameSave(PreferenceStore(file_), 36);
    EXPECT_EQ(stored.hiScores[3], 120);
    EXPECT_EQ(stored.hiScores[5], 80);
    EXPECT_EQ(stored.bestTimes[3], 90);
    EXPECT_EQ(stored.bestTimes[5], 70);
    EXPECT_TRUE(stored.levelsCompleted[3]);
    EXPECT_TRUE(stored.levelsCompleted[5]);
    // Writing also brings the merged records back into the save that was passed in.
    EXPECT_EQ(b.hiScores[3], 120);  // the second game now shows the first one's record
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

// The running text cuts off fractions, so 59.75 shows as 00:59, while the end text has hundredths:
// 425.5 is 7 * 60 + 5.5, or 07:05.50. From one hour on both stay at 59:59.
TEST_F(GameManagerTest, TimeTextsAndTheirCaps) {
    struct Case {
        float took;
        const char* running;
        const char* end;
    };
    const std::vector<Case> cases = {
        {425.5f, "07:05", "07:05.50"},
        {59.75f, "00:59", "00:59.75"},
        {3600.0f, "59:59", "59:59.00"},  // an hour exactly is already capped
        {3 * 3600.0f, "59:59", "59:59.00"},
    };
    for (const Case& c : cases) {
        scene_.Unload();
        GameManager::ResetInstance();
        Disassemble& part = AddPart("Part", 1);
        GameManager& game = Game();
        game.OnLoadLevel(1, scene_);
        EXPECT_EQ(game.GetTimeString(), "00:00");
        game.EnableTimer(true);
        Advance(c.took);
        EXPECT_EQ(game.GetTimeString(), c.running) << c.took;
        game.OnDisassemble(part);
        EXPECT_EQ(game.GetEndTimeString(), c.end) << c.took;
    }

    std::vector<float> times(36, kInf);
    times[2] = 3 * 3600.0f;
    times[3] = 65.25f;
    // Replaces the times left by the loop above, and the reset that follows makes the next manager
    // read them.
    Store().SetString("BestTimes", PackFloats(times));
    GameManager::ResetInstance();
    GameManager& game = Game();
    game.OnLoadLevel(2, scene_);
    // A stored best time has no cap: 3 * 3600 seconds are 180 minutes.
    EXPECT_EQ(game.GetBestTimeString(), "180:00.00");
    game.OnLoadLevel(3, scene_);
    EXPECT_EQ(game.GetBestTimeString(), "01:05.25");
    game.OnLoadLevel(4, scene_);
    EXPECT_EQ(game.GetBestTimeString(), "--:--.--");
}

// The numbers just past either end, 36 and -1, are reported once but still give a playable level.
// Parts, score and timer work as usual, while the records read as their defaults.
TEST_F(GameManagerTest, ALevelNumberOutOfRangeKeepsNoResults) {
    for (int levelNo : {36, -1}) {
        scene_.Unload();
        GameManager::ResetInstance();
        Log::Clear();
        Disassemble& part = AddPart("Part", 5);
        GameManager& game = Game();
        game.OnLoadLevel(levelNo, scene_);
        EXPECT_EQ(Log::Count("Level " + std::to_string(levelNo) + " is not between 0 and 35", true),
                  1u);
        EXPECT_EQ(game.GetParts(), 1);
        game.EnableTimer(true);
        Advance(70);
        game.OnDisassemble(part);
        EXPECT_EQ(game.GetScore(), 5);
        EXPECT_TRUE(game.IsLevelCompleted());
        EXPECT_EQ(game.GetEndTimeString(), "01:10.00");
        EXPECT_FALSE(game.HasLevelBeenCompleted());
        EXPECT_EQ(game.GetHiScore(), 0);
        EXPECT_EQ(game.GetBestTimeString(), "--:--.--");
        // Even completion writes nothing here, so the file is still absent in the second round
        // without clearing the store.
        EXPECT_FALSE(fs::exists(file_)) << levelNo;
    }
}

}  // namespace
}  // namespace tf

// Per-level gravity: set while a level lives, and not carried into the next one.
#include "parts/gravity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/physics/physics.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// Compares all three components at once through the length of the difference. The failure is
// reported from inside this helper, so the text says which step of the caller went wrong.
void ExpectGravity(Scene& scene, Vec3 expected, const char* what) {
    Vec3 g = scene.Service<PhysicsWorld>().Gravity();
    EXPECT_NEAR(glm::length(g - expected), 0, 1e-4f)
        << what << ": (" << g.x << ", " << g.y << ", " << g.z << ")";
}

class GravityTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        // The process id keeps test processes that run side by side out of each other's folders.
        // The folder is emptied first in case an earlier run left files there.
        folder =
            fs::path(::testing::TempDir()) / ("tf_gravity_levels-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        SetLevelsFolder(folder);
    }
    void TearDown() override {
        SetLevelsFolder({});
        fs::remove_all(folder);
        Log::SetEcho(true);
    }
    void WriteLevel(const std::string& name, const std::string& objects) {
        fs::create_directories(folder / name);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a level is loaded from it.
        std::ofstream(folder / name / "scene.json") << "{\"objects\": [" << objects << "]}";
    }
    void Load(const std::string& name) {
        ASSERT_EQ(LoadLevel(scene, name), 0);
        // One frame lets the new level's behaviours start and set the gravity.
        scene.RunFrame(0.02f);
    }

    fs::path folder;
    Scene scene;
};

TEST_F(GravityTest, LevelGravityLastsAsLongAsItsObject) {
    SceneObject& moon = scene.CreateObject("Moon");
    moon.AddBehaviour<Gravity>().gravity = Vec3(0, -2, 0);
    scene.RunFrame(0.02f);
    ExpectGravity(scene, Vec3(0, -2, 0), "while it lives");
    scene.Destroy(moon);
    scene.RunFrame(0.02f);
    ExpectGravity(scene, kDefaultGravity, "after it is destroyed");
}

TEST_F(GravityTest, GravityDestroyedBeforeItStartedLeavesTheWorldAlone) {
    scene.Service<PhysicsWorld>().SetGravity(Vec3(0, -5, 0));
    SceneObject& moon = scene.CreateObject("Moon");
    moon.AddBehaviour<Gravity>().gravity = Vec3(0, -2, 0);
    // Destroyed before any frame has run, the object never set its gravity, so it must not put the
    // default back over the -5 either.
    scene.Destroy(moon);
    scene.RunFrame(0.02f);
    ExpectGravity(scene, Vec3(0, -5, 0), "untouched");
}

TEST_F(GravityTest, MultiplierScalesOncePerLoadAndReloadsDoNotCompound) {
    WriteLevel("light", R"({"name": "Light", "scale": [1, 0.5, 1],
                            "behaviours": [{"type": "GravityMultiplier"}]})");
    WriteLevel("moon",
               R"({"name": "Moon", "behaviours": [{"type": "Gravity", "gravity": [0, -2, 0]}]},
                           {"name": "Heavy", "scale": [1, 3, 1],
                            "behaviours": [{"type": "GravityMultiplier"}]})");
    WriteLevel("plain", R"({"name": "Floor"})");
    struct Step {
        const char* level;
        Vec3 gravity;
    };
    // The y scale is the factor: 0.5 turns -9.81 into -4.905, and 3 turns the moon's -2 into -6.
    // Loading "light" twice must give -4.905 again, not half of it.
    const Step steps[] = {
        {"light", Vec3(0, -4.905f, 0)}, {"light", Vec3(0, -4.905f, 0)}, {"moon", Vec3(0, -6, 0)},
        {"plain", kDefaultGravity},     {"light", Vec3(0, -4.905f, 0)}, {"plain", kDefaultGravity},
    };
    for (const Step& s : steps) {
        Load(s.level);
        ExpectGravity(scene, s.gravity, s.level);
    }
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

}  // namespace
}  // namespace tf

// Tests that run a scene in the test's own process: silent sound, a fresh game state on a
// preference file of this process, the bundled levels, and fixed frames.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/game_manager.h"
#include "platform/audio/audio.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/preferences.h"
#include "platform/storage/storage.h"
#include "weapons/weapon_ui.h"

namespace tf {

class SceneFixture : public ::testing::Test {
protected:
    static constexpr float kFrameStep = 1.0f / 60.0f;

    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        AudioSystem::SetDefaultOptions(AudioOptions{AudioBackend::Silent});
        prefs = std::filesystem::path(::testing::TempDir()) /
                ("tf_scene_play_prefs-" + std::to_string(::getpid()) + ".json");
        std::filesystem::remove(prefs);
        OpenPreferences(prefs);
        GameManager::ResetInstance();
        SetLevelsFolder(std::filesystem::path(TINKERFALL_SOURCE_DIR) / "levels");
        SetSharedLevelsFolder(std::filesystem::path(TINKERFALL_SOURCE_DIR) / "levels");
    }
    void TearDown() override {
        GameManager::ResetInstance();
        SetLevelsFolder({});
        SetSharedLevelsFolder({});
        std::filesystem::remove(prefs);
        Log::SetEcho(true);
    }

    // Runs frames of kFrameStep for `seconds` of game time.
    void RunFor(double seconds) {
        const double until = scene.GetTime().time + seconds;
        while (scene.GetTime().time < until - 1e-6)
            scene.RunFrame(kFrameStep);
    }
    // Runs a loaded level's first frames until its weapon bar (when it has one) has
    // preloaded every weapon and handed the camera the hand: what a player touches first.
    void WaitForWeaponBar() {
        for (int i = 0; i < 120; ++i) {
            scene.RunFrame(kFrameStep);
            const WeaponUI* bar = scene.FindFirst<WeaponUI>();
            if (!bar || !bar->Preloading()) return;
        }
        ADD_FAILURE() << "the weapon bar never finished preloading";
    }
    // The behaviour T on the object at `path` (a test failure when either is missing).
    template <class T>
    T& On(std::string_view path) {
        SceneObject* o = scene.Find(path);
        EXPECT_NE(o, nullptr) << path;
        T* b = o ? o->GetBehaviour<T>() : nullptr;
        EXPECT_NE(b, nullptr) << path;
        return *b;
    }
    // Error lines logged so far other than the one a quick completion logs by design.
    static std::string LoggedUnexpectedErrors() {
        std::string out;
        for (const LogLine& line : Log::Lines()) {
            if (line.level != LogLevel::Error) continue;
            if (line.text.find("Best time ") == 0 &&
                line.text.find(" too fast!") != std::string::npos)
                continue;
            out += line.text + "\n";
        }
        return out;
    }

    Scene scene;
    std::filesystem::path prefs;
};

}  // namespace tf

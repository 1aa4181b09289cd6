// A scene for screen tests: silent sound, a preference store of its own, the bundled
// levels, a 1280 x 720 display, frames of 1/60 s and a scripted back key.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "core/game_manager.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/preferences.h"
#include "screens/main_menu_ui.h"

namespace tf::testing {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        AudioSystem::SetDefaultOptions(AudioOptions{AudioBackend::Silent});
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("tf-screens-" + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        OpenPreferences(dir_ / "preferences.json");
        GameManager::ResetInstance();
        SetLevelsFolder(std::filesystem::path(TINKERFALL_SOURCE_DIR) / "levels");
        Display& display = scene.Service<Display>();
        display.width = 1280;
        display.height = 720;
    }
    void TearDown() override {
        MainMenuUI::Instance.Reset();
        GameManager::ResetInstance();
        SetLevelsFolder({});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        Log::SetEcho(true);
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            scene.RunFrame(1.0f / 60.0f);
    }
    // Escape held for one frame and released in the next.
    void PressBack() {
        scene.Service<Input>().ReplayRecords(InputScript().Key(1, "escape").Records());
        Frames(2);
    }
    bool Active(const std::string& path) const {
        SceneObject* o = scene.Find(path);
        return o && o->ActiveInHierarchy();
    }

    Scene scene;
    std::filesystem::path dir_;
};

}  // namespace tf::testing

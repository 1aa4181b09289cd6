// What the self-player costs a frame on a large level, headless and without drawing. The
// level is made as a level file: a main camera with the orbit camera 3 m in front of a model
// of 214 small box parts (a 6 x 6 x 6 block less two corners, so most parts are hidden
// behind others), each a part that pulls straight off, with a highlight, a box collider and
// prepared body settings, and the standard HUD. Frames of 1/60 s: the self-player's feed
// runs in each (it chooses, seeks, taps and drags through the real input path), and the
// clock covers the whole frame. Reported: the mean, 95th percentile and slowest frame, and
// the parts it took off in the frames run (20 s of game time).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/autoplay.h"
#include "camera/touch_tracker.h"
#include "core/game_manager.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/preferences.h"

namespace {

using namespace tf;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 6;
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr int kFrames = 1200;

// The level file: `side`^3 parts less two corners.
std::string BlockLevel(int side) {
    std::string parts;
    int count = 0;
    for (int k = 0; k < side; ++k) {
        for (int j = 0; j < side; ++j) {
            for (int i = 0; i < side; ++i) {
                if ((i == 0 && j == 0 && k == side - 1) ||
                    (i == side - 1 && j == side - 1 && k == side - 1))
                    continue;
                const std::string position = "[" + std::to_string((i - side / 2) * 0.12) + ", " +
                                             std::to_string((j - side / 2) * 0.12) + ", " +
                                             std::to_string(k * 0.12) + "]";
                if (count++) parts += ",\n";
                parts += R"({"name": "Part )" + std::to_string(count) +
                         R"(", "layer": "ConcaveRehit", "mesh": "box",
                    "position": )" +
                         position + R"(, "scale": [0.1, 0.1, 0.1], "behaviours": [
                    {"type": "BoxCollider"}, {"type": "MeshRenderer"}, {"type": "TouchAnim"},
                    {"type": "PrepRigidbody", "mass": 0.05}, {"type": "Disassemble"}]})";
            }
        }
    }
    return R"({"layers": {"8": "ConcaveRehit"}, "objects": [
        {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -3],
         "behaviours": [{"type": "Camera", "fieldOfView": 50}, {"type": "MouseOrbit"}]},
        {"name": "HUD", "behaviours": [{"type": "LevelUI", "level": 0, "levelName": "Block"}]},
        {"name": "Floor", "position": [0, -1, 0], "behaviours": [{"type": "BoxCollider",
         "size": [20, 0.1, 20]}]},
        {"name": "Model", "behaviours": [{"type": "Rigidbody", "isKinematic": true}],
         "children": [)" +
           parts + "]}]}";
}

void SelfPlayer(benchmark::State& state) {
    Log::SetEcho(false);
    Log::Clear();
    AudioSystem::SetDefaultOptions(AudioOptions{AudioBackend::Silent});
    const fs::path folder =
        fs::temp_directory_path() / ("tf-bench-autoplay-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    OpenPreferences(folder / "preferences.json");
    GameManager::ResetInstance();
    TouchTracker::Clear();
    StylusTracker::Clear();
    {
        Scene scene;
        scene.Service<Renderer>();  // as the game has it without a surface: draws nothing
        scene.Service<Display>();   // 1280 x 720
        if (LoadSceneText(scene, BlockLevel(kSide), "block.json") != 0) {
            state.SkipWithError("the level file has problems");
            return;
        }
        Autoplay player(scene);
        std::vector<double> ms;
        for (auto _ : state) {
            const auto start = Clock::now();
            scene.RunFrame(kFrameTime);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(seconds);
            ms.push_back(seconds * 1e3);
        }
        const int parts = GameManager::GetInstance().GetParts();
        double total = 0;
        for (double m : ms)
            total += m;
        std::sort(ms.begin(), ms.end());
        state.counters["parts"] = 214;
        state.counters["taken_off"] = 214 - parts;
        state.counters["ms_per_frame"] = total / static_cast<double>(ms.size());
        state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
        state.counters["max_ms"] = ms.back();
    }
    GameManager::ResetInstance();
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(SelfPlayer)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

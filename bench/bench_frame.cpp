// Time per frame of a large level, headless and without drawing, next to the 16.7 ms a
// frame has on a 60 Hz phone. The level is made in code: a main camera with the orbit
// camera, and 1,000 small slide parts (10 x 10 x 10) on a kinematic model 5 m in front of
// it, each with a box collider, a box mesh, a highlight, prepared body settings and a
// listener. Two runs of 1,000 frames at 1/60 s: idle (no input), and one drag step in every
// frame (a finger that began on the selected part moves through the scripted input, so the
// picking camera, the part's slide, its messages and the physics step all run). The slide
// bounces between -40 and +40 pixels and never reaches its end, so the part is never let go.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camera/mouse_orbit.h"
#include "camera/touch_anim.h"
#include "camera/touch_tracker.h"
#include "core/game_manager.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/camera.h"
#include "platform/collider.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/input_script.h"
#include "platform/log.h"
#include "platform/mesh.h"
#include "platform/preferences.h"
#include "platform/renderer.h"
#include "platform/rigidbody.h"
#include "platform/scene.h"

namespace {

using namespace tf;
namespace fs = std::filesystem;

constexpr int kSide = 10;  // parts per edge of the block
constexpr int kFrames = 1000;
constexpr float kFrameTime = 1.0f / 60.0f;  // real seconds
constexpr double kBudgetMs = 16.7;          // a 60 Hz phone
constexpr int kPickLayer = 8;
constexpr float kSpacing = 0.3f;     // metres between part centres
constexpr float kPartSize = 0.2f;    // metres
constexpr float kFrontDepth = 5;     // metres from the camera to the front row
constexpr float kSwing = 40;         // pixels either side of the start of the drag
constexpr float kStepPixels = 3;     // finger travel per frame
constexpr float kSlideLimit = 0.5f;  // metres either way; kSwing pixels at 5 m is ~0.32 m
constexpr int kDragBegins = 4;       // script frame in which the drag's finger goes down
constexpr int kWarmFrames = 10;      // frames run before the clock starts

// Counts the slide messages of every part: one per drag step.
class MovementCounter : public Behaviour {
public:
    int movements = 0;
    void OnLinkedMovement(float) { ++movements; }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&MovementCounter::OnLinkedMovement>(msg::OnLinkedMovement);
    }
};

std::shared_ptr<const Mesh> BoxMesh() {
    static const std::shared_ptr<const Mesh> mesh = std::make_shared<const Mesh>(MakeBox());
    return mesh;
}

// The generated level, loaded and counted by the game state as a real one is.
struct FrameLevel {
    fs::path prefsFolder;
    Scene scene;
    MouseOrbit* orbit = nullptr;
    MovementCounter* counter = nullptr;
    Disassemble* held = nullptr;  // the front middle part, the one the drag works
    Vec2 heldOnScreen{0};         // its centre, bottom-left pixels

    FrameLevel() {
        Log::SetEcho(false);  // the slide traces a line every step
        Log::Clear();
        prefsFolder = fs::temp_directory_path() / ("tf-bench-frame-" + std::to_string(::getpid()));
        fs::create_directories(prefsFolder);
        OpenPreferences(prefsFolder / "preferences.json");
        GameManager::ResetInstance();
        TouchTracker::Clear();
        StylusTracker::Clear();
        scene.Service<Renderer>();  // as the game has it without a surface: draws nothing
        scene.Service<Display>();   // 1280 x 720
        scene.SetLayerName(kPickLayer, "ConcaveRehit");

        SceneObject& cam = scene.CreateObject("Main Camera");
        cam.SetTag("MainCamera");
        cam.AddBehaviour<Camera>();
        orbit = &cam.AddBehaviour<MouseOrbit>();

        SceneObject& listener = scene.CreateObject("Listener");
        counter = &listener.AddBehaviour<MovementCounter>();

        SceneObject& model = scene.CreateObject("Model");
        model.GetTransform().SetPosition(Vec3(0, 0, kFrontDepth + kSpacing * (kSide - 1) / 2));
        const float edge = kSpacing * kSide + 1;
        model.AddBehaviour<BoxCollider>().size = Vec3(edge, edge, 0.1f);
        Rigidbody& body = model.AddBehaviour<Rigidbody>();
        body.isKinematic = true;
        body.useGravity = false;

        // Part (i, j, k) sits at x, y = (i - 5, j - 5) spacings, so one part is on the axis.
        const float back = -kSpacing * (kSide - 1) / 2;
        for (int k = 0; k < kSide; ++k) {
            for (int j = 0; j < kSide; ++j) {
                for (int i = 0; i < kSide; ++i) {
                    SceneObject& o =
                        scene.CreateObject("Part " + std::to_string(i) + "," + std::to_string(j) +
                                               "," + std::to_string(k),
                                           &model);
                    o.GetTransform().SetLocalPosition(Vec3((i - kSide / 2) * kSpacing,
                                                           (j - kSide / 2) * kSpacing,
                                                           back + k * kSpacing));
                    o.SetLayer(kPickLayer);
                    o.SetSharedMesh(BoxMesh());
                    o.AddBehaviour<MeshRenderer>();
                    o.AddBehaviour<BoxCollider>().size = Vec3(kPartSize);
                    o.AddBehaviour<PrepRigidbody>();
                    o.AddBehaviour<TouchAnim>();
                    Disassemble& part = o.AddBehaviour<Disassemble>();
                    part.constrainDirection = Vec3(1, 0, 0);
                    part.constrainDistance = kSlideLimit;
                    part.constrainMinDistance = -kSlideLimit;
                    part.listeners = {Ref<SceneObject>(&listener)};
                    if (i == kSide / 2 && j == kSide / 2 && k == 0) held = &part;
                }
            }
        }
        scene.RunFrame(kFrameTime);  // starts everything and builds the physics world
        GameManager::GetInstance().OnLoadLevel(0, scene);
        const Vec3 p = Camera::Main(scene)->WorldToScreenPoint(held->GetTransform().Position());
        heldOnScreen = Vec2(p);
    }
    ~FrameLevel() {
        GameManager::ResetInstance();
        TouchTracker::Clear();
        StylusTracker::Clear();
        std::error_code ec;
        fs::remove_all(prefsFolder, ec);
    }

    // A tap that selects the held part, then a finger that goes down on it and moves in
    // every frame after, bouncing kSwing pixels either side, until `lastFrame`.
    InputScript TapThenDrag(int lastFrame) const {
        InputScript s;
        s.Touch(1, 0, heldOnScreen, TouchPhase::Began).Touch(2, 0, heldOnScreen, TouchPhase::Ended);
        s.Touch(kDragBegins, 0, heldOnScreen, TouchPhase::Began);
        float offset = 0;
        float step = kStepPixels;
        for (int f = kDragBegins + 1; f <= lastFrame; ++f) {
            if (std::abs(offset + step) > kSwing) step = -step;
            offset += step;
            s.Touch(f, 0, heldOnScreen + Vec2(offset, 0), TouchPhase::Moved);
        }
        return s;
    }
};

using Clock = std::chrono::steady_clock;

// Frame times in milliseconds: mean, median (steadier on a shared machine), 95th
// percentile, slowest, and the mean against the budget.
void ReportFrames(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    double total = 0;
    for (double m : ms)
        total += m;
    const double mean = total / static_cast<double>(ms.size());
    std::sort(ms.begin(), ms.end());
    state.counters["ms_per_frame"] = mean;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters["max_ms"] = ms.back();
    state.counters["budget_ratio"] = mean / kBudgetMs;
}

// Runs one frame per iteration with the clock on the frame alone; `check` runs after each
// frame, outside the clock.
template <class Check>
std::vector<double> TimeFrames(benchmark::State& state, FrameLevel& level, Check check) {
    std::vector<double> ms;
    ms.reserve(kFrames);
    for (auto _ : state) {
        const auto start = Clock::now();
        level.scene.RunFrame(kFrameTime);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1e3);
        check();
    }
    return ms;
}

bool LevelCounted(benchmark::State& state) {
    const int parts = GameManager::GetInstance().GetParts();
    if (parts != kSide * kSide * kSide) {
        state.SkipWithError(("the game state counts " + std::to_string(parts) + " parts").c_str());
        return false;
    }
    return true;
}

void Idle(benchmark::State& state) {
    FrameLevel level;
    if (!LevelCounted(state)) return;
    for (int i = 0; i < kWarmFrames; ++i)
        level.scene.RunFrame(kFrameTime);
    ReportFrames(state, TimeFrames(state, level, [] {}));
    if (level.counter->movements != 0) state.SkipWithError("a part moved without input");
}

void Drag(benchmark::State& state) {
    FrameLevel level;
    if (!LevelCounted(state)) return;
    // The script is played from the next frame on: frame 1 is the first of the warm-up.
    level.scene.Service<Input>().ReplayRecords(level.TapThenDrag(kWarmFrames + kFrames).Records());
    for (int i = 0; i < kWarmFrames; ++i)
        level.scene.RunFrame(kFrameTime);
    Transform& held = level.held->GetTransform();
    if (!level.orbit->isDragging || !level.held->IsDragging()) {
        state.SkipWithError("the drag did not start on the held part");
        return;
    }

    const int movementsBefore = level.counter->movements;
    float lastX = held.LocalPosition().x;
    float lowest = lastX, highest = lastX;
    int movedFrames = 0;
    ReportFrames(state, TimeFrames(state, level, [&] {
                     const float x = held.LocalPosition().x;
                     if (x != lastX) ++movedFrames;
                     lastX = x;
                     lowest = std::min(lowest, x);
                     highest = std::max(highest, x);
                 }));

    const int steps = level.counter->movements - movementsBefore;
    state.counters["drag_steps"] = steps;
    state.counters["slide_range_m"] = highest - lowest;
    if (steps < kFrames || movedFrames < kFrames) {
        state.SkipWithError(("a drag step in " + std::to_string(steps) +
                             " frames, the part moved in " + std::to_string(movedFrames) + " of " +
                             std::to_string(kFrames))
                                .c_str());
    } else if (level.held->disassembleState != DisassembleState::InProgress) {
        state.SkipWithError("the held part was let go: the frames measured a loose part");
    }
}

// The picking ray asks for the main camera once in every drag step; the answer is searched
// for through the whole level.
void MainCameraLookup(benchmark::State& state) {
    FrameLevel level;
    for (auto _ : state)
        benchmark::DoNotOptimize(Camera::Main(level.scene));
}

BENCHMARK(Idle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kFrames);
BENCHMARK(Drag)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kFrames);
BENCHMARK(MainCameraLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("frame budget of a 60 Hz phone: %.1f ms (budget_ratio = ms_per_frame / %.1f)\n",
                kBudgetMs, kBudgetMs);
    benchmark::Shutdown();
    return 0;
}

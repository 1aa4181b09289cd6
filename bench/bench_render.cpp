// Drawing offscreen (EGL, Mesa's software rasteriser on CI): 1,000 separately movable
// meshes of 200 triangles each, all moved every frame. Shared: one mesh and one material,
// so the renderer draws them as one instanced batch. Own materials: every renderer writes
// its material, so each is a draw of its own. Reports frames per second and draw calls
// per frame; prints the ratio of the two at the end.
//
// The bundled levels at 1280 x 720, each at the fastest and the best quality and with each
// shading feature switched on alone over the balanced quality; prints each level's
// fastest-to-best ratio at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "platform/display/egl_surface.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene.h"
#include "platform/scenes/assets.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/storage.h"

namespace {

using namespace tf;

constexpr int kObjects = 1000;
double sharedFps = 0, ownFps = 0;

// Returns the frames per second of the timed loop (0 when it could not run).
double DrawMany(benchmark::State& state, bool ownMaterials) {
    std::string why;
    std::unique_ptr<HeadlessSurface> surface = HeadlessSurface::Create(640, 360, &why);
    if (!surface) {
        state.SkipWithError(("no offscreen OpenGL: " + why).c_str());
        return 0;
    }
    auto scene = std::make_unique<Scene>();
    Renderer& renderer = scene->Service<Renderer>();
    renderer.SetSurface(surface.get());

    SceneObject& eye = scene->CreateObject("Camera");
    eye.GetTransform().SetPosition(Vec3(0, 18, -30));
    eye.GetTransform().LookAt(Vec3(0, 0, 0));
    eye.AddBehaviour<Camera>();
    SceneObject& sun = scene->CreateObject("Sun");
    sun.GetTransform().SetEulerAngles(Vec3(50, 30, 0));
    sun.AddBehaviour<Light>().shadows = LightShadows::Hard;

    // The 10 x 10 plane primitive has exactly 200 triangles.
    std::shared_ptr<const Mesh> mesh = SharedPrimitive("plane");
    std::vector<Transform*> moved;
    for (int i = 0; i < kObjects; ++i) {
        SceneObject& o = scene->CreateObject("Tile");
        o.SetSharedMesh(mesh);
        o.GetTransform().SetLocalScale(Vec3(0.08f));
        MeshRenderer& r = o.AddBehaviour<MeshRenderer>();
        r.color = Color{0.8f, 0.6f, 0.3f, 1};
        if (ownMaterials) {
            float t = static_cast<float>(i) / kObjects;
            r.MutableMaterial()->SetMainColor(Color{t, 0.6f, 1 - t, 1});
        }
        moved.push_back(&o.GetTransform());
    }
    int frame = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < kObjects; ++i) {
            float a = 0.01f * (i + frame);
            moved[i]->SetPose(Vec3((i % 40) - 20.0f, 1 + std::sin(a), (i / 40) - 12.0f),
                              Euler(Vec3(frame + i, 2.0f * frame, 0)));
        }
        scene->RunFrame(1.0f / 60);
        renderer.Finish();
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const RenderStats& stats = renderer.Stats();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["draw_calls"] = stats.drawCalls;
    state.counters["batches"] = stats.batches;
    state.counters["instances"] = stats.instances;
    state.counters["triangles"] = stats.triangles;
    scene.reset();  // the renderer goes while its surface is still there
    return seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
}

void BM_Draw1000SharedMeshAndMaterial(benchmark::State& state) {
    sharedFps = DrawMany(state, false);
}
BENCHMARK(BM_Draw1000SharedMeshAndMaterial)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();

void BM_Draw1000OwnMaterials(benchmark::State& state) {
    ownFps = DrawMany(state, true);
}
BENCHMARK(BM_Draw1000OwnMaterials)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

const char* const kLevels[] = {"workbench", "torch", "desk_fan", "mixer"};
const char* const kLooks[] = {"fastest",
                              "balanced",
                              "best",
                              "+wide shadow filter",
                              "+ggx",
                              "+tone mapping",
                              "-shadows",
                              "+edge smoothing",
                              "+ambient occlusion"};
constexpr int kLookCount = 9;  // the second argument of BM_DrawLevel runs 0 to 8
static_assert(std::size(kLooks) == kLookCount);
std::map<std::string, double> levelMs;  // "level/look" -> milliseconds a frame

RenderQuality LookQuality(int look) {
    RenderQuality q = RenderQuality::Level(1);
    switch (look) {
        case 0:
            return RenderQuality::Level(0);
        case 2:
            return RenderQuality::Level(2);
        case 3:
            q.wideShadowFilter = true;
            break;
        case 4:
            q.physicalSpecular = true;
            break;
        case 5:
            q.toneMapping = true;
            break;
        case 6:
            q.shadows = false;
            break;
        default:
            break;
    }
    return q;
}

void BM_DrawLevel(benchmark::State& state) {
    const std::string level = kLevels[state.range(0)];
    const int look = static_cast<int>(state.range(1));
    state.SetLabel(level + " " + kLooks[look]);
    std::string why;
    std::unique_ptr<HeadlessSurface> surface = HeadlessSurface::Create(1280, 720, &why);
    if (!surface) {
        state.SkipWithError(("no offscreen OpenGL: " + why).c_str());
        return;
    }
    SetLevelsFolder(std::filesystem::path(TINKERFALL_SOURCE_DIR) / "levels");
    auto scene = std::make_unique<Scene>();
    Renderer& renderer = scene->Service<Renderer>();
    renderer.antiAliasing = 1;
    renderer.quality = LookQuality(look);
    renderer.SetSurface(surface.get());
    bool parsed = false;
    LoadLevel(*scene, level, &parsed);
    if (!parsed) {
        state.SkipWithError(("level " + level + " does not load").c_str());
        return;
    }
    for (int i = 0; i < 3; ++i)
        scene->RunFrame(1.0f / 60);
    renderer.Finish();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene->RunFrame(1.0f / 60);
        renderer.Finish();
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0)
        levelMs[level + "/" + kLooks[look]] = 1000 * seconds / state.iterations();
    state.counters["triangles"] = renderer.Stats().triangles;
    scene.reset();
}
BENCHMARK(BM_DrawLevel)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (sharedFps > 0 && ownFps > 0) {
        std::printf("frames per second: %.1f batched, %.1f with a draw each (%.2fx)\n", sharedFps,
                    ownFps, sharedFps / ownFps);
    }
    for (const char* level : kLevels) {
        auto fast = levelMs.find(std::string(level) + "/fastest");
        auto best = levelMs.find(std::string(level) + "/best");
        if (fast == levelMs.end() || best == levelMs.end()) continue;
        std::printf("%s: %.1f ms a frame at the fastest quality, %.1f ms at the best (%.2fx)\n",
                    level, fast->second, best->second, best->second / fast->second);
    }
    return 0;
}

// The selection glow's cost: a scene of 40 boxes drawn offscreen at 1280 x 720 (EGL,
// Mesa's software rasteriser on CI) with no glow, with the glow on and nothing selected,
// and with 20 of the boxes selected and glowing. Prints the cost of the glow pass at the
// end as a share of the plain frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "camera/touch_anim.h"
#include "graphics/glow_controller.h"
#include "platform/display/egl_surface.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene.h"
#include "platform/scenes/assets.h"

namespace {

using namespace tf;

// Indexed by the benchmark's argument. An entry still at 0 means that mode was not measured.
double fps[3] = {0, 0, 0};  // no glow, glow with nothing selected, 20 glowing

// Runs one mode per call. The library may call this several times while it settles on an iteration
// count; each call builds a new scene and overwrites fps[mode], so main reads the last one.
void Glow(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    std::string why;
    std::unique_ptr<HeadlessSurface> surface = HeadlessSurface::Create(1280, 720, &why);
    if (!surface) {
        state.SkipWithError(("no offscreen OpenGL: " + why).c_str());
        return;
    }
    auto scene = std::make_unique<Scene>();
    Renderer& renderer = scene->Service<Renderer>();
    renderer.SetSurface(surface.get());
    SceneObject& eye = scene->CreateObject("Main Camera");
    eye.SetTag("MainCamera");
    eye.GetTransform().SetPosition(Vec3(0, 6, -12));
    eye.GetTransform().LookAt(Vec3(0, 0, 0));
    eye.AddBehaviour<Camera>();
    if (mode > 0) {
        eye.AddBehaviour<GlowController>();
        eye.AddBehaviour<GlowComposite>();
    }
    SceneObject& sun = scene->CreateObject("Sun");
    sun.GetTransform().SetEulerAngles(Vec3(50, 30, 0));
    sun.AddBehaviour<Light>();
    std::vector<TouchAnim*> highlights;
    for (int i = 0; i < 40; ++i) {
        SceneObject& o = scene->CreateObject("Box");
        o.SetSharedMesh(SharedPrimitive("box"));
        // Eight columns by five rows, centred on the point the camera looks at: box 0 is at (-5.6,
        // 0, -3.2) and box 39 at (5.6, 0, 3.2).
        o.GetTransform().SetPosition(Vec3((i % 8) * 1.6f - 5.6f, 0, (i / 8) * 1.6f - 3.2f));
        o.AddBehaviour<MeshRenderer>().color = Color{0.6f, 0.6f, 0.65f, 1};
        // Added in all three modes, so the plain frame carries the same behaviours and only the
        // camera's glow parts and the selection differ.
        highlights.push_back(&o.AddBehaviour<TouchAnim>());
    }
    // Every other box, 0 to 38, which makes 20.
    if (mode == 2) {
        for (int i = 0; i < 40; i += 2)
            highlights[i]->OnSelected();
    }
    // One frame runs before the clock starts, which keeps first-frame work out of the average.
    scene->RunFrame(1.0f / 60);
    renderer.Finish();
    int frames = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene->RunFrame(1.0f / 60);
        renderer.Finish();
        ++frames;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fps[mode] = seconds > 0 ? frames / seconds : 0;
    state.counters["fps"] = fps[mode];
    state.counters["glowDraws"] = renderer.Stats().glowDraws;
    state.counters["drawCalls"] = renderer.Stats().drawCalls;
    // The scene goes first, while the surface its renderer was given still exists.
    scene.reset();
}
BENCHMARK(Glow)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // A mode that was filtered out or found no surface left 0 here, and the divisions below need
    // all three.
    if (fps[0] > 0 && fps[1] > 0 && fps[2] > 0) {
        const double plain = 1000 / fps[0], idle = 1000 / fps[1], lit = 1000 / fps[2];
        std::printf("frame: %.2f ms plain, %.2f ms glow idle, %.2f ms 20 glowing\n", plain, idle,
                    lit);
        // With 10 ms plain and 12 ms lit this prints 2.00 ms and 20%.
        std::printf("glow pass with 20 objects: %.2f ms (%.0f%% of the plain frame)\n", lit - plain,
                    100 * (lit - plain) / plain);
    }
    benchmark::Shutdown();
    return 0;
}

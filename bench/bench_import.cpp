// Planning a generated assembly of 25, 100 and 400 parts of about 1,500 triangles each, on
// one core: from the model in memory to the written level folder (planning, the glTF and
// scene files, and the check that the level loads). The counters give the seconds per part
// count; growth no worse than the square of the part count is the goal.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "../tests/assembly/assemblies.h"
#include "assembly/model_importer.h"
#include "platform/audio/audio.h"
#include "platform/scene/log.h"

namespace {

namespace fs = std::filesystem;

// Columns of stacked tubes on a square grid, neighbours touching: each tube rests on the one
// below and beside its neighbours, so the planner has real contacts to sort out.
tf::ModelFile Columns(int parts) {
    const int high = 4;
    const int columns = (parts + high - 1) / high;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(columns))));
    tf::test::Assembly a;
    for (int i = 0; i < parts; ++i) {
        const int column = i / high, level = i % high;
        const float x = static_cast<float>(column % side), z = static_cast<float>(column / side);
        tf::Mesh tube = tf::test::Tube(0.25f, 0.5f, 0.5f * level, 0.5f * (level + 1), 187);
        a.push_back({"Tube" + std::to_string(i),
                     tf::test::Placed(std::move(tube), tf::Vec3(1), tf::Vec3(x, 0, z))});
    }
    return tf::test::ToModel(a);
}

void BM_ImportToWrittenLevel(benchmark::State& state) {
    tf::Log::SetEcho(false);
    tf::AudioSystem::SetDefaultOptions(tf::AudioOptions{tf::AudioBackend::Silent});
    const int parts = static_cast<int>(state.range(0));
    const tf::ModelFile model = Columns(parts);
    std::size_t triangles = 0;
    for (const tf::ModelMesh& m : model.meshes)
        triangles += m.mesh->TriangleCount();
    const fs::path levels =
        fs::temp_directory_path() / ("tf-bench-import-" + std::to_string(::getpid()));
    fs::create_directories(levels);
    long long sweeps = 0, exact = 0;
    for (auto _ : state) {
        std::string error;
        auto level = tf::BuildImportedLevel(model, "columns", "Columns", &error);
        if (!level || !tf::WriteImportedLevel(*level, levels / "columns", "columns", &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        sweeps = level->plan.sweeps;
        exact = level->plan.exactTests;
    }
    fs::remove_all(levels);
    state.SetComplexityN(parts);
    state.counters["trianglesPerPart"] = static_cast<double>(triangles) / parts;
    state.counters["sweeps"] = static_cast<double>(sweeps);
    state.counters["exactTests"] = static_cast<double>(exact);
}
BENCHMARK(BM_ImportToWrittenLevel)
    ->Arg(25)
    ->Arg(100)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();

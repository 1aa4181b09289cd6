// Setting up a floating body: thinning the sample grid of a finely sliced hull to its limit,
// with the kept nearest partners against the search over every pair on every merge.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "devices/buoyancy.h"

namespace {

// Gives n * n * n points, so 4, 6 and 8 make 64, 216 and 512. The spacing differs by axis, so the
// closest pairs at first lie along k, 0.7 apart.
std::vector<tf::Vec3> Grid(int n) {
    std::vector<tf::Vec3> points;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                points.push_back(tf::Vec3(i * 1.0f, j * 1.3f, k * 0.7f));
    return points;
}

// Replaces the closest two points by their midpoint until `limit` remain. Thinning 512 points to
// 16 takes 496 rounds, the first over 130,816 pairs. `limit` must be at least 1, because a merge
// needs two points.
void ThinByEveryPair(std::vector<tf::Vec3>& p, int limit) {
    while (p.size() > static_cast<std::size_t>(limit)) {
        std::size_t bi = 0, bj = 1;
        float best = INFINITY;
        for (std::size_t i = 0; i < p.size(); ++i)
            for (std::size_t j = i + 1; j < p.size(); ++j)
                if (float d = glm::distance(p[i], p[j]); d < best) {
                    best = d;
                    bi = i;
                    bj = j;
                }
        p[bi] = (p[bi] + p[bj]) * 0.5f;
        // bj is always above bi, so erasing it leaves the merged point's index unchanged.
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(bj));
    }
}

void BM_ThinSamples(benchmark::State& state) {
    const std::vector<tf::Vec3> grid = Grid(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Thinning changes its input, so each iteration starts from a new copy; both benchmarks
        // time that copy.
        std::vector<tf::Vec3> p = grid;
        tf::ThinSamples(p, 16);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_ThinSamples)->Arg(4)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_ThinByEveryPair(benchmark::State& state) {
    const std::vector<tf::Vec3> grid = Grid(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<tf::Vec3> p = grid;
        ThinByEveryPair(p, 16);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_ThinByEveryPair)->Arg(4)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

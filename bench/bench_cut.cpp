// Mesh cutting: spheres of 200, 2,000 and 20,000 triangles split by one plane through our
// splitter (both closed, capped halves) against the reference clip of the computational
// geometry library (each half clipped from its own copy, closed with its cap), back to back
// in one run; the cap triangulation (ear clipping against a constrained Delaunay
// triangulation) on an annulus; and one blast that shatters 20 objects of 2,000 triangles
// into up to 16 pieces each, timing the worst frame. Prints ours / reference ratios.
#include <benchmark/benchmark.h>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/game_manager.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/render/mesh_cut.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "weapons/bomb.h"
#include "weapons/fracturer.h"

namespace {

using namespace tf;
using Clock = std::chrono::steady_clock;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// A closed sphere of radius 0.5 with one vertex per position (the reference needs a
// manifold mesh): `segments` around, `rings` from pole to pole, 2 * segments * (rings - 1)
// triangles.
Mesh Sphere(int segments, int rings) {
    // Each pole is one vertex and the last segment wraps round to the first, so no position occurs
    // twice. Sphere(10, 11) has 1 + 10 * 10 + 1 = 102 vertices and 200 triangles.
    Mesh m;
    m.submeshes.emplace_back();
    // Expects a unit direction: halved it is the position on the sphere, and unchanged it is the
    // normal.
    auto add = [&](Vec3 p, Vec2 uv) {
        m.positions.push_back(p * 0.5f);
        m.normals.push_back(p);
        m.uv.push_back(uv);
        return static_cast<std::uint32_t>(m.positions.size() - 1);
    };
    // Must be added first: the top pole takes index 0, and the ring indices below count from 1.
    const std::uint32_t top = add(kUp, Vec2(0.5f, 1));
    for (int r = 1; r < rings; ++r) {
        const float lat = kPi * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s < segments; ++s) {
            const float lon = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            add(Vec3(std::sin(lat) * std::sin(lon), std::cos(lat), std::sin(lat) * std::cos(lon)),
                Vec2(static_cast<float>(s) / static_cast<float>(segments),
                     1 - static_cast<float>(r) / static_cast<float>(rings)));
        }
    }
    const std::uint32_t bottom = add(-kUp, Vec2(0.5f, 0));
    auto ring = [&](int r, int s) {
        // The remainder closes each ring. With 10 segments ring(1, 10) is 1 + 0 + 0 = 1, the same
        // vertex as ring(1, 0).
        return static_cast<std::uint32_t>(1 + (r - 1) * segments + (s % segments));
    };
    auto& out = m.submeshes[0].indices;
    // Each segment gives one triangle at each pole and two for each of the rings - 2 bands
    // between, 2 * (rings - 1) in all. Neighbours run their shared edge in opposite directions, so
    // the whole surface winds one way and the test below can turn it as a whole.
    for (int s = 0; s < segments; ++s) {
        out.insert(out.end(), {top, ring(1, s), ring(1, s + 1)});
        for (int r = 1; r + 1 < rings; ++r) {
            out.insert(out.end(), {ring(r, s), ring(r + 1, s), ring(r + 1, s + 1)});
            out.insert(out.end(), {ring(r, s), ring(r + 1, s + 1), ring(r, s + 1)});
        }
        out.insert(out.end(), {bottom, ring(rings - 1, s + 1), ring(rings - 1, s)});
    }
    // Outward by the game's winding rule cross(b - a, c - a).
    if (EnclosedVolume(m) < 0) {
        for (std::size_t i = 0; i < out.size(); i += 3)
            std::swap(out[i + 1], out[i + 2]);
    }
    m.RecalculateTangents();
    return m;
}

Mesh SphereOf(int triangles) {
    // By the formula above these are 2 * 10 * 10, 2 * 40 * 25 and 2 * 100 * 100 triangles. Any
    // other request also gets the 20,000.
    switch (triangles) {
        case 200:
            return Sphere(10, 11);
        case 2000:
            return Sphere(40, 26);
        default:
            return Sphere(100, 101);
    }
}

// Vertices are added in the mesh's order, so its indices carry over through `v`. Only the first
// submesh is read, which is all that Sphere fills.
SurfaceMesh ToSurfaceMesh(const Mesh& m) {
    SurfaceMesh sm;
    std::vector<SurfaceMesh::Vertex_index> v;
    for (const Vec3& p : m.positions)
        v.push_back(sm.add_vertex(Kernel::Point_3(p.x, p.y, p.z)));
    const auto& idx = m.submeshes[0].indices;
    for (std::size_t i = 0; i < idx.size(); i += 3)
        sm.add_face(v[idx[i]], v[idx[i + 1]], v[idx[i + 2]]);
    return sm;
}

// One plane for both sides of the comparison. It is tilted and passes about 0.04 from the centre
// of the sphere, so both halves are large.
const Vec3 kPoint(0.05f, 0.03f, -0.02f);
const Vec3 kNormal = Normalized(Vec3(0.3f, 1, 0.2f));

// The machines are shared and noisy: each iteration runs both sides back to back, and the
// ratio is taken between the fastest run of each.
struct Ratio {
    // Starting at infinity lets the first measured time replace it through std::min.
    double ours = std::numeric_limits<double>::infinity();
    double reference = std::numeric_limits<double>::infinity();
};
// Filled by the benchmarks and printed by main after they have run. A map keeps references to its
// entries valid while others are added, which the benchmarks rely on.
std::map<std::string, Ratio> gRatios;

void SplitAgainstClip(benchmark::State& state) {
    const int triangles = static_cast<int>(state.range(0));
    const Mesh mesh = SphereOf(triangles);
    // The hull and the reference's source mesh are both prepared before the loop, so neither side
    // is charged for its conversion.
    const CutHull hull = MakeCutHull(mesh);
    const SurfaceMesh source = ToSurfaceMesh(mesh);
    // The last coefficient puts kPoint on the plane: dot(n, p) + d = 0. The reference clip keeps
    // the negative side of a plane, so the opposite plane is needed for the other half.
    const Kernel::Plane_3 below(kNormal.x, kNormal.y, kNormal.z, -glm::dot(kNormal, kPoint));
    const Kernel::Plane_3 above = below.opposite();
    Ratio& r = gRatios["split " + std::to_string(triangles) + " triangles"];
    std::size_t capTriangles = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        CutHalves halves = SplitHull(hull, kPoint, kNormal);
        const double ours = std::chrono::duration<double>(Clock::now() - start).count();
        // The cap is the last submesh of the half, with three indices to a triangle.
        capTriangles = halves.front.mesh.submeshes.back().indices.size() / 3;
        benchmark::DoNotOptimize(halves);

        // Clipping changes a mesh in place, so each half needs a copy of its own. The copies are
        // made before the clock restarts and do not count against the reference.
        SurfaceMesh a = source, b = source;
        start = Clock::now();
        // clip_volume closes the cut, so the reference does the same work as the capped halves
        // above.
        PMP::clip(a, below, CGAL::parameters::clip_volume(true));
        PMP::clip(b, above, CGAL::parameters::clip_volume(true));
        const double reference = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);

        r.ours = std::min(r.ours, ours);
        r.reference = std::min(r.reference, reference);
        // Only our time becomes the benchmark's figure; the reference shows up in the ratios that
        // main prints.
        state.SetIterationTime(ours);
    }
    state.counters["triangles/s"] = benchmark::Counter(
        static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cap triangles"] = static_cast<double>(capTriangles);
}
BENCHMARK(SplitAgainstClip)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// ---- cap triangulation: an annulus of n outer and n / 2 inner points

struct FaceInfo {
    // -1 marks a face not reached yet. In C++ -1 % 2 is -1, so such a face does not count as
    // inside.
    int nesting = -1;
    bool InDomain() const { return nesting % 2 == 1; }
};
using FaceBase = CGAL::Triangulation_face_base_with_info_2<FaceInfo, Kernel>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<
    Kernel,
    CGAL::Triangulation_data_structure_2<
        CGAL::Triangulation_vertex_base_2<Kernel>,
        CGAL::Constrained_triangulation_face_base_2<Kernel, FaceBase>>,
    CGAL::Exact_predicates_tag>;

// Faces inside the polygon: odd nesting levels, counted across constrained edges from the
// infinite face.
std::size_t MarkAndCount(Cdt& cdt) {
    // The flood takes -1 to mean unvisited, so every face is reset first, the infinite ones
    // included.
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f)
        f->info().nesting = -1;
    std::list<Cdt::Edge> border;
    // Gives one level to all faces reachable without crossing a constrained edge, and collects
    // those edges for the next level.
    auto flood = [&](Cdt::Face_handle start, int level) {
        std::list<Cdt::Face_handle> queue{start};
        while (!queue.empty()) {
            Cdt::Face_handle f = queue.front();
            queue.pop_front();
            // A face can be queued by more than one neighbour before it is labelled; later copies
            // are dropped here.
            if (f->info().nesting != -1) continue;
            f->info().nesting = level;
            for (int i = 0; i < 3; ++i) {
                Cdt::Face_handle n = f->neighbor(i);
                if (n->info().nesting != -1) continue;
                if (cdt.is_constrained(Cdt::Edge(f, i))) {
                    // The edge is stored from the labelled side, so its first face later supplies
                    // the level to count on from.
                    border.emplace_back(f, i);
                } else {
                    queue.push_back(n);
                }
            }
        }
    };
    // For the annulus the outside gets 0, the ring 1 and the hole 2, so only the ring is odd.
    flood(cdt.infinite_face(), 0);
    while (!border.empty()) {
        Cdt::Edge e = border.front();
        border.pop_front();
        Cdt::Face_handle n = e.first->neighbor(e.second);
        // Several border edges lead into the same region; after the first has flooded it the rest
        // find it labelled.
        if (n->info().nesting == -1) flood(n, e.first->info().nesting + 1);
    }
    std::size_t inside = 0;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
        inside += f->info().InDomain();
    return inside;
}

void CapTriangulation(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Vec2> points;
    std::vector<std::vector<std::uint32_t>> loops(2);
    for (int i = 0; i < n; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
        // The loops hold indices into the shared point list. The outer loop runs
        // counter-clockwise, and the inner one, with its negated angle, clockwise.
        loops[0].push_back(static_cast<std::uint32_t>(points.size()));
        points.emplace_back(std::cos(a), std::sin(a));
    }
    for (int i = 0; i < n / 2; ++i) {
        const float a = -2 * kPi * static_cast<float>(i) / static_cast<float>(n / 2);
        loops[1].push_back(static_cast<std::uint32_t>(points.size()));
        // The hole has radius 0.4 about x = 0.1, so it spans -0.3 to 0.5 and stays inside the unit
        // circle without sharing its centre.
        points.emplace_back(0.4f * std::cos(a) + 0.1f, 0.4f * std::sin(a));
    }
    Ratio& r = gRatios["cap of " + std::to_string(n + n / 2) + " points"];
    for (auto _ : state) {
        std::vector<std::uint32_t> tris;
        auto start = Clock::now();
        TriangulatePolygons(points, loops, tris);
        const double ours = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(tris);

        start = Clock::now();
        // The reference's time covers building the triangulation, adding the loops and marking the
        // faces. Marking belongs to the work, because the triangulation also fills the hole and
        // only the levels tell which faces form the cap.
        Cdt cdt;
        for (const auto& loop : loops) {
            std::vector<Kernel::Point_2> ring;
            for (std::uint32_t i : loop)
                ring.emplace_back(points[i].x, points[i].y);
            // The last argument joins the final point to the first, closing the loop.
            cdt.insert_constraint(ring.begin(), ring.end(), true);
        }
        const std::size_t faces = MarkAndCount(cdt);
        const double reference = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(faces);

        r.ours = std::min(r.ours, ours);
        r.reference = std::min(r.reference, reference);
        state.SetIterationTime(ours);
    }
}
BENCHMARK(CapTriangulation)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond)->UseManualTime();

// ---- one blast over 20 shattering objects

double gWorstFrame = 0;

void BlastOfTwentyObjects(benchmark::State& state) {
    Log::SetEcho(false);
    AudioSystem::SetDefaultOptions(AudioOptions{AudioBackend::Silent});
    // One mesh serves all the vases in every iteration, so it is built once, outside the loop.
    const auto mesh = std::make_shared<const Mesh>(SphereOf(2000));
    std::size_t pieces = 0;
    for (auto _ : state) {
        double worst = 0;
        {
            // The blast changes the objects, so each iteration builds a new scene. Its setup is
            // not part of the time reported.
            Scene scene;
            scene.SetLayerName(9, "Fracturer");
            SceneObject& floor = scene.CreateObject("Floor");
            floor.GetTransform().SetPosition(Vec3(0, -0.5f, 0));
            floor.AddBehaviour<BoxCollider>().size = Vec3(40, 1, 40);
            for (int i = 0; i < 20; ++i) {
                SceneObject& o = scene.CreateObject("Vase " + std::to_string(i));
                // Five columns by four rows, 1.2 apart and centred on the charge: i = 7 is column
                // 2, row 1, at x = 0 and z = -0.6. The corners are 3 from the charge, well within
                // its radius of 8.
                o.GetTransform().SetPosition(Vec3(static_cast<float>(i % 5) * 1.2f - 2.4f, 0.6f,
                                                  static_cast<float>(i / 5) * 1.2f - 1.8f));
                o.SetSharedMesh(mesh);
                o.AddBehaviour<BoxCollider>();
                o.AddBehaviour<MeshRenderer>();
                o.AddBehaviour<PrepRigidbody>().mass = 4;
                o.AddBehaviour<Disassemble>();
                o.AddBehaviour<Fracturer>();
            }
            SceneObject& charge = scene.CreateObject("Charge");
            charge.GetTransform().SetPosition(Vec3(0, 0.6f, 0));
            Bomb& bomb = charge.AddBehaviour<Bomb>();
            bomb.radius = 8;
            bomb.slowMotion = 0;
            // One frame runs before the clock is used, so the scene's first frame does not count
            // as the worst.
            scene.RunFrame(1.0f / 60);
            // One second of game time is watched, as the slowest frame need not be the one that
            // sets off the blast.
            for (int f = 0; f < 60; ++f) {
                const auto start = Clock::now();
                // The blast's first object is cut at once, inside the frame that sets it off.
                if (f == 0) Send(charge, MessageName("OnBomb"));
                scene.RunFrame(1.0f / 60);
                worst =
                    std::max(worst, std::chrono::duration<double>(Clock::now() - start).count());
            }
            // Counts the Fracturer behaviours found at the end of that second. Each iteration
            // overwrites the number, so the last one is reported.
            pieces = scene.FindAll<Fracturer>().size();
        }
        // Zero means nothing measured yet. After that the lowest of the iterations' worst frames
        // is kept: 12, 9 and 10 ms would give 9.
        gWorstFrame = gWorstFrame == 0 ? worst : std::min(gWorstFrame, worst);
        state.SetIterationTime(worst);
    }
    state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BlastOfTwentyObjects)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Runs after the benchmarks because they fill the map; one that was filtered out has no entry.
    // A ratio below 1 means our side was faster.
    for (const auto& [name, r] : gRatios) {
        std::printf("ours / reference, %s: %.3f (%.1f us / %.1f us)\n", name.c_str(),
                    r.ours / r.reference, r.ours * 1e6, r.reference * 1e6);
    }
    // Still zero when the blast benchmark was not selected, and then the line is left out.
    if (gWorstFrame > 0)
        std::printf("blast of 20 objects, worst frame: %.2f ms (budget 16.7 ms)\n",
                    gWorstFrame * 1e3);
    benchmark::Shutdown();
    return 0;
}

// Time per frame of a large level, headless and without drawing, next to the 16.7 ms a
// frame has on a 60 Hz phone, at 125, 1,000 and 10,000 parts (the benchmark's argument).
// The level is made in code: a main camera with the orbit camera, and small slide parts in
// a block (5 x 5 x 5, 10 x 10 x 10, 25 x 20 x 20) on a kinematic model 5 m in front of it,
// each with a box collider, a box mesh, a highlight, prepared body settings and a listener.
// Two runs of 1,000 frames at 1/60 s: idle (no input), and one drag step in every frame (a
// finger that began on the selected part moves through the scripted input, so the picking
// camera, the part's slide, its messages and the physics step all run). The slide bounces
// between -40 and +40 pixels and never reaches its end, so the part is never let go.
//
// Settle: released parts (box collider, prepared body settings, 1 s rest time) drop onto a
// floor, in frames of 1/60 s until the game has taken every body away again; beside it the
// same bodies in plain Bullet (same shapes, masses, start poses, damping, sleep and
// depenetration settings) take the same physics steps, in turns with the engine's frames.
//
// At the end the program prints how each phase grows from one part count to the next: an
// assembled model nobody touches should cost next to nothing per frame whatever its size.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera/mouse_orbit.h"
#include "camera/touch_anim.h"
#include "camera/touch_tracker.h"
#include "core/game_manager.h"
#include "devices/vehicles.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_internal.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/storage/preferences.h"
#include "screens/control_ui.h"
#include "weapons/bomb.h"

namespace {

using namespace tf;
namespace fs = std::filesystem;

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

// Two or three factors of `n`, each as close to the others as the count allows, largest
// first: 1,000 is 10 x 10 x 10, 10,000 is 25 x 20 x 20.
std::vector<int> Factors(int n, int count) {
    if (count == 1) return {n};
    int f = std::max(1, static_cast<int>(std::lround(std::pow(n, 1.0 / count))));
    while (n % f != 0)
        --f;
    std::vector<int> out = Factors(n / f, count - 1);
    out.push_back(f);
    std::sort(out.rbegin(), out.rend());
    return out;
}

// Median frame times by phase and part count, for the growth table at the end.
std::map<std::string, std::map<int, double>> gMedians;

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

    int parts = 0;

    explicit FrameLevel(int partCount) : parts(partCount) {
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

        const std::vector<int> side = Factors(parts, 3);  // x, y, z
        SceneObject& model = scene.CreateObject("Model");
        model.GetTransform().SetPosition(Vec3(0, 0, kFrontDepth + kSpacing * (side[2] - 1) / 2));
        const float edge = kSpacing * static_cast<float>(std::max(side[0], side[1])) + 1;
        model.AddBehaviour<BoxCollider>().size = Vec3(edge, edge, 0.1f);
        Rigidbody& body = model.AddBehaviour<Rigidbody>();
        body.isKinematic = true;
        body.useGravity = false;

        // Part (i, j, k) sits at x, y = (i - side / 2, j - side / 2) spacings, so one part
        // is on the axis.
        const float back = -kSpacing * static_cast<float>(side[2] - 1) / 2;
        for (int k = 0; k < side[2]; ++k) {
            for (int j = 0; j < side[1]; ++j) {
                for (int i = 0; i < side[0]; ++i) {
                    SceneObject& o =
                        scene.CreateObject("Part " + std::to_string(i) + "," + std::to_string(j) +
                                               "," + std::to_string(k),
                                           &model);
                    o.GetTransform().SetLocalPosition(Vec3((i - side[0] / 2) * kSpacing,
                                                           (j - side[1] / 2) * kSpacing,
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
                    if (i == side[0] / 2 && j == side[1] / 2 && k == 0) held = &part;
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
void ReportFrames(benchmark::State& state, std::vector<double> ms, const char* phase) {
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
    state.counters["parts"] = static_cast<double>(state.range(0));
    // The lowest median of repeated runs: the one the machine disturbed least.
    const int parts = static_cast<int>(state.range(0));
    auto& medians = gMedians[phase];
    const double median = ms[ms.size() / 2];
    if (!medians.count(parts) || median < medians[parts]) medians[parts] = median;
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

bool LevelCounted(benchmark::State& state, const FrameLevel& level) {
    const int parts = GameManager::GetInstance().GetParts();
    if (parts != level.parts) {
        state.SkipWithError(("the game state counts " + std::to_string(parts) + " parts").c_str());
        return false;
    }
    return true;
}

void Idle(benchmark::State& state) {
    FrameLevel level(static_cast<int>(state.range(0)));
    if (!LevelCounted(state, level)) return;
    for (int i = 0; i < kWarmFrames; ++i)
        level.scene.RunFrame(kFrameTime);
    ReportFrames(state, TimeFrames(state, level, [] {}), "idle");
    if (level.counter->movements != 0) state.SkipWithError("a part moved without input");
}

void Drag(benchmark::State& state) {
    FrameLevel level(static_cast<int>(state.range(0)));
    if (!LevelCounted(state, level)) return;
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
    ReportFrames(state,
                 TimeFrames(state, level,
                            [&] {
                                const float x = held.LocalPosition().x;
                                if (x != lastX) ++movedFrames;
                                lastX = x;
                                lowest = std::min(lowest, x);
                                highest = std::max(highest, x);
                            }),
                 "drag");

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

// ---- settle: released parts fall onto a floor until the game has taken their bodies away

// The parts start in a grid, each alone: a pile of them is one island in Bullet, and an
// island sleeps only when all of its bodies are still, which a 1,000-part pile did not
// manage in a minute of game time, in the engine or in plain Bullet. 1,000 parts are 40
// columns of 25; the floor reaches 2 m past the grid on every side, and is 20 m at least.
constexpr float kSettleSpacing = 0.4f;  // metres between part centres
constexpr float kDieTime = 1;           // game seconds at rest before a part's body goes
constexpr float kFloorHeight = 1;       // metres; its top is at y = 0
constexpr float kPartMass = 1;          // kilograms, the prepared settings' default
constexpr float kPartAngularDrag = 0.05f;
constexpr float kDepenetrationCap = 1;                 // m/s, every prepared body's
constexpr float kPhysicsStep = Time{}.fixedDeltaTime;  // game seconds
constexpr int kMaxSettleFrames = 60 * 60;              // a minute of game time
constexpr int kAfterFrames = 30;                       // frames watched after the last body went
constexpr int kSettleRuns = 3;
// A part lies on the floor with its centre between half its size up (less this, for the
// contact's give) and its size up (higher, it rests on another part).
constexpr float kRestTolerance = 0.03f;

struct SettleGrid {
    int parts, columns, rows;
    Vec3 floor;  // size in metres
    explicit SettleGrid(int n) : parts(n) {
        const std::vector<int> f = Factors(n, 2);
        columns = f[0];
        rows = f[1];
        const float wide = std::max(20.0f, static_cast<float>(columns) * kSettleSpacing + 4);
        floor = Vec3(wide, kFloorHeight, wide);
    }
    // Start poses: 0.3 to 1.5 m up and tilted, so the parts land at different times on an
    // edge or a corner and tumble before they rest.
    Vec3 StartPosition(int i) const {
        return Vec3(((i % columns) - (columns - 1) / 2.0f) * kSettleSpacing,
                    0.3f + static_cast<float>(i % 5) * 0.3f,
                    ((i / columns) - (rows - 1) / 2.0f) * kSettleSpacing);
    }
};
Quat SettleStartRotation(int i) {
    return Euler(static_cast<float>(i * 29 % 90), static_cast<float>(i * 47 % 360),
                 static_cast<float>(i * 13 % 90));
}

// The engine's rules for what it hands Bullet: a box's collision margin, and drag as
// Bullet's per-second damping at a given step.
float BoxMargin(Vec3 half) {
    return std::min(0.04f, 0.2f * std::min({half.x, half.y, half.z}));
}
float Damping(float drag, float step) {
    return 1.0f - std::pow(1.0f / (1.0f + drag * step), 1.0f / step);
}

struct Pose {
    Vec3 position{0};
    Quat rotation = Identity();
};

// A level of loose parts on a floor, counted by the game state; the parts are released by
// Release(), not at load.
struct SettleLevel {
    fs::path prefsFolder;
    Scene scene;
    std::vector<Ref<Disassemble>> parts;

    SettleGrid grid;

    explicit SettleLevel(const SettleGrid& g) : grid(g) {
        Log::SetEcho(false);
        Log::Clear();
        prefsFolder = fs::temp_directory_path() / ("tf-bench-settle-" + std::to_string(::getpid()));
        fs::create_directories(prefsFolder);
        OpenPreferences(prefsFolder / "preferences.json");
        GameManager::ResetInstance();
        scene.Service<Renderer>();
        scene.Service<Display>();

        SceneObject& floor = scene.CreateObject("Floor");
        floor.GetTransform().SetPosition(Vec3(0, -grid.floor.y / 2, 0));
        floor.AddBehaviour<BoxCollider>().size = grid.floor;

        SceneObject& model = scene.CreateObject("Model");
        for (int i = 0; i < grid.parts; ++i) {
            SceneObject& o = scene.CreateObject("Part " + std::to_string(i), &model);
            o.GetTransform().SetLocalPose(grid.StartPosition(i), SettleStartRotation(i));
            o.SetSharedMesh(BoxMesh());
            o.AddBehaviour<MeshRenderer>();
            o.AddBehaviour<BoxCollider>().size = Vec3(kPartSize);
            PrepRigidbody& prep = o.AddBehaviour<PrepRigidbody>();
            prep.mass = kPartMass;
            prep.angularDrag = kPartAngularDrag;
            Disassemble& part = o.AddBehaviour<Disassemble>();
            part.rigidbodyDieTime = kDieTime;
            parts.emplace_back(&part);
        }
        scene.RunFrame(kFrameTime);
        GameManager::GetInstance().OnLoadLevel(0, scene);
        scene.Service<PhysicsWorld>().BodyCount();  // the static world, built before the clock
    }
    ~SettleLevel() {
        GameManager::ResetInstance();
        std::error_code ec;
        fs::remove_all(prefsFolder, ec);
    }

    // Loosened and let go, as two "OnDisassemble" messages do: each part makes its body.
    void Release() {
        for (const Ref<Disassemble>& part : parts) {
            part->OnDisassemble();
            part->OnDisassemble();
        }
    }
    int WithBodies() const {
        int n = 0;
        for (const Ref<Disassemble>& part : parts)
            n += part && part->GetBehaviour<Rigidbody>() ? 1 : 0;
        return n;
    }
};

// Bullet's solver with the engine's depenetration cap: contacts push a body out of an
// overlap at most kDepenetrationCap m/s (every pair here has a prepared body in it).
class CappedSolver : public btSequentialImpulseConstraintSolver {
protected:
    void convertContacts(btPersistentManifold** manifolds, int count,
                         const btContactSolverInfo& info) override {
        for (int i = 0; i < count; ++i) {
            btPersistentManifold* m = manifolds[i];
            for (int p = 0; p < m->getNumContacts(); ++p) {
                btManifoldPoint& pt = m->getContactPoint(p);
                const float depth = -pt.getDistance();
                if (depth <= 0) {
                    pt.m_contactPointFlags &= ~BT_CONTACT_FLAG_HAS_CONTACT_ERP;
                    continue;
                }
                float erp = info.m_erp2;
                if (!info.m_splitImpulse || -depth > info.m_splitImpulsePenetrationThreshold)
                    erp = info.m_erp;
                pt.m_contactERP = std::min(erp, kDepenetrationCap * info.m_timeStep / depth);
                pt.m_contactPointFlags |= BT_CONTACT_FLAG_HAS_CONTACT_ERP;
            }
        }
        btSequentialImpulseConstraintSolver::convertContacts(manifolds, count, info);
    }
};

// The settle level's bodies in plain Bullet: the floor first, then the parts in order, as
// the engine's world has them after the release.
struct PlainSettle {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    CappedSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::unique_ptr<btBoxShape> floorShape;
    std::unique_ptr<btBoxShape> partShape;
    btCollisionObject floor;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    PlainSettle(const SettleGrid& grid, const std::vector<Pose>& start) {
        using physics_detail::ToBt;
        world.setGravity(ToBt(kDefaultGravity));
        const Vec3 floorHalf = grid.floor / 2.0f;
        floorShape = std::make_unique<btBoxShape>(ToBt(floorHalf));
        floorShape->setMargin(BoxMargin(floorHalf));
        floor.setCollisionShape(floorShape.get());
        floor.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        floor.forceActivationState(ISLAND_SLEEPING);
        floor.setWorldTransform(
            btTransform(btQuaternion::getIdentity(), btVector3(0, -grid.floor.y / 2, 0)));
        world.addCollisionObject(&floor);

        const Vec3 partHalf(kPartSize / 2);
        partShape = std::make_unique<btBoxShape>(ToBt(partHalf));
        partShape->setMargin(BoxMargin(partHalf));
        btVector3 inertia;
        partShape->calculateLocalInertia(kPartMass, inertia);
        for (const Pose& pose : start) {
            btRigidBody::btRigidBodyConstructionInfo info(kPartMass, nullptr, partShape.get(),
                                                          inertia);
            info.m_startWorldTransform = ToBt(pose.position, pose.rotation);
            auto body = std::make_unique<btRigidBody>(info);
            body->setSleepingThresholds(physics_detail::kSleepLinear,
                                        physics_detail::kSleepAngular);
            body->setDamping(0, Damping(kPartAngularDrag, kPhysicsStep));
            world.addRigidBody(body.get());
            bodies.push_back(std::move(body));
        }
    }
    ~PlainSettle() {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
        world.removeCollisionObject(&floor);
    }
};

struct PlainRun {
    double seconds = 0;  // spent stepping
    std::uint64_t steps = 0;
    int asleep = 0;
    std::vector<Vec3> rest;
};

struct EngineSettle {
    std::vector<double> ms;  // per frame
    double seconds = 0;
    std::uint64_t steps = 0;  // physics steps from the release to the last removal
    std::vector<Pose> start;  // the parts' world poses as they were let go
    std::vector<Vec3> rest;   // where the parts lie at the end
    std::string error;        // empty when the parts settled and lost their bodies
    PlainRun plain;           // the same bodies in plain Bullet, stepped in turns
};

// Frames from the release until no part has a body and a physics step has taken that in.
EngineSettle RunEngineSettle(const SettleGrid& grid) {
    SettleLevel level(grid);
    EngineSettle run;
    if (GameManager::GetInstance().GetParts() != grid.parts) {
        run.error = "the game state counts " +
                    std::to_string(GameManager::GetInstance().GetParts()) + " parts";
        return run;
    }
    level.Release();
    if (level.WithBodies() != grid.parts) {
        run.error = "the release made " + std::to_string(level.WithBodies()) + " bodies";
        return run;
    }
    for (const Ref<Disassemble>& part : level.parts)
        run.start.push_back({part->GetTransform().Position(), part->GetTransform().Rotation()});
    // The machine is shared and noisy from one millisecond to the next: after each of the
    // engine's frames, plain Bullet takes the physics steps the frame took, so that whatever
    // the machine does meanwhile falls on both alike.
    PlainSettle plain(grid, run.start);
    const std::uint64_t firstStep = level.scene.GetTime().physicsStepCount;
    auto catchUp = [&] {
        const std::uint64_t due = level.scene.GetTime().physicsStepCount - firstStep;
        while (run.plain.steps < due) {
            const auto start = Clock::now();
            plain.world.stepSimulation(kPhysicsStep, 0, kPhysicsStep);
            run.plain.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++run.plain.steps;
        }
    };
    std::uint64_t goneAt = 0;  // the step in which the last body was destroyed
    bool gone = false;
    for (int f = 0; f < kMaxSettleFrames; ++f) {
        const auto start = Clock::now();
        level.scene.RunFrame(kFrameTime);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        run.ms.push_back(seconds * 1e3);
        run.seconds += seconds;
        catchUp();
        const std::uint64_t step = level.scene.GetTime().physicsStepCount;
        if (!gone) {
            gone = level.WithBodies() == 0;
            goneAt = step;
        } else if (step > goneAt) {
            break;
        }
    }
    run.steps = level.scene.GetTime().physicsStepCount - firstStep;
    for (auto& b : plain.bodies) {
        run.plain.asleep += b->getActivationState() == ISLAND_SLEEPING ? 1 : 0;
        run.plain.rest.push_back(physics_detail::FromBt(b->getCenterOfMassPosition()));
    }

    const std::size_t inWorld = level.scene.Service<PhysicsWorld>().BodyCount();
    if (!gone || inWorld != 0) {
        run.error = std::to_string(level.WithBodies()) + " parts with a body and " +
                    std::to_string(inWorld) + " bodies in the world after " +
                    std::to_string(run.ms.size()) + " frames";
        return run;
    }
    if (GameManager::GetInstance().GetParts() != 0) {
        run.error =
            std::to_string(GameManager::GetInstance().GetParts()) + " parts not counted off";
        return run;
    }
    for (const Ref<Disassemble>& part : level.parts) {
        if (!part) {
            run.error = "a part was destroyed (fell out of the level)";
            return run;
        }
        const Vec3 p = part->GetTransform().Position();
        if (p.y < kPartSize / 2 - kRestTolerance || p.y > kPartSize ||
            std::abs(p.x) > grid.floor.x / 2 || std::abs(p.z) > grid.floor.z / 2) {
            run.error = part->Owner().Name() + " rests at " + std::to_string(p.x) + ", " +
                        std::to_string(p.y) + ", " + std::to_string(p.z) + ", not on the floor";
            return run;
        }
        run.rest.push_back(p);
    }
    // Removed for good: a part that got its body back was not at rest.
    for (int f = 0; f < kAfterFrames; ++f)
        level.scene.RunFrame(kFrameTime);
    if (level.WithBodies() != 0)
        run.error = std::to_string(level.WithBodies()) + " bodies came back after the last went";
    return run;
}

// Each iteration is one settle in the engine with plain Bullet stepping beside it; the
// counters come from the fastest run of each, the frame spread from the fastest engine run.
void Settle(benchmark::State& state) {
    const SettleGrid grid(static_cast<int>(state.range(0)));
    EngineSettle best;
    best.seconds = 1e30;
    PlainRun plain;
    plain.seconds = 1e30;
    std::uint64_t steps = 0;
    float gap = 0;  // metres between where a part and its plain body came to rest, at most
    for (auto _ : state) {
        EngineSettle run = RunEngineSettle(grid);
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        if (steps != 0 && run.steps != steps) {
            state.SkipWithError(("the settle took " + std::to_string(run.steps) +
                                 " steps, before " + std::to_string(steps))
                                    .c_str());
            return;
        }
        steps = run.steps;
        PlainRun p = std::move(run.plain);
        // The same bodies step for step end where the parts ended.
        for (int i = 0; i < grid.parts; ++i)
            gap = std::max(gap, glm::length(p.rest[i] - run.rest[i]));
        state.SetIterationTime(run.seconds);
        if (run.seconds < best.seconds) best = std::move(run);
        if (p.seconds < plain.seconds) plain = std::move(p);
    }
    const double frames = static_cast<double>(best.ms.size());
    const double firstMs = best.ms.front();
    const double lastMs = best.ms.back();
    ReportFrames(state, best.ms, "settle");
    state.counters["frames"] = frames;
    state.counters["physics_steps"] = static_cast<double>(steps);
    state.counters["first_frame_ms"] = firstMs;  // the bodies are made
    state.counters["last_frame_ms"] = lastMs;    // the world lets the last ones go
    state.counters["plain_ms_per_frame"] = plain.seconds * 1e3 / frames;
    state.counters["plain_asleep"] = plain.asleep;
    state.counters["rest_gap_mm"] = gap * 1e3f;
    state.counters["engine/plain"] = best.seconds / plain.seconds;
    auto& ratio = gMedians["settle engine/plain"][grid.parts];
    ratio =
        ratio == 0 ? best.seconds / plain.seconds : std::min(ratio, best.seconds / plain.seconds);
}

// Explosion: a bomb of radius 10 at the block's centre catches every part (and the model);
// it tells one collider a frame. Frame times of the frames that process the hits and of
// 300 frames after (the thrown parts falling, in slow motion), and the cost per hit of the
// handlers alone (OnPreExplode's scan of the caught list, then OnExplode).
void Explosion(benchmark::State& state) {
    FrameLevel level(static_cast<int>(state.range(0)));
    if (!LevelCounted(state, level)) return;
    SceneObject& charge = level.scene.CreateObject("Charge");
    charge.GetTransform().SetPosition(level.held->Owner().Parent()->GetTransform().Position());
    Bomb& bomb = charge.AddBehaviour<Bomb>();
    bomb.radius = 10;
    for (int i = 0; i < kWarmFrames; ++i)
        level.scene.RunFrame(kFrameTime);
    std::vector<double> hits, after;
    double total = 0;
    for (auto _ : state) {
        const Ref<SceneObject> alive(&charge);
        Send(charge, msg::OnBomb);
        const std::size_t caught = bomb.explodingObjects.size();
        while (alive) {
            const auto start = Clock::now();
            level.scene.RunFrame(kFrameTime);
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            (alive ? hits : after).push_back(ms);
            total += ms;
        }
        for (int i = 0; i < 300; ++i) {
            const auto start = Clock::now();
            level.scene.RunFrame(kFrameTime);
            after.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            total += after.back();
        }
        state.SetIterationTime(total / 1e3);
        state.counters["caught"] = static_cast<double>(caught);
    }
    ReportFrames(state, hits, "explosion");
    state.counters["hit_frames"] = static_cast<double>(hits.size());
    double afterTotal = 0;
    for (double m : after)
        afterTotal += m;
    state.counters["after_ms_per_frame"] =
        after.empty() ? 0 : afterTotal / static_cast<double>(after.size());
    std::sort(after.begin(), after.end());
    if (!after.empty()) state.counters["after_p95_ms"] = after[after.size() * 95 / 100];

    // The handlers alone, on a fresh block: every part hears the full list, then the bomb.
    FrameLevel fresh(static_cast<int>(state.range(0)));
    SceneObject& second = fresh.scene.CreateObject("Charge");
    Bomb& b2 = second.AddBehaviour<Bomb>();
    b2.radius = 10;
    b2.explosionPos = fresh.held->Owner().Parent()->GetTransform().Position();
    for (Collider* c : fresh.scene.Service<PhysicsWorld>().OverlapSphere(b2.explosionPos, 10))
        b2.explodingObjects.emplace_back(c);
    const std::vector<Ref<Collider>> list = b2.explodingObjects;
    // The scan alone: every part hears the full list once.
    const auto scanStart = Clock::now();
    int scanned = 0;
    for (const Ref<Collider>& c : list) {
        SceneObject* t = c ? Bomb::FindHitTargetTransform(&c->Owner()) : nullptr;
        if (!t) continue;
        Send(t, msg::OnPreExplode, std::span<const Ref<Collider>>(list));
        ++scanned;
    }
    const double scanUs =
        std::chrono::duration<double, std::micro>(Clock::now() - scanStart).count();
    state.counters["pre_explode_us_per_hit"] = scanned ? scanUs / scanned : 0;
    const auto start = Clock::now();
    int sent = 0;
    for (const Ref<Collider>& c : list) {
        SceneObject* t = c ? Bomb::FindHitTargetTransform(&c->Owner()) : nullptr;
        if (!t) continue;
        Send(t, msg::OnPreExplode, std::span<const Ref<Collider>>(list));
        Send(t, msg::OnExplode, Ref<Bomb>(&b2));
        ++sent;
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    state.counters["handler_us_per_hit"] = sent ? us / sent : 0;
}

// The picking ray asks for the main camera once in every drag step.
void MainCameraLookup(benchmark::State& state) {
    FrameLevel level(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Camera::Main(level.scene));
}

BENCHMARK(Explosion)
    ->Arg(1000)
    ->ArgName("parts")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
// ---- Vehicles: 100 toy cars on a floor, each a kinematic body with a box collider and
// four wheel parts (sphere collider, prepared body settings, rear two driving), all held
// forward by one on-screen arrow through its key; the frame against the budget. And the
// sideways drift of one car driven straight for 10,000 physics steps, against the float
// spacing at its position.
constexpr int kCars = 100;
constexpr int kDriftSteps = 10000;

Car& AddCar(Scene& scene, Vec3 at) {
    SceneObject& root = scene.CreateObject("Car");
    root.GetTransform().SetPosition(at);
    root.AddBehaviour<BoxCollider>().size = Vec3(0.16f, 0.06f, 0.3f);
    Rigidbody& body = root.AddBehaviour<Rigidbody>();
    body.isKinematic = true;
    body.useGravity = false;
    Car& car = root.AddBehaviour<Car>();
    car.topSpeed = 0.5f;
    car.accelerationMultiplier = 0.15f;
    car.steerMultiplier = 0.25f;
    for (int w = 0; w < 4; ++w) {
        SceneObject& wheel = scene.CreateObject("Wheel", &root);
        wheel.GetTransform().SetLocalPosition(
            Vec3(w % 2 ? 0.095f : -0.095f, 0.038f, w < 2 ? 0.1f : -0.1f));
        wheel.AddBehaviour<SphereCollider>().radius = 0.038f;
        wheel.AddBehaviour<PrepRigidbody>();
        Disassemble& part = wheel.AddBehaviour<Disassemble>();
        car.wheels.push_back({Ref<Disassemble>(&part), {}, Vec3(1, 0, 0), 0.038f, w >= 2});
    }
    return car;
}

void Vehicles(benchmark::State& state) {
    // The frame level's settings; its block of parts stays far behind.
    FrameLevel level(static_cast<int>(state.range(0)));
    Scene& scene = level.scene;
    std::vector<Car*> cars;
    ControlUI& arrow = scene.CreateObject("Forward arrow").AddBehaviour<ControlUI>();
    arrow.buttonName = "ForwardArrow";
    arrow.buttonKeyCode = "i";
    for (int i = 0; i < kCars; ++i) {
        cars.push_back(&AddCar(scene, Vec3((i % 10) * 0.5f - 2.5f, -3, (i / 10) * 0.6f - 30)));
        arrow.listeners.push_back(Ref<SceneObject>(&cars.back()->Owner()));
    }
    scene.Service<Input>().ReplayRecords(InputScript().Key(1, "i", 1 << 20).Records());
    for (int i = 0; i < kWarmFrames; ++i)
        scene.RunFrame(kFrameTime);
    const float startZ = cars.front()->GetTransform().Position().z;
    ReportFrames(state, TimeFrames(state, level, [] {}), "vehicles");
    int moving = 0;
    for (const Car* c : cars)
        moving += c->relativeVelocity.z > 0;
    state.counters["cars_moving"] = moving;
    state.counters["metres_driven"] = cars.front()->GetTransform().Position().z - startZ;
    if (moving != kCars) state.SkipWithError("not every car drove");
}

void StraightDrift(benchmark::State& state) {
    double drift = 0, spacing = 0, driven = 0;
    for (auto _ : state) {
        Scene scene;
        Car& car = AddCar(scene, Vec3(0.37f, 0, 0.21f));
        car.topSpeed = 5;
        car.turnRadiusMultiplier = 3;
        const Vec3 start = car.GetTransform().Position();
        const auto begin = Clock::now();
        for (int i = 0; i < kDriftSteps; ++i) {
            car.OnForwardArrow(1);
            scene.RunFrame(scene.GetTime().fixedDeltaTime);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        const Vec3 end = car.GetTransform().Position();
        drift = std::fabs(end.x - start.x);
        driven = end.z - start.z;
        spacing = std::nextafter(std::fabs(end.x), 1e9f) - std::fabs(end.x);
    }
    state.counters["steps"] = kDriftSteps;
    state.counters["metres_driven"] = driven;
    state.counters["sideways_drift_m"] = drift;
    state.counters["float_spacing_at_x_m"] = spacing;
    if (drift > spacing) state.SkipWithError("drifted sideways beyond float precision");
}

BENCHMARK(Vehicles)
    ->Arg(1000)
    ->ArgName("parts")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kFrames);
BENCHMARK(StraightDrift)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void PartCounts(benchmark::internal::Benchmark* b) {
    for (int parts : {125, 1000, 10000})
        b->Arg(parts)->ArgName("parts");
}

BENCHMARK(Idle)
    ->Apply(PartCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kFrames);
BENCHMARK(Drag)
    ->Apply(PartCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kFrames);
BENCHMARK(Settle)
    ->Apply(PartCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kSettleRuns);
BENCHMARK(MainCameraLookup)->Apply(PartCounts)->Unit(benchmark::kMicrosecond);

// How each phase's median frame grows from one part count to the next, and what a drag
// adds to an idle frame at each count.
void PrintGrowth() {
    for (const auto& [phase, byParts] : gMedians) {
        std::printf("%s:", phase.c_str());
        int lastParts = 0;
        double last = 0;
        for (const auto& [parts, value] : byParts) {
            std::printf("  %d parts %.4f", parts, value);
            if (lastParts > 0 && last > 0)
                std::printf(" (x%.2f for x%.0f parts)", value / last,
                            static_cast<double>(parts) / lastParts);
            lastParts = parts;
            last = value;
        }
        std::printf("\n");
    }
    auto idle = gMedians.find("idle");
    auto drag = gMedians.find("drag");
    if (idle == gMedians.end() || drag == gMedians.end()) return;
    std::printf("drag over idle (median ms):");
    for (const auto& [parts, ms] : drag->second) {
        auto i = idle->second.find(parts);
        if (i != idle->second.end()) std::printf("  %d parts %.4f", parts, ms - i->second);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintGrowth();
    std::printf("frame budget of a 60 Hz phone: %.1f ms (budget_ratio = ms_per_frame / %.1f)\n",
                kBudgetMs, kBudgetMs);
    benchmark::Shutdown();
    return 0;
}

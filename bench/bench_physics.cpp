// The physics step through the engine against plain Bullet on the same bodies with the same
// solver settings, in one run: a pile of 1,000 boxes dropped onto a floor (500 steps), and
// 1,000 boxes thrown apart by one explosion (100 steps). Prints engine / plain ratios.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_internal.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/scene.h"

namespace {

using namespace tf;

constexpr int kBoxes = 1000;
constexpr int kPileSteps = 500;
constexpr int kThrowSteps = 100;
constexpr float kStep = 0.02f;
constexpr float kStrength = 12;
constexpr float kRadius = 20;
constexpr float kUpwards = 1;

// Where box i starts: a 10 x 10 x 10 block, slightly apart.
Vec3 PilePosition(int i) {
    return Vec3((i % 10) * 1.05f - 5, 0.6f + (i / 100) * 1.1f, ((i / 10) % 10) * 1.05f - 5);
}
Vec3 ThrowPosition(int i) {
    return Vec3((i % 10) * 1.5f - 7, (i / 100) * 1.5f - 7, ((i / 10) % 10) * 1.5f - 7);
}

// Counts the contacts its box hears, so that delivery has somewhere to go.
class ContactCounter : public Behaviour {
public:
    int begins = 0;
    void OnContactBegin(const CollisionRecord&) { ++begins; }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&ContactCounter::OnContactBegin>(events::ContactBegin);
    }
};

struct EngineScene {
    Scene scene;
    std::vector<Rigidbody*> bodies;

    EngineScene(bool floor, Vec3 (*place)(int), bool gravity) {
        if (floor) {
            SceneObject& f = scene.CreateObject("Floor");
            f.GetTransform().SetPosition(Vec3(0, -0.5f, 0));
            f.AddBehaviour<BoxCollider>().size = Vec3(40, 1, 40);
        }
        for (int i = 0; i < kBoxes; ++i) {
            SceneObject& o = scene.CreateObject("Box");
            o.GetTransform().SetPosition(place(i));
            o.AddBehaviour<BoxCollider>();
            Rigidbody& rb = o.AddBehaviour<Rigidbody>();
            rb.angularDrag = 0;
            rb.useGravity = gravity;
            o.AddBehaviour<ContactCounter>();
            bodies.push_back(&rb);
        }
        scene.Service<PhysicsWorld>().BodyCount();  // built before the clock starts
    }
};

// Plain Bullet with the engine's world settings.
struct PlainWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::unique_ptr<btCollisionObject> floor;

    PlainWorld(bool withFloor, Vec3 (*place)(int), bool gravity) {
        world.setGravity(btVector3(0, -9.81f, 0));
        if (withFloor) {
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(20, 0.5f, 20)));
            floor = std::make_unique<btCollisionObject>();
            floor->setCollisionShape(shapes.back().get());
            floor->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
            floor->forceActivationState(ISLAND_SLEEPING);
            floor->setWorldTransform(
                btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
        }
        for (int i = 0; i < kBoxes; ++i) {
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
            btVector3 inertia;
            shapes.back()->calculateLocalInertia(1, inertia);
            btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, shapes.back().get(), inertia);
            Vec3 p = place(i);
            info.m_startWorldTransform.setOrigin(btVector3(p.x, p.y, p.z));
            auto body = std::make_unique<btRigidBody>(info);
            body->setSleepingThresholds(physics_detail::kSleepLinear,
                                        physics_detail::kSleepAngular);
            // Keep Bullet's default flags (the gyroscopic term), as the engine does.
            if (!gravity) body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            world.addRigidBody(body.get());
            if (!gravity) body->setGravity(btVector3(0, 0, 0));
            bodies.push_back(std::move(body));
        }
        // The engine adds static colliders after the bodies; the same order gives the same
        // pairs and so the same simulation, step for step.
        if (floor) world.addCollisionObject(floor.get());
    }
    ~PlainWorld() {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
        if (floor) world.removeCollisionObject(floor.get());
    }
};

using Clock = std::chrono::steady_clock;

// One way of putting the boxes and moving them.
struct Scenario {
    bool floor;
    Vec3 (*place)(int);
    bool gravity;
    int steps;
    bool explode;
};
constexpr Scenario kPile{true, PilePosition, true, kPileSteps, false};
constexpr Scenario kThrow{false, ThrowPosition, false, kThrowSteps, true};

void Explode(EngineScene& s) {
    for (Rigidbody* rb : s.bodies)
        rb->AddExplosionForce(kStrength, Vec3(0), kRadius, kUpwards, ForceMode::Impulse);
}

// The same arithmetic as the engine's explosion, so both sides throw the boxes alike.
void Explode(PlainWorld& w) {
    const Vec3 centre(0);
    for (auto& b : w.bodies) {
        const btVector3& c = b->getCenterOfMassPosition();
        Vec3 com(c.x(), c.y(), c.z());
        float d = glm::length(com - centre);
        if (d > kRadius) continue;
        Vec3 dir = Normalized(com - (centre - kUp * kUpwards));
        if (dir == Vec3(0)) dir = kUp;
        Vec3 impulse = dir * (kStrength * (1 - d / kRadius));
        b->applyCentralImpulse(btVector3(impulse.x, impulse.y, impulse.z));
        b->activate(true);
    }
}

// What one run of a scenario measured on each side.
struct Run {
    double engine = 0, plain = 0;  // seconds spent stepping (setup excluded)
    int contactBegins = 0;         // heard by the engine's boxes
    float endDifference = 0;       // the largest gap between where a box ended on each side
};

// The machines are shared and noisy, from one millisecond to the next: both worlds live side
// by side and take their steps in turns (the order swapped every step), so that whatever the
// machine does meanwhile falls on both alike.
Run RunBoth(const Scenario& sc) {
    EngineScene e(sc.floor, sc.place, sc.gravity);
    PlainWorld w(sc.floor, sc.place, sc.gravity);
    Run run;
    auto timed = [](auto&& f) {
        auto start = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    if (sc.explode) {
        run.engine += timed([&] { Explode(e); });
        run.plain += timed([&] { Explode(w); });
    }
    for (int i = 0; i < sc.steps; ++i) {
        auto engineStep = [&] { run.engine += timed([&] { e.scene.RunFrame(kStep); }); };
        auto plainStep = [&] {
            run.plain += timed([&] { w.world.stepSimulation(kStep, 0, kStep); });
        };
        if (i % 2) {
            engineStep();
            plainStep();
        } else {
            plainStep();
            engineStep();
        }
    }
    for (std::size_t i = 0; i < e.bodies.size(); ++i) {
        run.contactBegins += e.bodies[i]->GetBehaviour<ContactCounter>()->begins;
        Vec3 a = e.bodies[i]->GetTransform().Position();
        btVector3 b = w.bodies[i]->getWorldTransform().getOrigin();
        run.endDifference = std::max(run.endDifference, glm::length(a - Vec3(b.x(), b.y(), b.z())));
    }
    return run;
}

// Two figures come out: the ratio between the fastest run of each side, and the median of
// the ratios within one run.
struct Ratio {
    double engine = 1e30, plain = 1e30;
    std::vector<double> pairs;
    float endDifference = 0;
    double Value() const { return engine / plain; }
    double Median() const {
        if (pairs.empty()) return 0;
        std::vector<double> v = pairs;
        std::sort(v.begin(), v.end());
        std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
};
std::map<std::string, Ratio> gRatios;

void Compare(benchmark::State& state, const char* name, const Scenario& sc) {
    Ratio& r = gRatios[name];
    int contacts = 0;
    for (auto _ : state) {
        Run run = RunBoth(sc);
        r.engine = std::min(r.engine, run.engine);
        r.plain = std::min(r.plain, run.plain);
        r.pairs.push_back(run.engine / run.plain);
        r.endDifference = std::max(r.endDifference, run.endDifference);
        contacts = run.contactBegins;
        state.SetIterationTime(run.engine + run.plain);
    }
    state.counters["engine_ms"] = r.engine * 1e3;
    state.counters["plain_ms"] = r.plain * 1e3;
    state.counters["engine/plain"] = r.Value();
    state.counters["median_pair"] = r.Median();
    state.counters["end_difference_m"] = r.endDifference;
    state.counters["contact_begins"] = contacts;
}

void Pile(benchmark::State& state) {
    Compare(state, "pile (1000 boxes, 500 steps, contact events on)", kPile);
}

void Throw(benchmark::State& state) {
    Compare(state, "explosion (1000 boxes, one explosion, 100 steps)", kThrow);
}

BENCHMARK(Pile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(Throw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [name, r] : gRatios) {
        std::printf(
            "engine / plain Bullet, %s: %.3f fastest (%.1f ms / %.1f ms), %.3f median of %zu "
            "pairs; boxes end %s\n",
            name.c_str(), r.Value(), r.engine * 1e3, r.plain * 1e3, r.Median(), r.pairs.size(),
            r.endDifference < 1e-4f ? "in the same places" : "apart (different simulations)");
    }
    benchmark::Shutdown();
    return 0;
}

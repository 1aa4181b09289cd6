// The physics step through the engine against plain Bullet on the same bodies with the same
// solver settings, in one run: a pile of 1,000 boxes dropped onto a floor (500 steps), and
// 1,000 boxes thrown apart by one explosion (100 steps). Prints engine / plain ratios.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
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
            if (!gravity) body->setFlags(BT_DISABLE_WORLD_GRAVITY);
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

// One run of each side; each returns the seconds spent stepping (setup excluded).
double RunEnginePile(int* contacts) {
    EngineScene s(true, PilePosition, true);
    auto start = Clock::now();
    for (int i = 0; i < kPileSteps; ++i)
        s.scene.RunFrame(kStep);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    *contacts = 0;
    for (Rigidbody* rb : s.bodies)
        *contacts += rb->GetBehaviour<ContactCounter>()->begins;
    return seconds;
}

double RunPlainPile() {
    PlainWorld w(true, PilePosition, true);
    auto start = Clock::now();
    for (int i = 0; i < kPileSteps; ++i)
        w.world.stepSimulation(kStep, 0, kStep);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double RunEngineThrow() {
    EngineScene s(false, ThrowPosition, false);
    auto start = Clock::now();
    for (Rigidbody* rb : s.bodies)
        rb->AddExplosionForce(kStrength, Vec3(0), kRadius, kUpwards, ForceMode::Impulse);
    for (int i = 0; i < kThrowSteps; ++i)
        s.scene.RunFrame(kStep);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double RunPlainThrow() {
    PlainWorld w(false, ThrowPosition, false);
    auto start = Clock::now();
    const btVector3 centre(0, 0, 0);
    const btVector3 lowered = centre - btVector3(0, kUpwards, 0);
    for (auto& b : w.bodies) {
        btVector3 com = b->getCenterOfMassPosition();
        float d = (com - centre).length();
        if (d > kRadius) continue;
        btVector3 dir = com - lowered;
        dir = dir.fuzzyZero() ? btVector3(0, 1, 0) : dir.normalized();
        b->applyCentralImpulse(dir * (kStrength * (1 - d / kRadius)));
        b->activate(true);
    }
    for (int i = 0; i < kThrowSteps; ++i)
        w.world.stepSimulation(kStep, 0, kStep);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The machines are shared and noisy: each iteration runs both sides back to back (in
// alternating order), and the ratio is taken between the fastest run of each.
struct Ratio {
    double engine = 1e30, plain = 1e30;
    double Value() const { return engine / plain; }
};
std::map<std::string, Ratio> gRatios;

template <class Engine, class Plain>
void Compare(benchmark::State& state, const char* name, Engine engine, Plain plain) {
    Ratio& r = gRatios[name];
    bool engineFirst = true;
    for (auto _ : state) {
        double e = 0, p = 0;
        if (engineFirst) {
            e = engine();
            p = plain();
        } else {
            p = plain();
            e = engine();
        }
        engineFirst = !engineFirst;
        r.engine = std::min(r.engine, e);
        r.plain = std::min(r.plain, p);
        state.SetIterationTime(e + p);
    }
    state.counters["engine_ms"] = r.engine * 1e3;
    state.counters["plain_ms"] = r.plain * 1e3;
    state.counters["engine/plain"] = r.Value();
}

void Pile(benchmark::State& state) {
    int contacts = 0;
    Compare(
        state, "pile (1000 boxes, 500 steps, contact events on)",
        [&] { return RunEnginePile(&contacts); }, RunPlainPile);
    state.counters["contact_begins"] = contacts;
}

void Throw(benchmark::State& state) {
    Compare(state, "explosion (1000 boxes, one explosion, 100 steps)", RunEngineThrow,
            RunPlainThrow);
}

BENCHMARK(Pile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(Throw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [name, r] : gRatios) {
        std::printf("engine / plain Bullet, %s: %.3f (%.1f ms / %.1f ms)\n", name.c_str(),
                    r.Value(), r.engine * 1e3, r.plain * 1e3);
    }
    benchmark::Shutdown();
    return 0;
}

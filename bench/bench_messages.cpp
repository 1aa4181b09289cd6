// Named-message delivery against a plain virtual call to the same handler.
// Prints the ratio at the end: a named message should cost at most 3 virtual calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/scene/scene.h"

namespace {

using namespace tf;

const MessageName kTurn{"OnLinkedRotation"};

// The handler as game code writes it: a plain member function.
class Gear : public Behaviour {
public:
    float angle = 0;
    void OnLinkedRotation(float a) { angle += a; }
    static void Reflect(TypeBuilder& t) { t.Handler<&Gear::OnLinkedRotation>("OnLinkedRotation"); }
};

// The baseline: the same body reached through a virtual call.
struct Handler {
    virtual ~Handler() = default;
    virtual void OnLinkedRotation(float angle) = 0;
};
struct VirtualGear : Handler {
    float angle = 0;
    void OnLinkedRotation(float a) override { angle += a; }
};

class Idle : public Behaviour {
public:
    void OnTouch() {}
    static void Reflect(TypeBuilder& t) { t.Handler<&Idle::OnTouch>("OnTouch"); }
};

struct Fixture {
    Scene scene;
    SceneObject* object;
    Gear* gear;
    Fixture() {
        object = &scene.CreateObject("Gearbox");
        object->AddBehaviour<Idle>();
        gear = &object->AddBehaviour<Gear>();
        object->AddBehaviour<Idle>();
    }
};

void BM_VirtualCall(benchmark::State& state) {
    VirtualGear gear;
    Handler* h = &gear;
    float v = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(h);  // keeps the call virtual
        h->OnLinkedRotation(v);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(gear.angle);
}
BENCHMARK(BM_VirtualCall);

void BM_NamedMessage(benchmark::State& state) {
    Fixture f;
    float v = 1;
    for (auto _ : state) {
        Send(f.object, kTurn, v);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(f.gear->angle);
}
BENCHMARK(BM_NamedMessage);

// Two names in turn: the object's cached answer never fits, the full lookup runs each time.
void BM_NamedMessageAlternating(benchmark::State& state) {
    Fixture f;
    const MessageName touch{"OnTouch"};
    bool flip = false;
    for (auto _ : state) {
        Send(f.object, flip ? touch : kTurn, 1.0f);
        flip = !flip;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(f.gear->angle);
}
BENCHMARK(BM_NamedMessageAlternating);

void BM_FanOutTenListeners(benchmark::State& state) {
    Fixture f;
    std::vector<Ref<SceneObject>> listeners;
    std::vector<SceneObject*> objects;
    for (int i = 0; i < 10; ++i) {
        SceneObject& o = f.scene.CreateObject("Gear" + std::to_string(i));
        o.AddBehaviour<Idle>();
        o.AddBehaviour<Gear>();
        o.AddBehaviour<Idle>();
        listeners.emplace_back(&o);
    }
    for (auto _ : state) {
        SendToListeners(listeners, kTurn, 1.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_FanOutTenListeners);

// Collects the times so that the ratio comes from this one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto named = reporter.times.find("BM_NamedMessage");
    auto direct = reporter.times.find("BM_VirtualCall");
    if (named != reporter.times.end() && direct != reporter.times.end() && direct->second > 0) {
        std::printf("named message / virtual call = %.2f (target: at most 3)\n",
                    named->second / direct->second);
    }
    benchmark::Shutdown();
    return 0;
}

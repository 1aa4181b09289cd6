/*
 * Checks the particle system by stepping a scene through frames of known length and comparing what
 * the system reports: counts, ages, positions, colours and log lines. The fixture builds a scene
 * with one quiet system; tests adjust its settings, then drive it through the scene's frames, Emit
 * or Simulate. Level texts go through the scene loader into separate scenes. The log is reached
 * through static calls and outlives a test, so the fixture empties it before messages are counted.
 */
#include "platform/render/particles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"

namespace tf {
namespace {

// Eight frames make exactly 1 s, so lifetimes, burst times and cycle ends fall on frame boundaries
// without rounding, and counts can be compared for equality.
constexpr float kFrame = 0.125f;  // exact in binary

// A system at rest: 8 particles a second that live 1 s, emitted in place.
class ParticlesTest : public testing::Test {
protected:
    ParticlesTest()
        : object(scene.CreateObject("Smoke")), ps(object.AddBehaviour<ParticleSystem>()) {
        // Some tests expect messages, so the echo is off while they run and the destructor turns
        // it on again. Clear drops earlier lines, which would otherwise add to the counts.
        Log::SetEcho(false);
        Log::Clear();
        ps.rateOverTime = 8;
        ps.startLifetime = 1;
        ps.startSpeed = 0;
        ps.shape = ParticleShape::Box;
        ps.boxSize = Vec3(0);
    }
    ~ParticlesTest() override { Log::SetEcho(true); }

    // Runs frames of kFrame and returns the particle count after each.
    std::vector<std::size_t> Counts(int frames) {
        std::vector<std::size_t> out;
        for (int i = 0; i < frames; ++i) {
            scene.RunFrame(kFrame);
            out.push_back(ps.ParticleCount());
        }
        return out;
    }

    // Must stay the first member: members are initialised in declaration order, and the two
    // references below are bound to an object and a behaviour created from this scene.
    Scene scene;
    SceneObject& object;
    ParticleSystem& ps;
};

TEST_F(ParticlesTest, RateEmitsEvenlyAndLifetimeEndsParticles) {
    // One particle a frame; from the ninth frame on the oldest goes as a new one comes.
    EXPECT_EQ(Counts(12), (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8}));
    for (const Particle& p : ps.Particles()) {
        // Strict, because a particle whose age has reached its lifetime must already be gone. The
        // one from the first frame reaches 1 at the ninth, which holds the count at 8.
        EXPECT_LT(p.age, p.lifetime);
        EXPECT_EQ(p.lifetime, 1);
    }
    EXPECT_TRUE(ps.IsPlaying());
}

TEST_F(ParticlesTest, RatesThatDoNotDivideTheFrameStillAddUp) {
    // 0.02 s at 10 a second is 0.2 particles a frame, so the fraction has to be carried over: 50
    // frames give 10. Rounding down in each frame would give none. The long lifetime keeps expiry
    // out of the count.
    ps.rateOverTime = 10;
    ps.startLifetime = 100;
    scene.RunFrame(0.02f);  // the first frame starts the system
    for (int i = 0; i < 49; ++i)
        scene.RunFrame(0.02f);
    EXPECT_EQ(ps.ParticleCount(), 10u);
}

TEST_F(ParticlesTest, BurstsFireAtTheirTimesEveryCycle) {
    ps.rateOverTime = 0;
    ps.startLifetime = 10;
    ps.duration = 1;
    // Time, count, cycles and interval: five at 0 s, then three at 0.5 s and three more 0.25 s
    // later, 11 in each 1 s cycle and 22 after two. The lifetime of 10 s outlasts the 16 frames,
    // so nothing expires.
    ps.bursts = {{0, 5, 1, 0}, {0.5f, 3, 2, 0.25f}};
    std::vector<std::size_t> counts = Counts(16);
    EXPECT_EQ(counts[0], 5u);   // [0, 0.125)
    EXPECT_EQ(counts[3], 5u);   // up to 0.5, not yet
    EXPECT_EQ(counts[4], 8u);   // 0.5
    EXPECT_EQ(counts[6], 11u);  // 0.75
    EXPECT_EQ(counts[7], 11u);
    EXPECT_EQ(counts[8], 16u);  // the next cycle starts with the first burst again
    EXPECT_EQ(counts[15], 22u);
}

TEST_F(ParticlesTest, StopLetsAliveParticlesFinish) {
    Counts(4);
    ps.Stop();
    EXPECT_FALSE(ps.IsPlaying());
    EXPECT_TRUE(ps.IsAlive());
    // No new ones; the four live out their second, the oldest first.
    EXPECT_EQ(Counts(5), (std::vector<std::size_t>{4, 4, 4, 4, 3}));
    Counts(3);
    EXPECT_EQ(ps.ParticleCount(), 0u);
    EXPECT_FALSE(ps.IsAlive());
    ps.Play();  // starts over
    EXPECT_EQ(Counts(1), std::vector<std::size_t>{1});
}

TEST_F(ParticlesTest, NonLoopingSystemsStopAfterTheirDurationAndClearEmptiesAtOnce) {
    ps.looping = false;
    ps.duration = 0.5f;
    EXPECT_EQ(Counts(6), (std::vector<std::size_t>{1, 2, 3, 4, 4, 4}));
    EXPECT_FALSE(ps.IsPlaying());
    EXPECT_TRUE(ps.IsAlive());
    ps.Clear();
    EXPECT_FALSE(ps.IsAlive());
    EXPECT_TRUE(ps.Particles().empty());
}

TEST_F(ParticlesTest, EmissionSwitchedOffKeepsTheClockAndMaxParticlesCaps) {
    ps.emissionEnabled = false;
    Counts(4);
    EXPECT_EQ(ps.ParticleCount(), 0u);
    EXPECT_FLOAT_EQ(ps.Time(), 0.5f);
    EXPECT_TRUE(ps.IsPlaying());
    EXPECT_FALSE(ps.IsEmitting());
    ps.emissionEnabled = true;
    ps.maxParticles = 3;
    ps.Emit(10);
    EXPECT_EQ(ps.ParticleCount(), 3u);
}

// Keeps the system's own order, so comparing two results with == demands the same particles in the
// same order with exactly equal coordinates.
std::vector<Vec3> Positions(const ParticleSystem& ps) {
    std::vector<Vec3> out;
    for (const Particle& p : ps.Particles())
        out.push_back(p.position);
    return out;
}

TEST_F(ParticlesTest, SimulateIsTheSameForTheSameSeed) {
    ps.shape = ParticleShape::Cone;
    ps.startSpeed = RandomRange(1, 3);
    ps.startLifetime = RandomRange(0.5f, 2);
    ps.startSize = RandomRange(0.1f, 0.3f);
    ps.gravityModifier = 0.5f;
    ps.randomSeed = 7;
    ps.Simulate(1.5f);
    const std::vector<Vec3> first = Positions(ps);
    ASSERT_GT(first.size(), 5u);
    // Whatever happened before, the same seconds from the start give the same particles.
    scene.RunFrame(kFrame);
    scene.RunFrame(kFrame);
    ps.Simulate(1.5f);
    EXPECT_EQ(Positions(ps), first);

    // The twin gets the same settings except the shape, which stays at its default; the equality
    // below therefore also relies on that default emitting like the Cone set above.
    SceneObject& other = scene.CreateObject("Other");
    ParticleSystem& twin = other.AddBehaviour<ParticleSystem>();
    twin.rateOverTime = ps.rateOverTime;
    twin.startLifetime = ps.startLifetime;
    twin.startSpeed = ps.startSpeed;
    twin.startSize = ps.startSize;
    twin.gravityModifier = ps.gravityModifier;
    twin.randomSeed = 7;
    twin.Simulate(1.5f);
    EXPECT_EQ(Positions(twin), first);
    twin.randomSeed = 8;
    twin.Simulate(1.5f);
    EXPECT_NE(Positions(twin), first);
}

TEST_F(ParticlesTest, ParticlesAreInWorldSpaceAndFollowTheirObjectOnlyInLocalSpace) {
    ps.rateOverTime = 0;
    ps.gravityModifier = 1;
    object.GetTransform().SetPosition({10, 0, 0});
    SceneObject& worldObject = scene.CreateObject("Dust");
    worldObject.GetTransform().SetPosition({10, 0, 0});
    ParticleSystem& world = worldObject.AddBehaviour<ParticleSystem>();
    world.simulationSpace = SimulationSpace::World;
    world.rateOverTime = 0;
    world.startSpeed = 0;
    world.gravityModifier = 1;
    world.shape = ParticleShape::Box;
    world.boxSize = Vec3(0);
    ps.Emit(1);
    world.Emit(1);
    // Falls for half a second in four steps: v = -4.905 m/s, each step moved at its new speed.
    for (int i = 0; i < 4; ++i)
        scene.RunFrame(kFrame);
    for (ParticleSystem* s : {&ps, &world}) {
        ASSERT_EQ(s->Particles().size(), 1u);
        const Particle& p = s->Particles()[0];
        EXPECT_NEAR(p.velocity.y, -4.905f, 1e-4f);
        // Speed is updated before position, so step n moves by n * 9.81 * 0.125 * 0.125 and four
        // steps add up to 1.533 m. The exact half g t squared would be 1.226 m.
        EXPECT_NEAR(p.position.y, -9.81f * kFrame * kFrame * (1 + 2 + 3 + 4), 1e-4f);
        EXPECT_NEAR(p.position.x, 10, 1e-5f);
    }
    object.GetTransform().SetPosition({20, 0, 0});
    worldObject.GetTransform().SetPosition({20, 0, 0});
    // No frame runs after the move: positions are reported in world space, so the local system's
    // particle shifts by 10 at once while the World one stays.
    EXPECT_NEAR(ps.Particles()[0].position.x, 20, 1e-5f);
    EXPECT_NEAR(world.Particles()[0].position.x, 10, 1e-5f);
}

TEST_F(ParticlesTest, SizeAndColourChangeOverLifetime) {
    ps.rateOverTime = 0;
    ps.startSize = 2;
    ps.startColor = RandomColor(Color{1, 0.5f, 1, 1});
    ps.sizeOverLifetime = AnimationCurve::Linear(0, 1, 1, 0);
    ps.colorOverLifetime.keys = {{0, {1, 1, 1, 1}}, {1, {0, 1, 1, 0}}};
    ps.Emit(1);
    scene.RunFrame(0.25f);
    scene.RunFrame(0.25f);
    const Particle& p = ps.Particles()[0];
    // Halfway through the 1 s lifetime. The size curve gives 0.5, so 2 becomes 1; the colour keys
    // give (0.5, 1, 1, 0.5), which multiplies the start colour (1, 0.5, 1, 1) into (0.5, 0.5, 1,
    // 0.5).
    EXPECT_FLOAT_EQ(p.age, 0.5f);
    EXPECT_FLOAT_EQ(p.size, 1);
    EXPECT_EQ(p.color, (Color{0.5f, 0.5f, 1, 0.5f}));
}

TEST_F(ParticlesTest, ClonesCopyTheSettingsAndStartFresh) {
    ps.randomSeed = 3;
    ps.bursts = {{0.25f, 4, 1, 0}};
    ps.texture = Texture::Solid(2, 2, 0xffffffffu);
    ps.additive = true;
    Counts(4);
    ASSERT_GT(ps.ParticleCount(), 0u);
    SceneObject& copy = scene.Instantiate(object);
    auto* cloned = copy.GetBehaviour<ParticleSystem>();
    EXPECT_EQ(cloned->ParticleCount(), 0u);
    EXPECT_FALSE(cloned->IsAlive());
    EXPECT_EQ(cloned->randomSeed, 3);
    EXPECT_EQ(cloned->bursts.size(), 1u);
    EXPECT_EQ(cloned->texture, ps.texture);
    EXPECT_TRUE(cloned->additive);
    scene.RunFrame(kFrame);  // plays on awake from its own start
    EXPECT_TRUE(cloned->IsPlaying());
    // The original's clock stood at 0.5 s when it was cloned; the copy starts from 0. Its burst at
    // 0.25 s is not due yet, so the rate alone gives one particle.
    EXPECT_FLOAT_EQ(cloned->Time(), kFrame);
    EXPECT_EQ(cloned->ParticleCount(), 1u);
}

TEST_F(ParticlesTest, SettingsLoadFromLevelFiles) {
    Scene level;
    int problems = LoadSceneText(level, R"({"objects": [{"name": "Steam", "behaviours": [
        {"type": "ParticleSystem", "playOnAwake": false, "startLifetime": [1, 2],
         "startSize": 0.5, "startColor": [[1, 0, 0], [0, 0, 1, 0.5]], "shape": "Sphere",
         "simulationSpace": "World", "bursts": [{"time": 0.1, "count": 30}],
         "sizeOverLifetime": [[0, 1], [1, 0]],
         "colorOverLifetime": [{"time": 1, "color": [1, 1, 1, 0]}, {"time": 0, "color": [1, 1, 1]}],
         "texture": 5, "additive": true}]}]})",
                                 "steam.json");
    // The single problem is the texture given as the number 5. The other settings must load in
    // spite of it.
    EXPECT_EQ(problems, 1);
    EXPECT_EQ(Log::Count("steam.json: /Steam: ParticleSystem.texture: expected a picture"), 1u);
    auto* s = level.Find("Steam")->GetBehaviour<ParticleSystem>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->startLifetime.min, 1);
    EXPECT_EQ(s->startLifetime.max, 2);
    EXPECT_EQ(s->startSize.min, 0.5f);
    EXPECT_EQ(s->startSize.max, 0.5f);
    EXPECT_EQ(s->startColor.max, (Color{0, 0, 1, 0.5f}));
    EXPECT_EQ(s->shape, ParticleShape::Sphere);
    EXPECT_EQ(s->simulationSpace, SimulationSpace::World);
    ASSERT_EQ(s->bursts.size(), 1u);
    EXPECT_EQ(s->bursts[0].count, 30);
    EXPECT_EQ(s->colorOverLifetime.keys.front().time, 0);  // sorted
    EXPECT_TRUE(s->additive);
    level.RunFrame(kFrame);
    EXPECT_FALSE(s->IsPlaying());
}

// A level that asks for more particles than memory holds gets the documented limits, per
// system and per scene, and one line for each.
TEST_F(ParticlesTest, LevelsAskingForHugeCountsGetTheLimits) {
    Scene level;
    std::string objects;
    for (int i = 0; i < 8; ++i) {
        // These requests are far past what memory can store: 1e30 a second is over 1e29 in one
        // frame, more than an int can hold, and an interval of 0 puts all the burst's cycles at
        // time 0.
        objects += std::string(i ? ", " : "") + R"({"name": "Smoke)" + std::to_string(i) +
                   R"(", "behaviours": [{"type": "ParticleSystem", "maxParticles": 2147483647,
                   "rateOverTime": 1e30, "startLifetime": 100, "startSpeed": 0,
                   "bursts": [{"time": 0, "count": 2147483647, "cycles": 2147483647,
                               "interval": 0}]}]})";
    }
    ASSERT_EQ(LoadSceneText(level, R"({"objects": [)" + objects + "]}", "smoke.json"), 0);
    std::size_t total = 0;
    for (int frame = 0; frame < 3; ++frame) {
        level.RunFrame(kFrame);
        total = 0;
        for (const ParticleSystem* s : level.FindAll<ParticleSystem>()) {
            EXPECT_LE(s->ParticleCount(), static_cast<std::size_t>(kMaxParticlesPerSystem));
            total += s->ParticleCount();
        }
        EXPECT_EQ(total, kMaxParticlesPerScene);
    }
    // Three frames ran, yet a limit is reported once: a line for each of the eight systems and one
    // for the scene.
    EXPECT_EQ(Log::Count("asks for 2147483647 particles; it holds at most 10000", true), 8u);
    EXPECT_EQ(Log::Count("Particles: the scene holds 50000, its limit", true), 1u);

    // What a destroyed system held is free for the others.
    level.Destroy(*level.Find("Smoke0"));
    level.RunFrame(kFrame);
    level.RunFrame(kFrame);
    total = 0;
    for (const ParticleSystem* s : level.FindAll<ParticleSystem>())
        total += s->ParticleCount();
    // Seven systems of 10000 could still fill 70000, so the scene is back at its limit of 50000.
    EXPECT_EQ(total, kMaxParticlesPerScene);
    EXPECT_EQ(level.FindAll<ParticleSystem>().size(), 7u);
}

}  // namespace
}  // namespace tf

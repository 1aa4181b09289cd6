// Particle systems: camera-facing quads emitted from a shape, moved by their start velocity
// and gravity, sized and coloured over their life. The renderer draws every active
// ParticleSystem (scene.FindAll<ParticleSystem>()) from Particles(), `texture` and
// `additive`.
//
// A system runs on game time in its every-frame hook. Its clock runs from 0 to `duration`
// and starts over while `looping`; emission happens while it plays, particles live on by
// themselves. Random choices come from the system's own generator, seeded from `randomSeed`
// whenever the system starts from nothing, so a run is the same every time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/curve.h"
#include "platform/render/texture.h"
#include "platform/scene/scene.h"

namespace tf {

struct Particle {
    Vec3 position;  // world space, metres
    Vec3 velocity;  // world space, metres per second
    float size;     // quad width in metres
    Color color;
    float rotation;  // degrees about the view direction
    float age;       // seconds since emission
    float lifetime;  // seconds; the particle is gone when age reaches it
};

// A number that is either constant or picked evenly between two values for each particle.
// Level files: `2` or `[1, 3]`.
struct RandomRange {
    float min = 0;
    float max = 0;
    RandomRange() = default;
    RandomRange(float value) : min(value), max(value) {}
    RandomRange(float lo, float hi) : min(lo), max(hi) {}
};

// A colour that is either constant or mixed evenly between two for each particle.
// Level files: `[r, g, b(, a)]` or `[[r, g, b(, a)], [r, g, b(, a)]]`.
struct RandomColor {
    Color min{1, 1, 1, 1};
    Color max{1, 1, 1, 1};
    RandomColor() = default;
    RandomColor(Color c) : min(c), max(c) {}
    RandomColor(Color lo, Color hi) : min(lo), max(hi) {}
};

struct GradientKey {
    float time = 0;  // 0 to 1
    Color color{1, 1, 1, 1};
    static void Reflect(RecordBuilder& r);
};

// Colours at times from 0 to 1, mixed linearly between keys and held outside them; white
// with no keys. Level files: a list of {"time": t, "color": [r, g, b, a]}.
struct ColorGradient {
    std::vector<GradientKey> keys;  // kept sorted by time
    Color Evaluate(float t) const;
};

// `count` particles at `time` seconds into each cycle of the system, repeated `cycles`
// times `interval` seconds apart.
struct ParticleBurst {
    float time = 0;
    int count = 10;
    int cycles = 1;
    float interval = 0.01f;
    static void Reflect(RecordBuilder& r);
};

enum class ParticleShape { Sphere, Cone, Box };
template <>
struct EnumNames<ParticleShape> {
    static constexpr std::string_view names[] = {"Sphere", "Cone", "Box"};
};
// Local: particles move with the system's object. World: once emitted they stay where the
// world puts them.
enum class SimulationSpace { Local, World };
template <>
struct EnumNames<SimulationSpace> {
    static constexpr std::string_view names[] = {"Local", "World"};
};

template <>
struct FieldOps<RandomRange> {
    static void Load(RandomRange& v, const DataNode& n, LoadContext& c);
    static void Dump(const RandomRange& v, std::string& out);
    static void Remap(RandomRange&, const RefRemap&) {}
};
template <>
struct FieldOps<RandomColor> {
    static void Load(RandomColor& v, const DataNode& n, LoadContext& c);
    static void Dump(const RandomColor& v, std::string& out);
    static void Remap(RandomColor&, const RefRemap&) {}
};
// The `texture` field: in level files a picture's bare file name in the level's folder
// (loaded through AssetLoader<Texture>) or null; clones share the picture.
template <>
struct FieldOps<std::shared_ptr<const Texture>> {
    static void Load(std::shared_ptr<const Texture>& v, const DataNode& n, LoadContext& c);
    static void Dump(const std::shared_ptr<const Texture>& v, std::string& out);
    static void Remap(std::shared_ptr<const Texture>&, const RefRemap&) {}
};
template <>
struct FieldOps<ColorGradient> {
    static void Load(ColorGradient& v, const DataNode& n, LoadContext& c);
    static void Dump(const ColorGradient& v, std::string& out);
    static void Remap(ColorGradient&, const RefRemap&) {}
};

// Memory a level can ask for: each particle costs about 80 bytes, and a phone draws a few
// tens of thousands a frame at most. A system holds at most kMaxParticlesPerSystem whatever
// its `maxParticles` says, and the systems of one scene hold kMaxParticlesPerScene between
// them; a system that asks for more is logged once, and so is the first emission the scene's
// limit stops.
inline constexpr int kMaxParticlesPerSystem = 10000;
inline constexpr std::size_t kMaxParticlesPerScene = 50000;

// The particles alive in a scene, across its systems.
struct ParticleBudget : SceneService {
    explicit ParticleBudget(Scene&) {}
    std::size_t alive = 0;
    bool limitLogged = false;
};

class ParticleSystem : public Behaviour {
public:
    // ---- settings (level data; a clone copies them)
    float duration = 5;  // seconds of one cycle, at least 0.001
    bool looping = true;
    bool playOnAwake = true;  // starts playing when the behaviour starts
    int maxParticles = 1000;  // emission pauses while this many are alive (at most
                              // kMaxParticlesPerSystem)
    int randomSeed = 0;

    RandomRange startLifetime{5};  // seconds
    RandomRange startSpeed{5};     // metres per second, along the shape's direction
    RandomRange startSize{1};      // metres
    RandomRange startRotation{0};  // degrees
    RandomRange rotationSpeed{0};  // degrees per second
    RandomColor startColor;
    float gravityModifier = 0;  // times 9.81 m/s^2 downwards (world -y)
    SimulationSpace simulationSpace = SimulationSpace::Local;

    bool emissionEnabled = true;  // off: the clock runs but nothing is emitted
    float rateOverTime = 10;      // particles per second
    std::vector<ParticleBurst> bursts;

    // Shapes, in the object's axes: Sphere emits from inside a ball of `radius`, outwards.
    // Cone emits from a disc of `radius` across z, along +z spread up to `angle` degrees
    // (more towards the rim). Box emits from inside a box of `boxSize`, along +z.
    ParticleShape shape = ParticleShape::Cone;
    float radius = 1;
    float angle = 25;
    Vec3 boxSize{1, 1, 1};

    AnimationCurve sizeOverLifetime;  // factor by age / lifetime; no keys: 1
    ColorGradient colorOverLifetime;  // multiplies the start colour; no keys: white

    std::shared_ptr<const Texture> texture;  // null: plain quads
    bool additive = false;                   // blend by adding light instead of covering

    // ---- operations
    // Starts (or restarts) emission from the start of the clock; alive particles stay.
    // Nothing happens while already playing.
    void Play();
    // Stops emitting; alive particles live out their lifetime.
    void Stop();
    // Removes every particle (the system keeps playing or not as it was).
    void Clear();
    // Stops and clears at once.
    void StopAndClear();
    // Playing: the clock runs and the system emits (unless emission is off).
    bool IsPlaying() const { return playing_; }
    bool IsEmitting() const { return playing_ && emissionEnabled; }
    // Playing, or particles left.
    bool IsAlive() const { return playing_ || !particles_.empty(); }
    // Emits `count` particles now, playing or not.
    void Emit(int count);
    // Restarts from nothing (particles cleared, generator reseeded, clock at 0), plays and
    // advances `seconds` in steps of at most 1/50 s. The same seconds always give the same
    // particles.
    void Simulate(float seconds);
    // Advances by one step of `seconds` (the every-frame hook does this with game time).
    void Advance(float seconds);

    // The clock in seconds, from 0 to duration.
    float Time() const { return static_cast<float>(time_); }
    std::size_t ParticleCount() const { return particles_.size(); }
    // Every alive particle with world-space position and velocity; valid until the next
    // change to the system or its object's transform.
    const std::vector<Particle>& Particles() const;

    void Start() override;
    void Update() override;
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

private:
    // A tiny generator (PCG32) so that runs are the same on every machine.
    struct Random {
        std::uint64_t state = 0;
        void Seed(std::uint64_t seed);
        std::uint32_t Next();
        float Unit();  // [0, 1)
        float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
    };

    void Spawn();
    // How many more particles this system may hold now (its own cap and the scene's).
    std::size_t Room();
    // Brings the scene's count up to date with this system's particles.
    void Recount();
    void EmitOver(double from, double to);  // rate and bursts in the clock span [from, to)
    float Pick(const RandomRange& r) { return random_.Range(r.min, r.max); }

    // What a particle keeps from its emission, beside it in extras_.
    struct Extra {
        float startSize;
        Color startColor;
        float spin;  // degrees per second
    };

    std::vector<Particle> particles_;  // in the simulation space (local: the object's axes)
    std::vector<Extra> extras_;
    mutable std::vector<Particle> world_;
    mutable Mat4 worldMatrix_{0};
    mutable std::uint64_t worldVersion_ = ~std::uint64_t{0};
    std::uint64_t version_ = 0;  // bumped whenever particles_ changes
    Random random_;
    double time_ = 0;
    double emitDebt_ = 0;  // fractional particles owed by the rate
    bool playing_ = false;
    bool seeded_ = false;
    std::size_t counted_ = 0;  // of particles_, in the scene's ParticleBudget
    bool capLogged_ = false;   // maxParticles above kMaxParticlesPerSystem was reported
};

}  // namespace tf

/*
 * Steps particles through their lives: each step ages and moves the live ones, emits new ones from
 * a rate and from timed bursts, then works out size and colour from age. Update feeds game time to
 * Advance, which hands spans of the clock to EmitOver, which calls Spawn per particle. particles_
 * and extras_ are parallel arrays, so entries must be added, moved and dropped in both together.
 * Changes in their number go through Recount, so that Room sees what is left of the budget shared
 * by the scene's systems. A rising version_ tells Particles that its world-space copy is stale.
 * The value types ahead of the system load and write their own level-file forms.
 */
#include "platform/render/particles.h"

#include <algorithm>
#include <cmath>

#include "platform/render/texture_loader.h"
#include "platform/scene/log.h"

namespace tf {

namespace {

constexpr float kGravity = 9.81f;       // metres per second squared, world -y
constexpr float kMinDuration = 0.001f;  // seconds; shorter cycles count as this
constexpr double kSimulateStep = 0.02;  // seconds, the longest step of Simulate
// Bounds the work of one Advance when the cycle is tiny: with a duration of 0.001 s, a 5 s step
// runs 1000 cycles, about 1 s of clock, and drops the rest.
constexpr int kMaxCyclesPerAdvance = 1000;

Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}
Color Times(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

}  // namespace

// ---- value types

void GradientKey::Reflect(RecordBuilder& r) {
    r.Field<&GradientKey::time>("time");
    r.Field<&GradientKey::color>("color");
}

// Needs keys sorted by time, which Load sees to; code that fills keys by hand must do the same.
Color ColorGradient::Evaluate(float t) const {
    if (keys.empty()) return {1, 1, 1, 1};
    // Written as a negation so that a NaN t also ends here instead of reaching the search.
    if (!(t > keys.front().time)) return keys.front().color;
    if (t >= keys.back().time) return keys.back().color;
    // The two returns above leave t strictly between the first and last key, so next is neither
    // begin nor end and next - 1 is valid. With keys at 0.2 and 0.6, t = 0.3 mixes a quarter of
    // the way from the first colour to the second.
    auto next = std::upper_bound(keys.begin(), keys.end(), t,
                                 [](float x, const GradientKey& k) { return x < k.time; });
    const GradientKey& b = *next;
    const GradientKey& a = *(next - 1);
    const float span = b.time - a.time;
    return span > 0 ? Mix(a.color, b.color, (t - a.time) / span) : b.color;
}

void ParticleBurst::Reflect(RecordBuilder& r) {
    r.Field<&ParticleBurst::time>("time");
    r.Field<&ParticleBurst::count>("count");
    r.Field<&ParticleBurst::cycles>("cycles");
    r.Field<&ParticleBurst::interval>("interval");
}

// Reads into a local and assigns only if the error count has not risen, so a bad entry is reported
// and leaves v with its earlier value. The other loaders below keep the same rule.
void FieldOps<RandomRange>::Load(RandomRange& v, const DataNode& n, LoadContext& c) {
    if (n.GetType() == DataNode::Type::Number) {
        float f = v.min;
        int before = c.Errors();
        FieldOps<float>::Load(f, n, c);
        if (c.Errors() == before) v = RandomRange(f);
        return;
    }
    Vec2 range;
    int before = c.Errors();
    if (n.GetType() == DataNode::Type::Array) {
        FieldOps<Vec2>::Load(range, n, c);
        if (c.Errors() == before) v = RandomRange(range.x, range.y);
        return;
    }
    c.Error("expected a number or [min, max], got " + std::string(n.TypeName()));
}
void FieldOps<RandomRange>::Dump(const RandomRange& v, std::string& out) {
    // A constant goes out as a plain number, the short form that Load accepts.
    if (v.min == v.max) {
        FieldOps<float>::Dump(v.min, out);
        return;
    }
    out += '[';
    FieldOps<float>::Dump(v.min, out);
    out += ", ";
    FieldOps<float>::Dump(v.max, out);
    out += ']';
}

void FieldOps<RandomColor>::Load(RandomColor& v, const DataNode& n, LoadContext& c) {
    int before = c.Errors();
    // A single colour is an array too, so the type of the first element tells the forms apart:
    // [[1, 0, 0], [0, 0, 1]] is a pair, while [1, 0, 0] falls through to the single colour.
    if (n.GetType() == DataNode::Type::Array && n.Size() == 2 &&
        n.At(0).GetType() == DataNode::Type::Array) {
        Color lo = v.min;
        Color hi = v.max;
        c.PushIndex(0);
        FieldOps<Color>::Load(lo, n.At(0), c);
        c.Pop();
        c.PushIndex(1);
        FieldOps<Color>::Load(hi, n.At(1), c);
        c.Pop();
        if (c.Errors() == before) v = RandomColor(lo, hi);
        return;
    }
    Color one = v.min;
    FieldOps<Color>::Load(one, n, c);
    if (c.Errors() == before) v = RandomColor(one);
}
void FieldOps<RandomColor>::Dump(const RandomColor& v, std::string& out) {
    if (v.min == v.max) {
        FieldOps<Color>::Dump(v.min, out);
        return;
    }
    out += '[';
    FieldOps<Color>::Dump(v.min, out);
    out += ", ";
    FieldOps<Color>::Dump(v.max, out);
    out += ']';
}

void FieldOps<ColorGradient>::Load(ColorGradient& v, const DataNode& n, LoadContext& c) {
    int before = c.Errors();
    std::vector<GradientKey> keys;
    FieldOps<std::vector<GradientKey>>::Load(keys, n, c);
    if (c.Errors() != before) return;
    // Stable, so keys with equal times keep their file order. That makes a hard step possible:
    // with green then blue both at 0.5, colours just below 0.5 approach green and from 0.5 on
    // start at blue.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const GradientKey& a, const GradientKey& b) { return a.time < b.time; });
    v.keys = std::move(keys);
}
void FieldOps<ColorGradient>::Dump(const ColorGradient& v, std::string& out) {
    FieldOps<std::vector<GradientKey>>::Dump(v.keys, out);
}

void FieldOps<std::shared_ptr<const Texture>>::Load(std::shared_ptr<const Texture>& v,
                                                    const DataNode& n, LoadContext& c) {
    if (n.GetType() == DataNode::Type::Null) {
        v = nullptr;
    } else if (n.GetType() != DataNode::Type::String) {
        c.Error("expected a picture file name, got " + std::string(n.TypeName()));
    } else if (auto loaded = AssetLoader<Texture>::Load(n.AsString(), c)) {
        v = std::move(loaded);
    }
}
void FieldOps<std::shared_ptr<const Texture>>::Dump(const std::shared_ptr<const Texture>& v,
                                                    std::string& out) {
    if (v) {
        reflect_detail::DumpQuoted(v->name, out);
    } else {
        out += "none";
    }
}

// ---- the generator (PCG32, XSH RR)

void ParticleSystem::Random::Seed(std::uint64_t seed) {
    state = 0;
    Next();
    state += 0x853c49e6748fea9bULL + seed;
    Next();
}

std::uint32_t ParticleSystem::Random::Next() {
    std::uint64_t old = state;
    // The state moves on by a 64-bit linear step that wraps on overflow, while the result is made
    // from the old state.
    state = old * 6364136223846793005ULL + 1442695040888963407ULL;
    auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    auto rot = static_cast<std::uint32_t>(old >> 59u);
    // Rotates right by the top five bits of the old state. The mask keeps the left shift at 0 when
    // rot is 0, since shifting a 32-bit value by 32 is undefined.
    return (xorshifted >> rot) | (xorshifted << ((-rot) & 31u));
}

float ParticleSystem::Random::Unit() {
    // Keeps the top 24 bits, as many as a float holds exactly, so the largest result is 1 - 2^-24
    // and rounding never gives 1.
    return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f);
}

// ---- the system

void ParticleSystem::Reflect(TypeBuilder& t) {
    t.Field<&ParticleSystem::duration>("duration");
    t.Field<&ParticleSystem::looping>("looping");
    t.Field<&ParticleSystem::playOnAwake>("playOnAwake");
    t.Field<&ParticleSystem::maxParticles>("maxParticles");
    t.Field<&ParticleSystem::randomSeed>("randomSeed");
    t.Field<&ParticleSystem::startLifetime>("startLifetime");
    t.Field<&ParticleSystem::startSpeed>("startSpeed");
    t.Field<&ParticleSystem::startSize>("startSize");
    t.Field<&ParticleSystem::startRotation>("startRotation");
    t.Field<&ParticleSystem::rotationSpeed>("rotationSpeed");
    t.Field<&ParticleSystem::startColor>("startColor");
    t.Field<&ParticleSystem::gravityModifier>("gravityModifier");
    t.Field<&ParticleSystem::simulationSpace>("simulationSpace");
    t.Field<&ParticleSystem::emissionEnabled>("emissionEnabled");
    t.Field<&ParticleSystem::rateOverTime>("rateOverTime");
    t.Field<&ParticleSystem::bursts>("bursts");
    t.Field<&ParticleSystem::shape>("shape");
    t.Field<&ParticleSystem::radius>("radius");
    t.Field<&ParticleSystem::angle>("angle");
    t.Field<&ParticleSystem::boxSize>("boxSize");
    t.Field<&ParticleSystem::sizeOverLifetime>("sizeOverLifetime");
    t.Field<&ParticleSystem::colorOverLifetime>("colorOverLifetime");
    t.Field<&ParticleSystem::texture>("texture");
    t.Field<&ParticleSystem::additive>("additive");
}
TF_BEHAVIOUR(ParticleSystem);

void ParticleSystem::Start() {
    if (playOnAwake) Play();
}

void ParticleSystem::Update() {
    Advance(GetScene().GetTime().deltaTime);
}

void ParticleSystem::Destroyed() {
    // Emptying the arrays before Recount gives this system's share back to the scene, so that
    // other systems can emit again.
    particles_.clear();
    extras_.clear();
    Recount();
}

void ParticleSystem::Recount() {
    if (counted_ == particles_.size()) return;
    ParticleBudget& budget = GetScene().Service<ParticleBudget>();
    // Swaps this system's old share for its new one. The min keeps the unsigned subtraction from
    // wrapping below zero.
    budget.alive = budget.alive - std::min(budget.alive, counted_) + particles_.size();
    counted_ = particles_.size();
}

std::size_t ParticleSystem::Room() {
    if (maxParticles > kMaxParticlesPerSystem && !capLogged_) {
        capLogged_ = true;
        Log::Error("ParticleSystem on " + Owner().Path() + " asks for " +
                   std::to_string(maxParticles) + " particles; it holds at most " +
                   std::to_string(kMaxParticlesPerSystem));
    }
    const int cap = std::clamp(maxParticles, 0, kMaxParticlesPerSystem);
    // Compared before subtracting because the sizes are unsigned: if maxParticles is lowered to
    // 100 while 300 are alive, the room is 0 and not a huge number.
    const std::size_t own = static_cast<std::size_t>(cap) > particles_.size()
                                ? static_cast<std::size_t>(cap) - particles_.size()
                                : 0;
    ParticleBudget& budget = GetScene().Service<ParticleBudget>();
    const std::size_t scene =
        budget.alive < kMaxParticlesPerScene ? kMaxParticlesPerScene - budget.alive : 0;
    // Reported only when this system still had room of its own, and once per scene, because the
    // flag lives in the shared budget.
    if (scene == 0 && own > 0 && !budget.limitLogged) {
        budget.limitLogged = true;
        Log::Error("Particles: the scene holds " + std::to_string(kMaxParticlesPerScene) +
                   ", its limit; " + Owner().Path() +
                   " and other systems emit no more until some are gone");
    }
    return std::min(own, scene);
}

void ParticleSystem::Play() {
    if (playing_) return;
    // Reseeds only when starting from nothing. A restart while old particles are still alive
    // carries on with the random sequence, so the new ones do not repeat the draws of those still
    // in view.
    if (particles_.empty() || !seeded_) {
        random_.Seed(static_cast<std::uint32_t>(randomSeed));
        seeded_ = true;
    }
    playing_ = true;
    time_ = 0;
    emitDebt_ = 0;
}

void ParticleSystem::Stop() {
    playing_ = false;
}

void ParticleSystem::Clear() {
    particles_.clear();
    extras_.clear();
    Recount();
    ++version_;
}

void ParticleSystem::StopAndClear() {
    Stop();
    Clear();
}

void ParticleSystem::Emit(int count) {
    if (!seeded_) {
        random_.Seed(static_cast<std::uint32_t>(randomSeed));
        seeded_ = true;
    }
    // A negative count is raised to 0 before the cast, which would otherwise turn it into an
    // enormous unsigned number. Room caps the loop up front, so a huge count costs nothing extra.
    for (std::size_t i = 0, n = std::min(static_cast<std::size_t>(std::max(count, 0)), Room());
         i < n; ++i)
        Spawn();
}

void ParticleSystem::Simulate(float seconds) {
    // Must come before Play, which does nothing while the system is already playing.
    StopAndClear();
    seeded_ = false;
    Play();
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    // Rounds up and then divides evenly, so the steps add up to the time asked for: 0.05 s gives 3
    // steps of about 0.0167 s, not two of 0.02 and a short one.
    const int steps = static_cast<int>(std::ceil(seconds / kSimulateStep));
    const float step = static_cast<float>(seconds / steps);
    for (int i = 0; i < steps; ++i)
        Advance(step);
}

void ParticleSystem::Advance(float seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    // Age and move what is alive; the expired go, keeping the order of the rest.
    Vec3 gravity(0, -kGravity * gravityModifier, 0);
    // Local particles are stored in the object's axes, so the world's downward pull is turned into
    // those axes on every step and still points down when the object is tilted.
    if (simulationSpace == SimulationSpace::Local && gravityModifier != 0) {
        gravity = GetTransform().InverseTransformVector(gravity);
    }
    // Compacts both arrays in place. kept never passes i, so no entry is overwritten before it has
    // been read.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < particles_.size(); ++i) {
        Particle p = particles_[i];
        p.age += seconds;
        if (p.age >= p.lifetime) continue;
        // Velocity is updated before position, so the move already uses this step's gravity.
        // Swapping the two lines would change every path.
        p.velocity += gravity * seconds;
        p.position += p.velocity * seconds;
        p.rotation += extras_[i].spin * seconds;
        particles_[kept] = p;
        extras_[kept] = extras_[i];
        ++kept;
    }
    particles_.resize(kept);
    extras_.resize(kept);
    // Done before emission, so the places of particles that just expired can be filled in the same
    // step.
    Recount();

    if (playing_) {
        const double cycle = std::max(duration, kMinDuration);
        double remaining = seconds;
        for (int guard = 0; remaining > 0 && guard < kMaxCyclesPerAdvance; ++guard) {
            // Cuts the step at the end of the cycle, so EmitOver never sees a span that wraps.
            // With a duration of 5, the clock at 4.9 and a step of 0.3, the spans are 4.9 to 5 and
            // 0 to 0.2.
            const double span = std::min(remaining, cycle - time_);
            EmitOver(time_, time_ + span);
            time_ += span;
            remaining -= span;
            if (time_ >= cycle) {
                if (!looping) {
                    // The clock stays at the end of the cycle and emission stops, but the
                    // particles live on in later calls.
                    time_ = cycle;
                    playing_ = false;
                    break;
                }
                time_ = 0;
            }
        }
    }

    // Runs after emission and covers old and new particles alike. Those emitted in this step still
    // have age 0 and first move on the next one.
    for (std::size_t i = 0; i < particles_.size(); ++i) {
        Particle& p = particles_[i];
        const Extra& e = extras_[i];
        const float life = p.lifetime > 0 ? p.age / p.lifetime : 0.0f;
        p.size = e.startSize * (sizeOverLifetime.Empty() ? 1.0f : sizeOverLifetime.Evaluate(life));
        p.color = Times(e.startColor, colorOverLifetime.Evaluate(life));
    }
    ++version_;
}

void ParticleSystem::EmitOver(double from, double to) {
    if (!emissionEnabled) return;
    // Counts come from level data: never loop past the room left.
    auto room = [this] { return static_cast<double>(Room()); };
    if (rateOverTime > 0 && std::isfinite(rateOverTime)) {
        emitDebt_ += rateOverTime * (to - from);
        // A hair of slack, so that steps that add up to a whole particle emit it.
        const double whole = std::floor(emitDebt_ + 1e-4);
        // The full amount is paid off even when room allows fewer, so a full system loses those
        // particles and does not release them in a rush later.
        emitDebt_ -= whole;
        for (double i = 0, n = std::min(whole, room()); i < n; ++i)
            Spawn();
    }
    for (const ParticleBurst& b : bursts) {
        if (b.cycles <= 0 || b.count <= 0) continue;
        // The repeats k with b.time + k * interval in [from, to); one either side of the
        // estimate, so that rounding cannot lose one.
        double first = 0;
        double last = 0;
        if (b.interval > 0) {
            // For time 1, interval 0.5, 3 cycles and the span 1.4 to 1.6, first is 0 and last is
            // 2; the check in the loop keeps only k = 1, at 1.5. Working out the range avoids
            // walking through all the repeats of a large cycles value.
            first = std::max(0.0, std::ceil((from - b.time) / b.interval) - 1);
            last =
                std::min(static_cast<double>(b.cycles) - 1, std::ceil((to - b.time) / b.interval));
        }
        for (double k = first; k <= last; ++k) {
            const double at = b.time + k * std::max(0.0f, b.interval);
            // The span is half open, so a burst on the border between two steps fires in the later
            // one only and not twice.
            if (at < from || at >= to) continue;
            if (room() <= 0) return;
            for (double i = 0, n = std::min<double>(b.count, room()); i < n; ++i)
                Spawn();
        }
    }
}

void ParticleSystem::Spawn() {
    // Checked before any random draw, so a refused particle does not advance the generator.
    if (Room() == 0) return;
    Vec3 position(0);
    Vec3 direction(0, 0, 1);
    switch (shape) {
        case ParticleShape::Sphere: {
            // An even z with an even angle around it spreads directions evenly over the sphere;
            // picking two even angles would crowd the poles.
            const float z = random_.Range(-1, 1);
            const float phi = random_.Range(0, 2 * kPi);
            const float ring = std::sqrt(std::max(0.0f, 1 - z * z));
            direction = Vec3(ring * std::cos(phi), ring * std::sin(phi), z);
            // Volume grows with the cube of the distance, so the cube root fills the ball evenly:
            // a draw of 0.5 lands at about 0.79 of the radius, with half the volume inside it.
            position = direction * (radius * std::cbrt(random_.Unit()));
            break;
        }
        case ParticleShape::Cone: {
            const float reach = std::sqrt(random_.Unit());  // even over the disc
            const float theta = random_.Range(0, 2 * kPi);
            // The same reach sets both distance and tilt, so paths fan out from the centre: with
            // an angle of 25, a draw of 0.25 gives reach 0.5, half the radius and a tilt of 12.5
            // degrees.
            const float tilt = angle * kDegToRad * reach;
            position = Vec3(std::cos(theta), std::sin(theta), 0) * (radius * reach);
            direction = Vec3(std::sin(tilt) * std::cos(theta), std::sin(tilt) * std::sin(theta),
                             std::cos(tilt));
            break;
        }
        case ParticleShape::Box: {
            position =
                Vec3(random_.Range(-0.5f, 0.5f) * boxSize.x, random_.Range(-0.5f, 0.5f) * boxSize.y,
                     random_.Range(-0.5f, 0.5f) * boxSize.z);
            break;
        }
    }
    Particle p{};
    p.velocity = direction * Pick(startSpeed);
    p.position = position;
    // World particles take the object's transform once, here, and no longer follow it. Local ones
    // stay in object axes until Particles converts them.
    if (simulationSpace == SimulationSpace::World) {
        const Transform& t = GetTransform();
        p.position = t.TransformPoint(position);
        p.velocity = t.TransformVector(p.velocity);
    }
    p.lifetime = Pick(startLifetime);
    p.age = 0;
    p.rotation = Pick(startRotation);
    // One draw mixes all four channels, so the colour lies on the line between the two ends and no
    // channel varies by itself.
    Extra e{Pick(startSize), Mix(startColor.min, startColor.max, random_.Unit()),
            Pick(rotationSpeed)};
    // Set here as well as in Advance, so that particles from a direct Emit call have a size and
    // colour before the next step.
    p.size = e.startSize * (sizeOverLifetime.Empty() ? 1.0f : sizeOverLifetime.Evaluate(0));
    p.color = Times(e.startColor, colorOverLifetime.Evaluate(0));
    if (!(p.lifetime > 0)) return;  // would be gone at once
    particles_.push_back(p);
    extras_.push_back(e);
    // Counted at once, because the next Spawn asks Room again.
    Recount();
    ++version_;
}

const std::vector<Particle>& ParticleSystem::Particles() const {
    if (simulationSpace == SimulationSpace::World) return particles_;
    const Mat4& m = GetTransform().LocalToWorld();
    // The copy is rebuilt only when the particles or the object's matrix have changed, so repeated
    // calls in a frame cost one comparison. worldVersion_ starts at a value version_ does not
    // have, which forces the first build.
    if (worldVersion_ != version_ || worldMatrix_ != m) {
        world_ = particles_;
        for (Particle& p : world_) {
            // The fourth component is 1 for positions and 0 for velocities, so the object's
            // translation shifts only the positions.
            p.position = Vec3(m * Vec4(p.position, 1));
            p.velocity = Vec3(m * Vec4(p.velocity, 0));
        }
        worldMatrix_ = m;
        worldVersion_ = version_;
    }
    return world_;
}

}  // namespace tf

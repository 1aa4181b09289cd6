#include "weapons/projectile.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "messaging/messages.h"
#include "platform/physics/collider.h"
#include "platform/physics/constant_force.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/particles.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(Projectile);

namespace {
constexpr float kSmokeFade = 5;  // game seconds a trail left behind lives on
}  // namespace

void Projectile::Reflect(TypeBuilder& t) {
    t.Field<&Projectile::thrust>("thrust");
    t.Field<&Projectile::velocity>("velocity");
    t.Field<&Projectile::randomVelocity>("randomVelocity");
    t.Field<&Projectile::randomForce>("randomForce");
    t.Field<&Projectile::spin>("spin");
    t.Field<&Projectile::randomSpin>("randomSpin");
    t.Field<&Projectile::smokeEmitters>("smokeEmitters");
    t.Field<&Projectile::armTime>("armTime");
    t.Field<&Projectile::dieTime>("dieTime");
    t.Handler<&Projectile::OnLaunch>(msg::OnLaunch);
    t.Handler<&Projectile::Arm>(msg::Arm);
    t.Handler<&Projectile::OnContactBegin>(events::ContactBegin);
}

// Each axis picked evenly in [-range, +range]; a zero axis stays zero.
Vec3 Projectile::Scatter(Vec3 range) {
    if (range == Vec3(0)) return Vec3(0);
    // The same shot of the same run scatters the same way, so that recorded plays replay.
    std::minstd_rand random(seed_++);
    Vec3 out{0};
    for (int i = 0; i < 3; ++i) {
        const float a = std::abs(range[i]);
        if (a > 0) out[i] = std::uniform_real_distribution<float>(-a, a)(random);
    }
    return out;
}

void Projectile::OnLaunch() {
    Scene& scene = GetScene();
    isLaunched = true;
    hit_ = false;
    launchTime = static_cast<float>(scene.GetTime().time);
    // From where and when it leaves: rounds of one burst, or of launchers side by side,
    // scatter differently, and a replayed run scatters the same way again.
    const Vec3 at = GetTransform().Position();
    seed_ = static_cast<std::uint32_t>(std::hash<std::string>{}(Owner().Path())) ^
            static_cast<std::uint32_t>(scene.GetTime().frameCount * 2654435761u) ^
            static_cast<std::uint32_t>(scene.GetTime().physicsStepCount * 40503u);
    for (int i = 0; i < 3; ++i) {
        std::uint32_t bits = 0;
        const float axis = at[i];
        std::memcpy(&bits, &axis, sizeof bits);
        seed_ = seed_ * 16777619u ^ bits;
    }

    const Vec3 v = velocity + Scatter(randomVelocity);
    if (Rigidbody* body = GetBehaviour<Rigidbody>()) {
        body->SetVelocity(GetTransform().TransformDirection(v));
    } else {
        Log::Error("Projectile on " + Owner().Path() + " has no Rigidbody: it cannot fly");
    }
    ConstantForce* push = GetBehaviour<ConstantForce>();
    if (!push) push = &Owner().AddBehaviour<ConstantForce>();
    push->relativeForce = thrust + Scatter(randomForce);
    push->relativeTorque = spin + Scatter(randomSpin);

    Disarm();
    Invoke(msg::Arm.Text(), armTime);
    scene.Destroy(Owner(), dieTime);
}

void Projectile::Arm() {
    for (Collider* c : Owner().GetBehavioursInChildren<Collider>(true))
        c->isTrigger = false;
}

void Projectile::Disarm() {
    for (Collider* c : Owner().GetBehavioursInChildren<Collider>(true))
        c->isTrigger = true;
}

void Projectile::OnContactBegin(const CollisionRecord& collision) {
    if (!isLaunched || hit_) return;
    const Collider* other = collision.collider.Get();
    if (!other || other->isTrigger) return;
    // Once: a round that bounces on after its impact does not go off again.
    hit_ = true;
    const Ref<Projectile> self(this);
    Send(Owner(), msg::OnBomb);
    if (!self) return;
    Scene& scene = GetScene();
    for (const Ref<ParticleSystem>& ref : smokeEmitters) {
        ParticleSystem* smoke = ref.Get();
        if (!smoke) continue;
        smoke->Stop();
        SceneObject& trail = smoke->Owner();
        if (&trail == &Owner()) continue;  // a trail on the round itself goes with it
        trail.SetParent(nullptr, true);
        scene.Destroy(trail, kSmokeFade);
    }
}

}  // namespace tf

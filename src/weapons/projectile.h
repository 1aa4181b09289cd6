// A round fired by a launcher: a shell, a rocket, a bullet. "OnLaunch" gives it its launch
// velocity, thrust and spin (each with optional random scatter, in its own axes) and keeps
// its colliders non-solid for `armTime`, so that it leaves its own weapon cleanly. Its first
// solid contact sends "OnBomb" to its own object (a Bomb on it explodes there) and leaves
// its smoke trails behind to fade. It is gone `dieTime` after launch at the latest.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/scene/scene.h"

namespace tf {

class ParticleSystem;

class Projectile : public Behaviour {
public:
    Vec3 thrust{0};          // newtons, constant, in the projectile's own axes
    Vec3 velocity{0};        // metres per second at launch, in the projectile's own axes
    Vec3 randomVelocity{0};  // per-axis scatter (plus or minus) added to velocity
    Vec3 randomForce{0};     // per-axis scatter added to thrust
    Vec3 spin{0};            // newton metres, constant, in the projectile's own axes
    Vec3 randomSpin{0};      // per-axis scatter added to spin
    std::vector<Ref<ParticleSystem>> smokeEmitters;  // trails left behind on impact
    float armTime = 0;  // game seconds the colliders pass through everything after launch
    float dieTime = 5;  // game seconds from launch until the projectile is removed

    // "OnLaunch": sets it flying from where it stands.
    void OnLaunch();
    // Every collider in the projectile becomes solid again ("Arm", run after armTime).
    void Arm();
    // Every collider in the projectile becomes a trigger: it passes through things.
    void Disarm();
    void OnContactBegin(const CollisionRecord& collision);

    bool IsLaunched() const { return isLaunched; }
    bool HasHit() const { return hit_; }
    float LaunchTime() const { return launchTime; }

    static void Reflect(TypeBuilder& t);

private:
    Vec3 Scatter(Vec3 range);
    bool isLaunched = false;
    float launchTime = 0;
    bool hit_ = false;  // the impact is handled once, however often the round bounces
    std::uint32_t seed_ = 0;
};

}  // namespace tf

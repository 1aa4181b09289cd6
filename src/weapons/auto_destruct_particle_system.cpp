/*
 * Destroys the owner once its effect's time is past zero and nothing is alive, sparing effects not
 * yet started.
 */
#include "weapons/auto_destruct_particle_system.h"

#include "platform/render/particles.h"

namespace tf {

TF_BEHAVIOUR(AutoDestructParticleSystem);

void AutoDestructParticleSystem::LateUpdate() {
    const ParticleSystem* effect = GetBehaviour<ParticleSystem>();
    if (effect && effect->Time() > 0 && !effect->IsAlive()) GetScene().Destroy(Owner());
}

}  // namespace tf

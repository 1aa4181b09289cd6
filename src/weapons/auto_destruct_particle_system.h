// One-shot effects (shards, dust, sparks) that clear themselves away.
#pragma once

#include "platform/scene/scene.h"

namespace tf {

// Removes its object once the particle effect on it has played and died out.
class AutoDestructParticleSystem : public Behaviour {
public:
    void LateUpdate() override;
    static void Reflect(TypeBuilder&) {}
};

}  // namespace tf

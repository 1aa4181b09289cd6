// A drop shadow (a projector or a dark quad) on a child object: every frame it hovers a
// fixed 8.246965 m above its parent in world space, looking straight down, with the
// parent's forward direction as its up.
#pragma once

#include "platform/scene/scene.h"

namespace tf {

class Shadow : public Behaviour {
public:
    static constexpr float kHeight = 8.246965f;  // metres above the parent

    void Update() override;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

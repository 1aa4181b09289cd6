// A hover glow: when the pointer comes over the object, the "_GlowColor" of its own
// materials fades towards GlowColor and stays there.
#pragma once

#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Material;

class GlowObject : public Behaviour {
public:
    Color GlowColor{1, 1, 1, 1};
    float LerpFactor = 10;

    static void Reflect(TypeBuilder& t);

    // Collects the materials of the renderers in its hierarchy (private copies).
    void Start() override;
    // The pointer came over its collider: fade towards GlowColor.
    void OnMouseEnter();
    void Update() override;

    Color CurrentColor() const { return currentColor_; }

private:
    std::vector<Material*> materials_;
    Color currentColor_{0, 0, 0, 0};
    Color targetColor_{0, 0, 0, 0};
};

}  // namespace tf

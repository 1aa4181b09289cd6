/*
 * Runs its Update only while a fade is under way. OnMouseEnter sets the target and enables the
 * behaviour; Update moves the colour closer, writes it to the materials that Start collected, and
 * disables the behaviour on arrival.
 */
#include "graphics/glow_object.h"

#include <cmath>

#include "platform/render/renderer.h"

namespace tf {

TF_BEHAVIOUR(GlowObject);

void GlowObject::Reflect(TypeBuilder& t) {
    t.Field<&GlowObject::GlowColor>("GlowColor");
    t.Field<&GlowObject::LerpFactor>("LerpFactor");
    t.Handler<&GlowObject::OnMouseEnter>("OnMouseEnter");
}

void GlowObject::Start() {
    materials_.clear();
    for (MeshRenderer* r : Owner().GetBehavioursInChildren<MeshRenderer>()) {
        for (std::size_t i = 0; i < r->MaterialCount(); ++i) {
            if (Material* m = r->MutableMaterial(i)) materials_.push_back(m);
        }
    }
}

void GlowObject::OnMouseEnter() {
    targetColor_ = GlowColor;
    SetEnabled(true);
}

void GlowObject::Update() {
    // At LerpFactor 10 a frame of 0.02 s covers a fifth of the remaining distance. The clamp keeps
    // a frame longer than 0.1 s from overshooting.
    const float t = Clamp01(GetScene().GetTime().deltaTime * LerpFactor);
    Color c = currentColor_;
    c = Color{c.r + (targetColor_.r - c.r) * t, c.g + (targetColor_.g - c.g) * t,
              c.b + (targetColor_.b - c.b) * t, c.a + (targetColor_.a - c.a) * t};
    // Close enough to see no difference: land on the target, so that it stops.
    auto near = [](float a, float b) { return std::abs(a - b) < 1.0f / 512; };
    if (near(c.r, targetColor_.r) && near(c.g, targetColor_.g) && near(c.b, targetColor_.b) &&
        near(c.a, targetColor_.a))
        c = targetColor_;
    currentColor_ = c;
    for (Material* m : materials_)
        m->SetColor("_GlowColor", c);
    // Exact comparison works because the step above assigns the target itself once all four
    // channels are near.
    if (c == targetColor_) SetEnabled(false);
}

}  // namespace tf

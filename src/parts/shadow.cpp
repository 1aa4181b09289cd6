/*
 * Recomputes the whole world pose on every update, so the parent's tilt cannot build up; without a
 * parent nothing moves.
 */
#include "parts/shadow.h"

namespace tf {

TF_BEHAVIOUR(Shadow);

void Shadow::Reflect(TypeBuilder&) {}

void Shadow::Update() {
    const SceneObject* parent = Owner().Parent();
    if (!parent) return;
    const Transform& from = parent->GetTransform();
    GetTransform().SetPose(from.Position() + kUp * kHeight, LookRotation(-kUp, from.Forward()));
}

}  // namespace tf

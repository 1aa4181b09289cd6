// Keeps an object pointing one way (a compass needle, a hanging lamp): every frame its
// world rotation becomes the shortest turn from `fromDirection` (its own axis) to
// `toDirection` (in `toTransform`'s frame, or the world's when none). It stops for good
// once a part it listens to starts to come loose.
#pragma once

#include "parts/disassemble_state.h"
#include "platform/scene/scene.h"

namespace tf {

class Uprighter : public Behaviour {
public:
    Vec3 toDirection{0};
    Ref<SceneObject> toTransform;  // none: toDirection is in world space
    Vec3 fromDirection{0};
    bool canOn = true;

    void OnLinkedDisassemble(DisassembleState partState);

    void Update() override;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

// A released part that goes by itself after a while.
#pragma once

#include "platform/scene/scene.h"

namespace tf {

class Disassemble;

// Removes its own scene object some seconds after its part came off, counted in game time
// from the first step the part is off and not dragged.
class SelfDestruct : public Behaviour {
public:
    float selfDestructTime = 0;  // seconds; 0 or less: never

    void Start() override;
    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    Ref<Disassemble> dis;
    double timer = 0;  // game time the count began; 0: not begun
};

}  // namespace tf

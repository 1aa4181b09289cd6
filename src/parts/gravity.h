// Per-level gravity. Gravity replaces the world's gravity while it lives and puts the old
// one back when it is destroyed. GravityMultiplier scales the world's gravity once, when
// it starts, by the y of its own local scale; it puts nothing back, and loading a level
// starts from the engine's default gravity again, so a reload does not multiply twice.
#pragma once

#include "platform/scene/scene.h"

namespace tf {

class Gravity : public Behaviour {
public:
    Vec3 gravity{0, -9.81f, 0};  // m/s²

    void Start() override;
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

private:
    Vec3 oldgravity{0};
    bool applied = false;  // started and changed the world, so there is something to restore
};

class GravityMultiplier : public Behaviour {
public:
    void Start() override;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

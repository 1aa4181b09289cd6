// Points that blasts wear down before they can throw a part: each explosion takes its power
// off, and when the points run out the part hears the blast again and goes.
#pragma once

#include "parts/disassemble.h"
#include "weapons/bomb.h"

namespace tf {

class HitPoints : public HitPointsBase {
public:
    void OnExplode(Bomb* bomb);
    static void Reflect(TypeBuilder& t);

private:
    // A blast is heard once per collider it caught: it wears the points down once.
    Ref<Bomb> lastBomb_;
};

}  // namespace tf

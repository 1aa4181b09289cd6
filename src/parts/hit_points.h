// Points that blasts wear down before they can throw a part: each explosion takes its power
// off, and when the points run out the part hears the blast again and goes.
#pragma once

#include "parts/disassemble.h"

namespace tf {

class Bomb;

class HitPoints : public HitPointsBase {
public:
    void OnExplode(Bomb* bomb);
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

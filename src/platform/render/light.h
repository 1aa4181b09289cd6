// Light sources. A directional light shines along its object's +z from infinitely far;
// point and spot lights sit at the object's position, and a spot shines along +z.
#pragma once

#include <string_view>

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

enum class LightType { Directional, Point, Spot };
template <>
struct EnumNames<LightType> {
    static constexpr std::string_view names[] = {"Directional", "Point", "Spot"};
};

// Only the first switched-on directional light with shadows casts them.
enum class LightShadows { None, Hard, Soft };
template <>
struct EnumNames<LightShadows> {
    static constexpr std::string_view names[] = {"None", "Hard", "Soft"};
};

class Light : public Behaviour {
public:
    LightType type = LightType::Directional;
    Color color{1, 0.96f, 0.9f, 1};
    float intensity = 1;
    float range = 10;      // metres; point and spot lights reach no further
    float spotAngle = 30;  // full cone angle in degrees
    LightShadows shadows = LightShadows::None;
    float shadowStrength = 1;  // 0: shadows leave the light untouched, 1: they block all of it

    static void Reflect(TypeBuilder& t);
};

// A lens flare: a glow where its object is seen and a row of fainter ghosts through the
// middle of the screen, drawn over the picture, fading as the object goes behind things or
// off the screen. Switched with its light (LED switches both).
class LensFlare : public Behaviour {
public:
    Color color{1, 0.9f, 0.7f, 1};
    float brightness = 1;  // 0 to 1 and more
    float size = 0.12f;    // the glow's radius, a fraction of the screen's height

    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

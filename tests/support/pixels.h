// Reading the colour of a drawn picture at a screen point, for the drawing tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/render/texture.h"
#include "platform/scene/math.h"

namespace tf {

struct Rgb {
    int r, g, b;
};

// The pixel under a screen point (bottom-left origin), clamped to the picture.
inline Rgb PixelAt(const Texture& t, Vec2 screen) {
    const int x = std::clamp(static_cast<int>(screen.x), 0, t.width - 1);
    const int y = std::clamp(t.height - 1 - static_cast<int>(screen.y), 0, t.height - 1);
    const std::uint8_t* p = &t.pixels[(static_cast<std::size_t>(y) * t.width + x) * 4];
    return {p[0], p[1], p[2]};
}

inline int Difference(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

}  // namespace tf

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

// Pixels whose colours differ (by more than 24 over red, green and blue together) between
// the `width` x `height` block of `a` at column ax, row ay and the block of `b` at bx, by;
// rows count from the picture's top.
inline int DifferingPixels(const Texture& a, int ax, int ay, const Texture& b, int bx, int by,
                           int width, int height) {
    int n = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t pa =
                (static_cast<std::size_t>(ay + y) * a.width + static_cast<std::size_t>(ax + x)) * 4;
            const std::size_t pb =
                (static_cast<std::size_t>(by + y) * b.width + static_cast<std::size_t>(bx + x)) * 4;
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d += std::abs(a.pixels[pa + c] - b.pixels[pb + c]);
            n += d > 24 ? 1 : 0;
        }
    }
    return n;
}

}  // namespace tf

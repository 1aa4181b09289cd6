/*
 * Gives a projector its material, its world-to-box matrix and a fallback picture. Created copies
 * the texture and colour into the material, so a later change to those two fields does not alter
 * the material by itself. WorldToProjector reads the transform and the box fields anew on every
 * call. CausticsPattern computes its picture from `size` alone, which lets Created build it once
 * and share it.
 */
#include "platform/render/projector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

namespace tf {

TF_BEHAVIOUR(Projector);

void Projector::Reflect(TypeBuilder& t) {
    t.Field<&Projector::texture>("texture");
    t.Field<&Projector::color>("color");
    t.Field<&Projector::intensity>("intensity");
    t.Field<&Projector::orthographicSize>("orthographicSize");
    t.Field<&Projector::nearClipPlane>("nearClipPlane");
    t.Field<&Projector::farClipPlane>("farClipPlane");
}

void Projector::Created() {
    // Built on the first Created call and kept until the program ends, so later projectors reuse
    // the same pixels.
    static const std::shared_ptr<const Texture> caustics = CausticsPattern();
    material_.SetMainTexture(texture ? texture.data : caustics);
    material_.SetMainColor(color);
}

Mat4 Projector::WorldToProjector() const {
    const Transform& t = GetTransform();
    // The object's scale is left out: only position and rotation place the box, and its size comes
    // from the fields alone.
    Mat4 pose = glm::translate(Mat4(1), t.Position()) * glm::mat4_cast(t.Rotation());
    // The floors here and on depth keep the divisions below finite when the size is zero or the
    // far plane is not beyond the near one.
    const float size = std::max(orthographicSize, 1e-4f);
    const float depth = std::max(farClipPlane - nearClipPlane, 1e-4f);
    // Scales first, then shifts, which is why the near distance is divided by depth too. With size
    // 2, near 1 and far 11, the local point (2, -2, 6) becomes x 0.5 + 0.5 = 1, y 0.5 - 0.5 = 0
    // and z 0.6 - 0.1 = 0.5.
    Mat4 box = glm::translate(Mat4(1), Vec3(0.5f, 0.5f, -nearClipPlane / depth)) *
               glm::scale(Mat4(1), Vec3(0.5f / size, 0.5f / size, 1 / depth));
    return box * glm::inverse(pose);
}

std::shared_ptr<Texture> CausticsPattern(int size) {
    size = std::clamp(size, 8, 1024);
    // Cells with one wandering point each (a fixed little generator, so the picture is the
    // same every run); the light gathers where two cells meet.
    constexpr int kCells = 6;
    std::vector<Vec2> points(kCells * kCells);
    std::uint32_t seed = 0x2545F491u;
    auto next = [&seed] {
        // Shifts and xors never turn a non-zero state into zero, so the sequence cannot get stuck;
        // results run from 0 to 0.9999.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return static_cast<float>(seed % 10000) / 10000.0f;
    };
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
            points[j * kCells + i] = Vec2(i + 0.15f + 0.7f * next(), j + 0.15f + 0.7f * next());

    auto t = std::make_shared<Texture>();
    t->name = "caustics";
    t->width = t->height = size;
    t->pixels.resize(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Pixel centre in cell units, always inside 0 to 6: at size 128, x = 0 gives 0.023 and
            // x = 127 gives 5.977.
            Vec2 p((x + 0.5f) * kCells / size, (y + 0.5f) * kCells / size);
            float d1 = 1e9f, d2 = 1e9f;
            const int ci = static_cast<int>(p.x), cj = static_cast<int>(p.y);
            for (int dj = -1; dj <= 1; ++dj) {
                for (int di = -1; di <= 1; ++di) {
                    int i = ci + di, j = cj + dj;
                    Vec2 shift(0);
                    // Neighbours past the border are the cells of the opposite side moved by a
                    // whole picture, which makes the edges tile. Column -1 reads column 5, and a
                    // point at 5.4 there counts as -0.6.
                    if (i < 0) shift.x = -kCells;
                    if (i >= kCells) shift.x = kCells;
                    if (j < 0) shift.y = -kCells;
                    if (j >= kCells) shift.y = kCells;
                    Vec2 q = points[((j + kCells) % kCells) * kCells + (i + kCells) % kCells];
                    float d = glm::length(p - (q + shift));
                    if (d < d1) {
                        // The old nearest distance moves down to second place before it is
                        // overwritten.
                        d2 = d1;
                        d1 = d;
                    } else if (d < d2) {
                        d2 = d;
                    }
                }
            }
            const float edge = d2 - d1;  // 0 on the line between two cells
            // Cubing narrows the line: an edge of 0 gives 1, 0.11 gives 0.125, and 0.22 or more
            // gives 0.
            const float line = std::pow(std::max(0.0f, 1 - edge / 0.22f), 3.0f);
            const float glow = 0.12f * std::max(0.0f, 1 - d1 / 0.8f);
            // Line and glow together can pass 1, which would not fit in a byte without the clamp.
            const auto v = static_cast<std::uint8_t>(std::clamp(line + glow, 0.0f, 1.0f) * 255);
            std::uint8_t* px = &t->pixels[(static_cast<std::size_t>(y) * size + x) * 4];
            px[0] = px[1] = px[2] = v;
            px[3] = 255;
        }
    }
    return t;
}

}  // namespace tf

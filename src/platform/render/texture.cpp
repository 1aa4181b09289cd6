/*
 * Builds a picture of one colour, raising sizes below 1 to 1 so that it holds at least one pixel.
 */
#include "platform/render/texture.h"

namespace tf {

std::shared_ptr<Texture> Texture::Solid(int width, int height, std::uint32_t rgba) {
    auto t = std::make_shared<Texture>();
    t->width = width > 0 ? width : 1;
    t->height = height > 0 ? height : 1;
    t->pixels.resize(static_cast<std::size_t>(t->width) * t->height * 4);
    for (std::size_t i = 0; i < t->pixels.size(); i += 4) {
        // Red sits in the top byte and alpha in the lowest: 0xFF800040 becomes 255, 128, 0, 64.
        t->pixels[i] = static_cast<std::uint8_t>(rgba >> 24);
        t->pixels[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
        t->pixels[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
        t->pixels[i + 3] = static_cast<std::uint8_t>(rgba);
    }
    return t;
}

}  // namespace tf

/*
 * Decodes picture bytes into RGBA textures and encodes textures as PNG, both through the stb
 * libraries. Loading reads the whole file into memory, decodes it there and then renames the
 * texture; saving builds the complete PNG in a string before the file is touched. An empty string
 * is how the encoder tells the writer that it failed, so no empty file gets written.
 */
#include "platform/render/image_io.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstring>
#include <limits>

#include "platform/scene/log.h"
#include "platform/storage/storage.h"

namespace tf {

std::optional<Texture> DecodeImage(std::string_view bytes, std::string_view label) {
    // stb takes the length as an int, so a larger size would be cut by the cast below.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        Log::Error(std::string(label) + ": not a picture (empty or too large)");
        return std::nullopt;
    }
    int w = 0, h = 0, channels = 0;
    // The final 4 asks stb for four bytes a pixel whatever the file holds: a 2 by 3 picture gives
    // 24 bytes.
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!data) {
        Log::Error(std::string(label) + ": not a PNG or JPEG picture (" + stbi_failure_reason() +
                   ")");
        return std::nullopt;
    }
    Texture t;
    t.name = std::string(label);
    t.width = w;
    t.height = h;
    // Widening `w` first keeps the product out of int arithmetic. The copy must come before the
    // free, which ends the buffer's life.
    t.pixels.assign(data, data + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(data);
    return t;
}

std::optional<Texture> LoadImageFile(const std::filesystem::path& file) {
    std::optional<std::string> bytes = ReadFile(file);
    if (!bytes) return std::nullopt;
    std::optional<Texture> t = DecodeImage(*bytes, file.string());
    if (t) t->name = file.stem().string();
    return t;
}

namespace {
void AppendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
}
}  // namespace

std::string EncodePng(const Texture& t) {
    // stb reads width * height * 4 bytes without knowing the vector's size, so a short vector
    // would be read past its end.
    if (t.width <= 0 || t.height <= 0 ||
        t.pixels.size() != static_cast<std::size_t>(t.width) * t.height * 4) {
        Log::Error("PNG: texture \"" + t.name + "\" has no valid pixels to encode");
        return {};
    }
    std::string out;
    if (!stbi_write_png_to_func(&AppendBytes, &out, t.width, t.height, 4, t.pixels.data(),
                                t.width * 4)) {
        Log::Error("PNG: encoding \"" + t.name + "\" failed");
        return {};
    }
    return out;
}

bool WritePngFile(const std::filesystem::path& file, const Texture& texture) {
    std::string png = EncodePng(texture);
    if (png.empty()) return false;
    return WriteFileAtomically(file, png);
}

}  // namespace tf

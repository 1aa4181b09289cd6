// Pictures in and out: PNG and JPEG decoding into a Texture, PNG encoding of one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/render/texture.h"

namespace tf {

// PNG or JPEG bytes into RGBA rows from the top; nothing (with an error line naming
// `label`) when the bytes are not a picture.
std::optional<Texture> DecodeImage(std::string_view bytes, std::string_view label = "image");
// The file's picture; the texture is named after the file's stem.
std::optional<Texture> LoadImageFile(const std::filesystem::path& file);
// PNG bytes of the texture; empty (with an error line) when it holds no valid picture.
std::string EncodePng(const Texture& texture);
// Encodes and writes atomically; false (with an error line) on failure.
bool WritePngFile(const std::filesystem::path& file, const Texture& texture);

}  // namespace tf

// Pictures the screens load by name while they run (splash pictures, item-pack pictures):
// PNG files named <name>.png in the start-up scene's folder, levels/startup/.
#pragma once

#include <memory>
#include <string_view>

#include "platform/render/texture.h"

namespace tf {

// The picture, or null (with an error line) when the name is not a bare file name, or the
// file is missing or not a picture.
std::shared_ptr<const Texture> LoadScreenPicture(std::string_view name);

}  // namespace tf

// Pictures named in level data: a bare file name ("wood.png", "dial.jpg") in the folder of
// the level file being loaded. A texture field in a behaviour is an AssetRef<Texture>;
// include this header where one is declared.
#pragma once

#include <memory>
#include <string_view>

#include "platform/render/texture.h"
#include "platform/scene/reflect.h"

namespace tf {

// Pictures loaded for one scene are shared: the same file named twice loads once (through
// the scene's MaterialLibrary). A missing file or one that is not a PNG or JPEG is reported
// and loads nothing.
template <>
struct AssetLoader<Texture> {
    static std::shared_ptr<const Texture> Load(std::string_view name, LoadContext& context);
};

}  // namespace tf

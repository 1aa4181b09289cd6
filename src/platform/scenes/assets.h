// Assets that level data names. A behaviour field of type AssetRef<Mesh> loads through the
// loader below, so include this header wherever such a field is declared.
#pragma once

#include <memory>
#include <string_view>

#include "platform/render/mesh.h"
#include "platform/scene/reflect.h"

namespace tf {

// The built-in primitive of this name ("box", "sphere", "cylinder", "capsule", "plane"), made
// once and shared by every user for the life of the program; null for any other name.
std::shared_ptr<const Mesh> SharedPrimitive(std::string_view name);

// Meshes by name: the built-in primitives, or a mesh of a glTF file in the level's folder
// ("file.gltf#MeshName", see gltf.h). An unknown name is reported through the load context
// and loads nothing.
template <>
struct AssetLoader<Mesh> {
    static std::shared_ptr<const Mesh> Load(std::string_view name, LoadContext& context);
};

}  // namespace tf

/*
 * Finds meshes by the names that level data uses. A name in glTF form goes to the glTF loader, and
 * other names are looked up among shared primitives.
 */
#include "platform/scenes/assets.h"

#include <array>
#include <string>

#include "platform/render/gltf.h"

namespace tf {

std::shared_ptr<const Mesh> SharedPrimitive(std::string_view name) {
    static constexpr std::array<std::string_view, 5> kNames = {"box", "sphere", "cylinder",
                                                               "capsule", "plane"};
    // Built together on first use and never changed afterwards.
    static const std::array<std::shared_ptr<const Mesh>, 5> meshes = [] {
        std::array<std::shared_ptr<const Mesh>, 5> out;
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            // The result is dereferenced unchecked, so a name added to kNames must be one that
            // MakePrimitive can build.
            out[i] = std::make_shared<const Mesh>(*MakePrimitive(kNames[i]));
        }
        return out;
    }();
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        // Names and meshes are matched by index.
        if (kNames[i] == name) return meshes[i];
    }
    return nullptr;
}

std::shared_ptr<const Mesh> AssetLoader<Mesh>::Load(std::string_view name, LoadContext& context) {
    if (IsGltfMeshName(name)) {
        std::shared_ptr<const GltfMesh> found = LoadGltfMesh(name, context);
        // A null result adds no error here.
        return found ? found->mesh : nullptr;
    }
    std::shared_ptr<const Mesh> mesh = SharedPrimitive(name);
    if (!mesh) {
        context.Error("unknown mesh \"" + std::string(name) +
                      "\" (built-in: box, sphere, cylinder, capsule, plane)");
    }
    return mesh;
}

}  // namespace tf

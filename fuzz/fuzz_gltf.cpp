// glTF and .glb files from any modelling tool or none: a file that cannot be read is
// refused with its reason, a primitive that cannot be used is left out. Buffers are looked
// up in an empty folder, so only embedded data is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_setup.h"
#include "platform/render/gltf.h"
#include "platform/scene/log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tf::fuzz::QuietGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tf::Log::Clear();
    std::string error;
    std::string warnings;
    const auto model = tf::ParseGltf(std::string_view(reinterpret_cast<const char*>(data), size),
                                     tf::fuzz::EmptyFolder(), &error, &warnings);
    if (!model) return 0;
    for (const tf::GltfMesh& m : model->meshes) {
        std::string why;
        if (!m.mesh || !m.mesh->Validate(&why)) std::abort();  // a kept mesh is a usable one
    }
    for (const tf::GltfNode& n : model->nodes) {
        if (n.mesh >= static_cast<int>(model->meshes.size())) std::abort();
        for (int c : n.children) {
            if (c < 0 || c >= static_cast<int>(model->nodes.size())) std::abort();
        }
    }
    return 0;
}

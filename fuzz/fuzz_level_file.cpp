// Level files from anywhere: the loader must log what is wrong and carry on, whatever the
// bytes. The file is loaded as if it sat in the mixer's folder, so that the materials,
// pictures and models it names by bare name are looked up there. Behaviours are made and
// their created hooks run; no frame runs.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_setup.h"
#include "platform/audio/audio.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tf::fuzz::QuietGame();
    // Sources a level makes play nowhere: no sound device is opened for each input.
    tf::AudioSystem::SetDefaultOptions(tf::AudioOptions{tf::AudioBackend::Silent});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string label =
        (std::filesystem::path(TINKERFALL_SOURCE_DIR) / "levels/mixer/scene.json").string();
    tf::Log::Clear();
    tf::Scene scene;
    tf::LoadSceneText(scene, std::string_view(reinterpret_cast<const char*>(data), size), label);
    return 0;
}

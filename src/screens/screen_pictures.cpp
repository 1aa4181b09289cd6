/*
 * Turns a picture name into a shared texture in three steps, checking the name, finding the file
 * and decoding it; the first step that fails ends the call with null.
 */
#include "screens/screen_pictures.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/render/image_io.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/storage.h"

namespace tf {

std::shared_ptr<const Texture> LoadScreenPicture(std::string_view name) {
    std::string file = std::string(name) + ".png";
    // Checked before the name becomes part of a path, so that it cannot lead out of the start-up
    // folder.
    if (!IsBareFileName(file)) {
        Log::Error("Screen picture \"" + std::string(name) + "\": not a bare name");
        return nullptr;
    }
    std::filesystem::path path = LevelsFolder() / "startup" / file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        Log::Error("Screen picture not found: " + path.string());
        return nullptr;
    }
    std::optional<Texture> picture = LoadImageFile(path);  // logs what is wrong
    if (!picture) return nullptr;
    return std::make_shared<const Texture>(std::move(*picture));
}

}  // namespace tf

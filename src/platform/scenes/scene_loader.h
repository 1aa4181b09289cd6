// Building a scene's objects from a level file (the format is in docs/level-format.md).
// Loading never throws: every problem is logged as one error line naming the file, the
// object path and the field, and loading carries on with the default.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/storage/storage.h"  // LevelsFolder

namespace tf {

class Scene;

// Adds the file's objects and templates to `scene` and returns the number of problems
// (0 = clean). Created hooks run once every reference of the file is resolved. When
// `parsed` is given it tells whether the file was read and holds a JSON object; when it
// did not, nothing was loaded.
int LoadSceneFile(Scene& scene, const std::filesystem::path& file, bool* parsed = nullptr);
// The same from text; `fileLabel` stands for the file in error lines.
int LoadSceneText(Scene& scene, std::string_view json, std::string_view fileLabel,
                  bool* parsed = nullptr);

// Unloads the scene (objects kept across loads survive), puts the physics world's gravity
// back to kDefaultGravity and loads LevelsFolder()/<sceneName>/scene.json. A name that is not a
// bare name is refused with an error line before anything is unloaded. Returns the number of
// problems.
int LoadLevel(Scene& scene, std::string_view sceneName, bool* parsed = nullptr);
// The name LoadLevel was last given for `scene` and loaded (also when the file had
// problems); empty before the first.
std::string CurrentLevelName(const Scene& scene);

}  // namespace tf

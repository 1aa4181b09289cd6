// The import command: a multi-part model file becomes a playable level folder. The model is
// read (platform/scenes/model_import.h), scaled to fit the level's camera and stood on the
// floor, its disassembly planned (planner.h), and the level written to a hidden folder
// beside the target, checked, and renamed into place; finally the self-player takes the new
// level apart, headless, to show that it can be completed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assembly/level_writer.h"
#include "assembly/part_geometry.h"
#include "assembly/planner.h"
#include "platform/scenes/model_import.h"

namespace tf {

// The largest side of an imported model, metres.
inline constexpr float kImportedModelSize = 0.6f;

// The marker file of an imported level: its title on the first line, then notes.
inline constexpr const char* kImportedMarker = "imported.txt";
// Its picture for the menu, beside the scene file.
inline constexpr const char* kImportedPicture = "picture.png";

// A model turned into a level, before anything is written.
struct ImportedLevel {
    LevelDescription level;
    std::vector<ModelMesh> meshes;    // for the level's glTF file, centred on their pivots
    std::vector<PartGeometry> parts;  // as planned, in the level's space
    AssemblyPlan plan;
    double planSeconds = 0;
};

// Plans `model` as the level `sceneName`; nothing on failure, with `error` saying why (a
// model of one part, parts with no usable triangles).
std::optional<ImportedLevel> BuildImportedLevel(const ModelFile& model,
                                                const std::string& sceneName,
                                                const std::string& title, std::string* error);

// Writes the level folder `folder` (scene.json, model.gltf, imported.txt and, where
// offscreen drawing works, picture.png) by way of a hidden
// temporary folder beside it, replacing an older one; checks that the level loads without
// problems before it is renamed into place. False with `error` and nothing left behind.
bool WriteImportedLevel(const ImportedLevel& imported, const std::filesystem::path& folder,
                        const std::string& source, std::string* error);

struct SelfPlayResult {
    bool loaded = false;
    bool completed = false;
    int partsOff = 0;     // parts that came off, optional ones included
    int partsTotal = 0;   // every part
    std::string summary;  // the self-player's own words
};

// Plays `sceneName` from `levelsFolder` headless with the self-player, without drawing, on
// preferences of its own that are thrown away afterwards.
SelfPlayResult SelfPlayLevel(const std::filesystem::path& levelsFolder,
                             const std::string& sceneName, int maxFrames = 36000);

struct ImportOptions {
    std::filesystem::path model;
    std::filesystem::path out;  // the level folder to make: <levels>/<name>
    std::string title;          // empty: made from the model's file name
    bool selfPlay = true;
};

// The whole command. Prints the plan and the self-play's outcome to `out`, an error line
// "tinkerfall import: FILE: what is wrong" to `err`; returns the exit status (1 when no
// level was written).
int RunImport(const ImportOptions& options, std::FILE* out, std::FILE* err);

}  // namespace tf

// The game's executable. Until the window exists it runs a level headless for a number of
// frames and reports what it ran; level authors check their files with --check-level.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/driver.h"
#include "platform/scene.h"
#include "platform/scene_loader.h"
#include "platform/storage.h"

namespace {

namespace fs = std::filesystem;

// "1 problem", "3 problems".
std::string Counted(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Loads a level file into a scene of its own without running it.
int CheckLevel(const std::string& file) {
    tf::Scene scene;
    int problems = tf::LoadSceneFile(scene, file);
    std::printf("%s: %s\n", file.c_str(),
                problems == 0 ? "ok" : Counted(problems, "problem").c_str());
    return problems == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Tinkerfall 3D: a physics sandbox of models to take apart and smash."};
    std::string level = "demo";
    int frames = 300;
    double frameTime = 1.0 / 60.0;
    bool realTime = false;
    std::string dataDir;
    std::string checkLevel;
    std::string levels;
    app.add_option("--level", level, "Scene to run: a folder name under the levels folder")
        ->type_name("NAME")
        ->capture_default_str();
    app.add_option("--frames", frames, "Number of frames to run")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--frame-time", frameTime, "Seconds per frame of the run")
        ->type_name("SECONDS")
        ->check(CLI::Range(1e-6, 1.0))
        ->capture_default_str();
    app.add_flag("--real-time", realTime,
                 "Follow the wall clock: sleep to the frame time instead of running flat out");
    app.add_option("--data-dir", dataDir,
                   "Keep the config, cache and data folders under DIR instead of the user's "
                   "folders")
        ->type_name("DIR");
    app.add_option("--check-level", checkLevel,
                   "Load a level file without running it, print every problem and exit 1 if "
                   "there was any")
        ->type_name("PATH");
    app.add_option(
           "--levels", levels,
           "Folder of levels (default: $TINKERFALL_LEVELS, else levels/ of the source tree)")
        ->type_name("DIR");
    CLI11_PARSE(app, argc, argv);

    if (!levels.empty()) {
        tf::SetLevelsFolder(levels);
    } else if (const char* env = std::getenv("TINKERFALL_LEVELS"); !env || !*env) {
#ifdef TINKERFALL_SOURCE_DIR
        tf::SetLevelsFolder(fs::path(TINKERFALL_SOURCE_DIR) / "levels");
#endif
    }

    if (!checkLevel.empty()) return CheckLevel(checkLevel);

    std::optional<fs::path> dataFolder;
    if (!dataDir.empty()) dataFolder = fs::path(dataDir);
    tf::StorageFolders folders = tf::ResolveStorageFolders(dataFolder);
    tf::PreferenceStore preferences(folders.config / "preferences.json");

    tf::Scene scene;
    bool parsed = false;
    int problems = tf::LoadLevel(scene, level, &parsed);
    if (!parsed) {
        std::fprintf(stderr, "Tinkerfall 3D: level %s could not be loaded\n", level.c_str());
        return 1;
    }
    tf::DriverOptions run;
    run.frames = frames;
    run.frameTime = static_cast<float>(frameTime);
    run.realTime = realTime;
    tf::RunFrames(scene, run);

    std::string summary = "Tinkerfall 3D: level " + level + ", " +
                          Counted(scene.ObjectCount(), "object") + ", " +
                          Counted(scene.FindAll<tf::Behaviour>(true).size(), "behaviour") + ", " +
                          Counted(static_cast<std::size_t>(frames), "frame");
    char gameTime[64];
    std::snprintf(gameTime, sizeof gameTime, ", %.2f s of game time", scene.GetTime().time);
    summary += gameTime;
    if (problems > 0) summary += ", " + Counted(problems, "problem") + " in the level";
    std::printf("%s\n", summary.c_str());
    return 0;
}

// The game's executable. It shows a level in a window until the window is closed (or for
// --frames frames), or draws it offscreen (--headless, and when no window can be opened),
// or runs it without drawing (--no-draw); headless runs last 300 frames unless told
// otherwise. Either way it reports what it ran. Level authors check their files with
// --check-level.
#include <CLI/CLI.hpp>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembly/model_importer.h"
#include "camera/autoplay.h"
#include "camera/smash_play.h"
#include "capture/photo_album.h"
#include "core/game_manager.h"
#include "platform/display/display.h"
#include "platform/display/egl_surface.h"
#include "platform/display/launcher.h"
#include "platform/display/local_time.h"
#include "platform/input/input.h"
#include "platform/render/quality_levels.h"
#include "platform/render/renderer.h"
#include "platform/render/screen_capture.h"
#include "platform/scene/driver.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scene/time.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/json_text.h"
#include "platform/storage/preferences.h"
#include "platform/storage/storage.h"
#include "platform/window/window.h"
#include "screens/level_ui.h"
#include "screens/menu_autoplay.h"

namespace {

namespace fs = std::filesystem;

// "1 problem", "3 problems".
std::string Counted(std::size_t count, const std::string& noun) {
    // Only a count of exactly 1 drops the "s", so zero reads "0 problems". The plural is made by
    // adding that letter, so pass nouns that take it.
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Loads a level file into a scene of its own without running it.
int CheckLevel(const std::string& file) {
    // The scene lives only inside this call and no frame is run in it. The problem count decides
    // both the text and the exit code: 0 prints "ok" and returns 0, while 3 prints "3 problems"
    // and returns 1.
    tf::Scene scene;
    int problems = tf::LoadSceneFile(scene, file);
    std::printf("%s: %s\n", file.c_str(),
                problems == 0 ? "ok" : Counted(problems, "problem").c_str());
    return problems == 0 ? 0 : 1;
}

// The results of a run, for scripts and tests; `screens` only when the run went through them.
std::string Report(const std::string& level, int frames,
                   const std::vector<std::string>* screens = nullptr) {
    // The numbers come from the game manager singleton and the log, not from a scene passed in, so
    // call this once the run is over.
    tf::GameManager& game = tf::GameManager::GetInstance();
    // Read once, because it decides two fields: the flag itself, and whether the time is the end
    // time or the time so far.
    bool completed = game.IsLevelCompleted();
    // The JSON is put together by hand. Text goes through JsonText, which has to supply the quotes
    // since none are written here; numbers and booleans go in bare.
    std::string json = "{\n  \"level\": " + tf::JsonText(level) +
                       ",\n  \"score\": " + std::to_string(game.GetScore()) +
                       ",\n  \"partsLeft\": " + std::to_string(game.GetParts()) +
                       ",\n  \"completed\": " + (completed ? "true" : "false") + ",\n  \"time\": " +
                       tf::JsonText(completed ? game.GetEndTimeString() : game.GetTimeString()) +
                       ",\n  \"frames\": " + std::to_string(frames) +
                       ",\n  \"hiScore\": " + std::to_string(game.GetHiScore()) +
                       ",\n  \"bestTime\": " + tf::JsonText(game.GetBestTimeString()) +
                       ",\n  \"errors\": " + std::to_string(tf::Log::ErrorCount());
    // A null pointer leaves the key out altogether, while an empty list still writes "screens":
    // [].
    if (screens) {
        json += ",\n  \"screens\": [";
        for (std::size_t i = 0; i < screens->size(); ++i)
            json += (i ? ", " : "") + tf::JsonText((*screens)[i]);
        json += "]";
    }
    json += ",\n  \"errorLines\": [";
    // Counts the error lines written, which picks the separator and enforces the cap. The first
    // 100 error lines are kept and later ones skipped, so the "errors" field above can be larger
    // than this list is long.
    std::size_t listed = 0;
    for (const tf::LogLine& line : tf::Log::Lines()) {
        if (line.level != tf::LogLevel::Error || listed == 100) continue;
        json += (listed++ ? ",\n    " : "\n    ") + tf::JsonText(line.text);
    }
    // With nothing listed the bracket closes straight after it opened, giving []; otherwise it
    // goes on a line of its own.
    json += listed ? "\n  ]\n}\n" : "]\n}\n";
    return json;
}

// With --autoplay, a --level equal to this name selects the menu self-player instead of the one
// that plays a single level.
constexpr const char* kStartupScene = "startup";

// The longest a self-played run goes on without --frames: ten minutes of frames.
constexpr int kAutoplayFrames = 36000;

// An installed game keeps its levels in share/tinkerfall/ beside its bin/ folder; a game
// run from its build folder reads the source tree's.
fs::path DefaultLevelsFolder() {
    // The error_code overloads report failure instead of throwing, so an unreadable link or a
    // missing folder just falls through to the next choice.
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Two steps up from the executable: /opt/game/bin/tinkerfall gives /opt/game, and so
        // /opt/game/share/tinkerfall/levels.
        fs::path installed = self.parent_path().parent_path() / "share" / "tinkerfall" / "levels";
        if (fs::is_directory(installed, ec)) return installed;
    }
#ifdef TINKERFALL_SOURCE_DIR
    return fs::path(TINKERFALL_SOURCE_DIR) / "levels";
#else
    // A relative path, so here the result depends on the directory the game is started from.
    return "levels";
#endif
}

}  // namespace

// Options are parsed first, then the import and the level check leave early. A normal run goes on
// through storage, drawing surface, scene and services, level, input and self-player, in that
// order, before the frame loop. The exit code is 1 when the level does not parse, a replay cannot
// start, or the screenshot or report cannot be written.
int main(int argc, char** argv) {
    CLI::App app{"Tinkerfall 3D: a physics sandbox of models to take apart and smash."};
    std::string level = "startup";
    int frames = 300;
    double frameTime = 1.0 / 60.0;
    bool realTime = false;
    std::string dataDir;
    std::string checkLevel;
    std::string levels;
    bool headless = false;
    // Both -1 defaults lie outside the ranges the options accept (0 to 2 and 0 to 4), so a
    // negative value later means the option was not given.
    int quality = -1;
    int viewingMode = -1;
    bool noDraw = false;
    bool fullScreen = false;
    std::string screenshot;
    app.add_option("--level", level,
                   "Scene to run: a folder name under the levels folder (\"startup\": the title "
                   "screen and menus)")
        ->type_name("NAME")
        ->capture_default_str();
    // The option object is kept because the value alone cannot tell a typed 300 from the default
    // 300; its count() is asked further down when the length of the run is chosen.
    CLI::Option* framesOption =
        app.add_option("--frames", frames,
                       "Number of frames to run (without it a window runs until it is closed)")
            ->type_name("N")
            ->check(CLI::NonNegativeNumber)
            ->capture_default_str();
    // The engine counts a longer frame as this long; a run asking for more is refused
    // rather than quietly running slower than it says.
    const double longestFrame = tf::Time{}.maximumDeltaTime;
    app.add_option("--frame-time", frameTime,
                   "Seconds per frame of the run, at most 1/3 (the longest frame the game "
                   "runs; physics runs at most 8 steps of 0.02 s a frame, so above 0.16 it "
                   "falls behind game time)")
        ->type_name("SECONDS")
        ->check(CLI::Validator(
            [longestFrame](std::string& text) -> std::string {
                double seconds = 0;
                // A validator refuses a value by returning a message and accepts it by returning
                // an empty string.
                if (!CLI::detail::lexical_cast(text, seconds)) return "not a number: " + text;
                // Written as a negated comparison so that NaN is refused too: NaN >= 1e-6 is
                // false, whereas NaN < 1e-6 would be false as well and let it through.
                if (!(seconds >= 1e-6)) return "a frame lasts at least 1e-06 s, not " + text;
                // The small allowance admits a third that was rounded on the way in, such as
                // 0.3333333335.
                if (seconds > longestFrame + 1e-9)
                    return "a frame lasts at most 1/3 s of game time (longer frames are "
                           "cut to 1/3 s), not " +
                           text;
                return {};
            },
            "", "frame length"))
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
    app.add_option("--levels", levels,
                   "Folder of levels (default: $TINKERFALL_LEVELS, else share/tinkerfall/levels "
                   "beside the installed binary, else levels/ of the source tree)")
        ->type_name("DIR");
    app.add_flag("--headless", headless, "Draw offscreen instead of opening a window");
    app.add_option("--quality", quality,
                   "Shading quality 0 (fastest) to 2 (best); default 2 in a window, 0 offscreen")
        ->check(CLI::Range(0, 2));
    app.add_option("--viewing-mode", viewingMode,
                   "Stereo view of the 3D button, kept in the settings: 0 wiggle, 1 cross-eyed, "
                   "2 parallel, 3 side by side, 4 head-mounted")
        ->check(CLI::Range(0, 4));
    app.add_flag("--no-draw", noDraw, "Run the level without drawing anything");
    std::string reportFile;
    app.add_option("--report", reportFile,
                   "Write the run's results as JSON to FILE: level, score, partsLeft, "
                   "completed, time, frames, errors, errorLines")
        ->type_name("FILE");
    std::string inputFile;
    std::string recordFile;
    app.add_option(
           "--input", inputFile,
           "Replay the scripted input FILE, one record per frame (see docs/input-format.md)")
        ->type_name("FILE");
    app.add_option("--record", recordFile, "Record this run's input to FILE, in the same format")
        ->type_name("FILE");
    bool autoplay = false;
    app.add_flag("--autoplay", autoplay,
                 "Take the level apart by itself through the game's own input, then stop (at "
                 "most --frames frames); headless, it prints the report when no --report is "
                 "given");
    bool smash = false;
    app.add_flag("--smash", smash,
                 "With --autoplay (or alone): smash the level with the weapon bar instead of "
                 "taking it apart, round after round until nothing is left or nothing more "
                 "comes off; the report gives the parts thrown off and the score");
    bool launchers = false;
    app.add_flag("--launchers", launchers,
                 "Smash (as --smash) with the guns and launchers of the weapon bar instead of "
                 "bombs; each is stood on the ground where its shot hits the most parts");
    app.add_flag("--full-screen", fullScreen, "Open the window full screen");
    std::string size = "1280x720";
    app.add_option("--size", size,
                   "Size of the window or of the offscreen picture in pixels, WIDTHxHEIGHT")
        ->type_name("WxH")
        ->check([](const std::string& text) {
            // All three fields must be read and the middle one must be a small x, so "1280x720"
            // passes while "1280X720" and "1280 x 720" do not. The bounds checked here are what
            // the later scan of the same text relies on.
            int w = 0, h = 0;
            char x = 0;
            return std::sscanf(text.c_str(), "%d%c%d", &w, &x, &h) == 3 && x == 'x' && w >= 64 &&
                           h >= 64 && w <= 8192 && h <= 8192
                       ? std::string()
                       : std::string("expected WIDTHxHEIGHT, 64 to 8192 pixels each");
        })
        ->capture_default_str();
    std::string localTime;
    app.add_option("--local-time", localTime,
                   "Start the device's clock at this local time, \"YYYY-MM-DD HH:MM:SS\" or "
                   "\"HH:MM:SS\"; it runs on from there")
        ->type_name("TIME")
        ->check([](const std::string& text) {
            // Text that does not parse is refused here, which is why the optional can be
            // dereferenced without a test when the clock is set.
            return tf::ParseLocalDateTime(text) ? std::string()
                                                : "expected YYYY-MM-DD HH:MM:SS or HH:MM:SS";
        });
    app.add_option("--screenshot", screenshot, "Write the last frame drawn to FILE as a PNG")
        ->type_name("FILE");
    bool noInterface = false;
    app.add_flag("--no-interface", noInterface,
                 "Draw the scene without the screen's interface (HUD, buttons, menus), for "
                 "pictures of the model alone; taps still reach the interface");
    bool verbose = false;
    app.add_flag("--verbose", verbose,
                 "Print trace lines too (what the game is doing), not just error lines; either "
                 "way every line goes to the log file, logs/tinkerfall.log in the cache folder "
                 "(the two runs before it are kept as tinkerfall.1.log and tinkerfall.2.log)");
    // The subcommand writes straight into this struct. Its required options are demanded only when
    // "import" is on the command line.
    tf::ImportOptions import;
    bool importNoPlay = false;
    CLI::App* importCommand = app.add_subcommand(
        "import",
        "Turn a multi-part model file into a level folder: plan how its parts come apart, write "
        "OUT/scene.json and OUT/model.gltf, then let the self-player take it apart headless");
    importCommand
        ->add_option("MODEL", import.model,
                     "The model file: " + tf::ModelFileExtensions() + " (each mesh node a part)")
        ->required();
    importCommand->add_option("--out", import.out, "The level folder to make, e.g. levels/vice")
        ->type_name("DIR")
        ->required();
    importCommand->add_option("--title", import.title,
                              "The level's display name (default: from the file name)");
    importCommand->add_flag("--no-play", importNoPlay, "Do not run the self-player afterwards");
    // The macro returns from main on a bad command line and after --help. The option variables
    // above hold only their defaults until this point, so nothing may act on them earlier.
    CLI11_PARSE(app, argc, argv);
    // The order of these two lines matters: --launchers turns on smash, which then turns on
    // autoplay. Swapped, --launchers alone would leave autoplay off and keep the ordinary frame
    // limit.
    if (launchers) smash = true;
    if (smash) autoplay = true;
    tf::Log::SetTraceEcho(verbose);

    // Levels anywhere take the shared pieces from the game's own folder.
    tf::SetSharedLevelsFolder(DefaultLevelsFolder());
    // True when the subcommand was given. It ends the program here, before a window, the
    // preferences or the log folder is opened below.
    if (*importCommand) {
        import.selfPlay = !importNoPlay;
        return tf::RunImport(import, stdout, stderr);
    }

    // The option wins over the environment variable, and the variable over the default folder. A
    // variable that is set but empty counts as unset; a non-empty one means no folder is set here.
    if (!levels.empty()) {
        tf::SetLevelsFolder(levels);
    } else if (const char* env = std::getenv("TINKERFALL_LEVELS"); !env || !*env) {
        tf::SetLevelsFolder(DefaultLevelsFolder());
    }

    // Placed before the storage setup, so checking a level does not open the preferences or start
    // a log file here.
    if (!checkLevel.empty()) return CheckLevel(checkLevel);
    int width = 1280, height = 720;
    // The option's validator has already accepted this text, so both numbers are present and in
    // range.
    std::sscanf(size.c_str(), "%dx%d", &width, &height);

    // Left empty, the optional asks for the user's own folders; with --data-dir set, config, cache
    // and data all go under that directory.
    std::optional<fs::path> dataFolder;
    if (!dataDir.empty()) dataFolder = fs::path(dataDir);
    tf::StorageFolders folders = tf::ResolveStorageFolders(dataFolder);
    // The log folder comes first so that what is logged while the preferences and the level load
    // can reach the file.
    tf::Log::WriteToFolder(folders.cache / "logs");
    tf::OpenPreferences(folders.config / "preferences.json");
    // This follows OpenPreferences because the mode is kept in the settings. At -1 the stored
    // choice is left alone.
    if (viewingMode >= 0) tf::GameManager::GetInstance().SetViewingMode3D(viewingMode);

    // The surfaces go after the scene, whose renderer frees its pictures through them.
    std::unique_ptr<tf::Window> window;
    std::unique_ptr<tf::HeadlessSurface> offscreen;
    // Drawing steps down by stages: a window if wanted, then an offscreen surface, then no surface
    // at all. Failing to get one is not fatal; the level still runs.
    if (!noDraw && !headless) {
        tf::WindowOptions options;
        options.fullScreen = fullScreen;
        options.width = width;
        options.height = height;
        options.escapeQuits = false;  // Escape is the back key; the title screen quits with it
        std::string why;
        window = tf::Window::Create(options, &why);
        // A trace line rather than an error, because the report lists error lines and a machine
        // without a screen is not a failed run.
        if (!window) tf::Log::Trace("Tinkerfall 3D: " + why + "; drawing offscreen instead");
    }
    // Reached with --headless and also after a window could not be created, as both leave the
    // window pointer empty.
    if (!noDraw && !window) {
        std::string why;
        offscreen = tf::HeadlessSurface::Create(width, height, &why);
        if (!offscreen) tf::Log::Trace("Tinkerfall 3D: " + why + "; running without drawing");
    }

    tf::Scene scene;
    // The services are set up before LoadLevel, so the level's objects find the folders, clock,
    // display size and quality in place when they are made.
    scene.Service<tf::GameFolders>().folders = folders;
    if (!localTime.empty()) tf::SetLocalTime(scene, *tf::ParseLocalDateTime(localTime));
    tf::PhotoAlbumUtils::Install(scene);
    tf::Renderer& renderer = scene.Service<tf::Renderer>();
    tf::Display& display = scene.Service<tf::Display>();
    // Without a surface the screen still has the size asked for.
    display.width = width;
    display.height = height;
    // The command line's quality comes first; without it a window gets level 2 and every other run
    // level 0. So --quality 1 gives 1 either way, and a window that failed to open falls to 0.
    renderer.quality = tf::RenderQuality::Level(quality >= 0 ? quality : window ? 2 : 0);
    renderer.drawScreenInterface = !noInterface;
    // The settings' quality level decides the shading in a window, unless the command line
    // did; offscreen runs keep theirs.
    scene.Service<tf::QualityLevels>().locked = quality >= 0 || !window;
    if (window) {
        window->Attach(scene);
        renderer.SetSurface(window.get());
        // Only a player at a window gets links opened and photos shown on the desktop.
        scene.Service<tf::DesktopLinks>().launcher = tf::MakeSpawnLauncher();
        // A player's photos go into the desktop's pictures folder; other runs keep theirs.
        if (dataDir.empty()) scene.Service<tf::AlbumLocation>().folder = tf::AlbumFolder();
    } else if (offscreen) {
        renderer.SetSurface(offscreen.get());
    }
    bool parsed = false;
    // Two results are kept apart: `parsed` says whether there is a level at all, `problems` how
    // many faults were found in it. A level with problems still runs and the count goes into the
    // closing line; only one that did not parse stops the program.
    int problems = tf::LoadLevel(scene, level, &parsed);
    if (!parsed) {
        std::fprintf(stderr, "Tinkerfall 3D: level %s could not be loaded\n", level.c_str());
        return 1;
    }
    // Script frame 1 is the next frame that runs.
    tf::Input& input = scene.Service<tf::Input>();
    // The head-mounted controller's named buttons, as the bundled settings map them.
    if (const fs::path settings = tf::LevelsFolder() / "common" / "input_settings.json";
        fs::exists(settings))
        input.LoadSettings(settings);
    if (!inputFile.empty() && !input.Replay(inputFile)) return 1;  // the reason is logged
    // Set after the replay has started, so a script that cannot be read ends the run before
    // recording begins. Both may be on at once.
    if (!recordFile.empty()) input.Record(recordFile);

    // From the start-up scene the self-player goes through the menus; in a level it plays
    // the level.
    std::optional<tf::Autoplay> player;
    // At most one of the three players is filled in, and none in an ordinary run. They are
    // declared after the scene they are given, so they are destroyed before it.
    std::optional<tf::SmashPlay> smasher;
    std::optional<tf::MenuAutoplay> menuPlayer;
    // The start-up scene is tested first, so with --smash it still gets the menu player, which is
    // told to smash through its last argument.
    if (autoplay && level == kStartupScene) {
        menuPlayer.emplace(scene, true, smash);
    } else if (smash) {
        smasher.emplace(scene);
        smasher->launchers = launchers;
    } else if (autoplay) {
        player.emplace(scene);
    }
    // Stays false when there is no self-player, leaving the frame limit or a quit request to end
    // the run.
    auto finished = [&] {
        return (player && player->Finished()) || (smasher && smasher->Finished()) ||
               (menuPlayer && menuPlayer->Finished());
    };

    tf::DriverOptions run;
    run.frames = window && !framesOption->count() ? INT_MAX : frames;  // a window runs until closed
    // Must follow the line above, since it replaces that choice. Without --frames, a self-played
    // run gets 36000 frames with or without a window, a plain window runs on with INT_MAX, and a
    // plain headless run gets 300. A given --frames is used in all of them.
    if (autoplay && !framesOption->count()) run.frames = kAutoplayFrames;
    run.frameTime = static_cast<float>(frameTime);
    run.realTime = realTime || window;
    run.pace = !window;  // the window keeps to the display's frame-rate target itself
    // Asked by the loop whether to go on. A quit request stops any run; a finished self-player
    // stops only a run without a window. The captures are references, so these locals must outlive
    // RunFrames, as they do here.
    run.keepGoing = [&] {
        // In a window the level stays up after the self-player is done.
        return !display.quitRequested && (window || !finished());
    };
    // The number of frames really run, which can be less than the limit when keepGoing ended the
    // loop. The report and the closing line use this one.
    const int ran = tf::RunFrames(scene, run);
    input.StopRecording();
    // True when no screenshot was asked for. A failed capture does not stop the report from being
    // written; it only turns the exit code to 1.
    bool captured = screenshot.empty() || tf::CaptureScreenshot(renderer, screenshot);
    // The run may have moved on from the level it started in. The level the menu player names
    // takes precedence, then the scene's current one, and the --level text is used when both are
    // empty.
    std::string played = tf::CurrentLevelName(scene);
    if (menuPlayer && !menuPlayer->LevelPlayed().empty()) played = menuPlayer->LevelPlayed();
    if (played.empty()) played = level;
    // Only a run through the menus passes a list of screens; for the others the null pointer keeps
    // that key out of the report.
    const std::string report = Report(played, ran, menuPlayer ? &menuPlayer->Screens() : nullptr);
    bool reported = true;
    // A report file is written for any kind of run. Printing to standard output is for self-played
    // runs without a window, and only when no file was named.
    if (!reportFile.empty()) {
        reported = tf::WriteFileAtomically(reportFile, report);
    } else if (autoplay && !window) {
        std::printf("%s", report.c_str());
    }
    // The branches mix strings with a literal, so the expression yields a temporary string, and
    // binding it to a const reference keeps it alive to the end of main. It is empty without a
    // self-player, and then no line is printed.
    const std::string& told = player       ? player->Summary()
                              : smasher    ? smasher->Summary()
                              : menuPlayer ? menuPlayer->Summary()
                                           : "";
    if (!told.empty()) std::printf("Autoplay: %s\n", told.c_str());

    // This line names the level asked for, whereas the report names the level played.
    std::string summary = "Tinkerfall 3D: level " + level + ", " +
                          Counted(scene.ObjectCount(), "object") + ", " +
                          Counted(scene.FindAll<tf::Behaviour>(true).size(), "behaviour") + ", " +
                          Counted(static_cast<std::size_t>(ran), "frame");
    char gameTime[64];
    std::snprintf(gameTime, sizeof gameTime, ", %.2f s of game time", scene.GetTime().time);
    summary += gameTime;
    if (problems > 0) summary += ", " + Counted(problems, "problem") + " in the level";
    std::printf("%s\n", summary.c_str());
    // Problems found in the level do not change the exit code here; --check-level is the mode that
    // turns them into a failure.
    return captured && reported ? 0 : 1;
}

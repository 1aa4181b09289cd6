// The game installed as a desktop game: into a prefix of its own, run from outside the
// source tree, with a desktop entry and metainfo that the desktop's own tools accept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "play/play_fixture.h"

namespace tf {
namespace {

using InstallTest = GameTest;

int Shell(const std::string& command, const fs::path& log) {
    int status = std::system((command + " >" + Quote(log.string()) + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InstallTest, TheInstalledGameFindsItsDataAndItsDesktopFilesValidate) {
    const fs::path build = fs::path(TINKERFALL_BINARY).parent_path();
    const fs::path prefix = dir_ / "prefix";
    const fs::path log = dir_ / "log.txt";
    ASSERT_EQ(
        Shell("cmake --install " + Quote(build.string()) + " --prefix " + Quote(prefix.string()),
              log),
        0)
        << Slurp(log);
    for (const char* file :
         {"bin/tinkerfall", "share/tinkerfall/levels/workbench/scene.json",
          "share/tinkerfall/levels/workbench/radio.gltf",
          "share/tinkerfall/levels/common/workshop.gltf",
          "share/tinkerfall/levels/fonts/DejaVuSans.ttf", "share/applications/tinkerfall.desktop",
          "share/icons/hicolor/256x256/apps/tinkerfall.png",
          "share/metainfo/io.github.tinkerfall.Tinkerfall.metainfo.xml"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    }

    // Started from a folder that has no levels, with no levels folder named, it plays a
    // bundled level from its own share folder.
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path report = dir_ / "report.json";
    int code = Shell("cd " + Quote(elsewhere.string()) + " && env -u TINKERFALL_LEVELS " +
                         Quote((prefix / "bin/tinkerfall").string()) +
                         " --headless --level workbench --frames 5 --data-dir " +
                         Quote((dir_ / "data").string()) + " --report " + Quote(report.string()),
                     log);
    EXPECT_EQ(code, 0) << Slurp(log);
    std::string json = Slurp(report);
    EXPECT_EQ(ReportValue(json, "level"), "\"workbench\"") << json;
    EXPECT_EQ(ReportValue(json, "partsLeft"), "13") << json;
    EXPECT_EQ(ReportValue(json, "errors"), "0") << json;

    EXPECT_EQ(Shell("desktop-file-validate " +
                        Quote((prefix / "share/applications/tinkerfall.desktop").string()),
                    log),
              0)
        << Slurp(log);
    EXPECT_EQ(
        Shell("appstreamcli validate --no-net " +
                  Quote((prefix / "share/metainfo/io.github.tinkerfall.Tinkerfall.metainfo.xml")
                            .string()),
              log),
        0)
        << Slurp(log);
}

}  // namespace
}  // namespace tf

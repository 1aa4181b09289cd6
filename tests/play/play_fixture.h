// Runs the real game binary the way a player or a level author does: each test gets a
// folder of its own for the game's data, and reads what the game printed and reported.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/render/mesh.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/storage.h"

namespace tf {

namespace fs = std::filesystem;

struct GameRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char ch : s)
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class GameTest : public testing::Test {
public:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        }
        dir_ = fs::path(testing::TempDir()) / ("tf-app-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The binary with `args` (already quoted), its data under this test's folder, the levels
    // folder left to its default, drawing nothing (drawing has tests of its own below).
    GameRun Game(const std::string& args) const { return GameDrawing("--no-draw " + args); }

    GameRun GameDrawing(const std::string& args) const {
        fs::path out = dir_ / "stdout.txt";
        fs::path err = dir_ / "stderr.txt";
        std::string command = "env -u TINKERFALL_LEVELS " + Quote(TINKERFALL_BINARY) +
                              " --data-dir " + Quote((dir_ / "data").string()) + " " + args + " >" +
                              Quote(out.string()) + " 2>" + Quote(err.string());
        int status = std::system(command.c_str());
        GameRun run;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = Slurp(out);
        run.err = Slurp(err);
        return run;
    }

    fs::path dir_;
};

// The text after `"key": ` in a run's JSON report, up to the next comma or line end (a
// string keeps its quotes); empty when the key is missing.
inline std::string ReportValue(const std::string& json, const std::string& key) {
    const std::string tag = "\"" + key + "\": ";
    const std::size_t at = json.find(tag);
    if (at == std::string::npos) return {};
    const std::size_t from = at + tag.size();
    const std::size_t to = json.find_first_of(",\n", from);
    return json.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The error lines of a run's report other than the one a quick completion logs by design
// ("Best time ... too fast!"), a line each.
inline std::string UnexpectedErrors(const std::string& report) {
    std::string out;
    const std::size_t list = report.find("\"errorLines\": [");
    std::istringstream lines(report.substr(list == std::string::npos ? report.size() : list));
    std::string line;
    std::getline(lines, line);
    if (line.find("[]") != std::string::npos) return out;
    while (std::getline(lines, line)) {
        if (line.find(']') == 0 || line.find("  ]") == 0) break;
        if (line.find("Best time ") != std::string::npos &&
            line.find(" too fast!") != std::string::npos)
            continue;
        out += line + "\n";
    }
    return out;
}

inline fs::path BundledLevels() {
    return fs::path(TINKERFALL_SOURCE_DIR) / "levels";
}

// The vertices a part shows of its own: its meshes and those of the pieces it carries that
// are not parts themselves (those come off and score on their own).
inline long long VerticesOf(const SceneObject& object) {
    if (!object.ActiveSelf()) return 0;
    long long count = object.SharedMesh() ? object.SharedMesh()->VertexCount() : 0;
    for (const SceneObject* child : object.Children()) {
        if (!child->GetBehaviour<Disassemble>()) count += VerticesOf(*child);
    }
    return count;
}

// Loaded in this process: the counted parts of a bundled level, what taking each off on
// its own scores, and the vertices of the objects at `paths`.
struct CountedParts {
    int parts = 0;
    long long vertices = 0;
    std::vector<long long> at;  // per path
};

inline CountedParts CountParts(const std::string& level,
                               const std::vector<std::string>& paths = {}) {
    AudioSystem::SetDefaultOptions(AudioOptions{AudioBackend::Silent});
    SetLevelsFolder(BundledLevels());
    Log::SetEcho(false);
    CountedParts counted;
    {
        Scene scene;
        bool parsed = false;
        LoadLevel(scene, level, &parsed);
        EXPECT_TRUE(parsed) << level;
        for (const Disassemble* d : scene.FindAll<Disassemble>(true)) {
            if (d->isOptional) continue;
            if (d->disassembleState == DisassembleState::Assembled) ++counted.parts;
            if (d->isScoring) counted.vertices += VerticesOf(d->Owner());
        }
        for (const std::string& path : paths) {
            const SceneObject* o = scene.Find(path);
            EXPECT_NE(o, nullptr) << level << " has no " << path;
            counted.at.push_back(o ? VerticesOf(*o) : 0);
        }
    }
    Log::SetEcho(true);
    SetLevelsFolder({});
    return counted;
}

}  // namespace tf

// Runs the real game binary the way a player or a level author does.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/render/image_io.h"
#include "play/play_fixture.h"

namespace tf {
namespace {

using AppTest = GameTest;

const std::string kDemo = std::string(TINKERFALL_SOURCE_DIR) + "/tests/levels/demo/scene.json";

// The level summary is built from frames times frame time: with no flags 300 frames at 1/60 s make
// 5.00 s, and 30 frames at 0.1 s make 3.00 s. Both figures have to change here if the default
// frame count or rate does.
TEST_F(AppTest, DefaultRunStartsAtTheTitleAndSummarises) {
    GameRun run = Game("");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests a prefix: nothing may be printed to standard output before the summary.
    EXPECT_EQ(run.out.rfind("Tinkerfall 3D: level startup, ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" behaviours, 300 frames, 5.00 s of game time\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.err.find("[error]"), std::string::npos) << run.err;

    run = Game("--frames 30 --frame-time 0.1");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(", 30 frames, 3.00 s of game time\n"), std::string::npos) << run.out;

    // With --real-time the test pins the frame count and leaves the seconds out of the expected
    // text.
    run = Game("--frames 3 --frame-time 0.01 --real-time");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(", 3 frames, "), std::string::npos) << run.out;
}

TEST_F(AppTest, HeadlessRunDrawsOffscreenAndWritesTheLastFrame) {
    fs::path shot = dir_ / "shot.png";
    GameRun run = GameDrawing("--headless --frames 3 --screenshot " + Quote(shot.string()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(", 3 frames, "), std::string::npos) << run.out;
    std::string png = Slurp(shot);
    // Stops here with the run's error output when no picture was written, before the signature is
    // compared.
    ASSERT_GT(png.size(), 8u) << run.err;
    // These are the eight bytes that open every PNG file. The length is passed explicitly, so the
    // comparison covers exactly those bytes.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// A picture of the model alone: the HUD's buttons are gone, the model drawn as before.
TEST_F(AppTest, APictureWithoutTheInterfaceShowsTheSceneAlone) {
    const fs::path with = dir_ / "with.png", without = dir_ / "without.png";
    // Both runs share the level, size and frame count, so the flag is the one difference between
    // them and moving things stand at the same point in both pictures.
    const std::string run = "--headless --level workbench --size 640x360 --frames 14 --screenshot ";
    ASSERT_EQ(GameDrawing(run + Quote(with.string())).exitCode, 0);
    ASSERT_EQ(GameDrawing(run + Quote(without.string()) + " --no-interface").exitCode, 0);
    const std::optional<Texture> a = LoadImageFile(with), b = LoadImageFile(without);
    ASSERT_TRUE(a && b);
    // The lambda below uses one index for both pictures, worked out from the width of the first,
    // so unequal widths would compare unrelated pixels.
    ASSERT_EQ(a->width, b->width);
    // Mean difference over a box of the picture, in 0..255 per channel.
    auto differ = [&](int x0, int y0, int x1, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int k = 0; k < 3; ++k) {
                    // Pixels are four bytes each and k stops at 2, which leaves the fourth channel
                    // out. At x 10, y 2 in a picture 640 wide the first byte is (2 * 640 + 10) * 4
                    // = 5160.
                    const std::size_t i = (static_cast<std::size_t>(y) * a->width + x) * 4 + k;
                    sum += std::abs(a->pixels[i] - b->pixels[i]);
                }
        // The far edges are exclusive, so the divisor is the exact number of samples: the button's
        // box is 56 by 22 pixels, 3696 samples. An empty box would divide by zero.
        return sum / (3.0 * (x1 - x0) * (y1 - y0));
    };
    // The two boxes are fixed pixel positions for a 640x360 picture. Changing --size, the HUD
    // layout or the camera of the workbench level means choosing them again. The limits are far
    // apart: above 10 for a region that must change, below 1 for one that must not.
    EXPECT_GT(differ(424, 330, 480, 352), 10) << "the Bomb button is left out";
    EXPECT_LT(differ(200, 100, 440, 240), 1) << "the model is drawn the same";
}

// The script is played and recorded, then that recording is played and recorded again. The two
// recordings are compared with each other and not with the script, so the recorder is free to
// write the same input in another form than a hand-written script.
TEST_F(AppTest, RecordedInputReplaysThroughTheSameFlags) {
    fs::path recorded = dir_ / "recorded.txt";
    fs::path again = dir_ / "again.txt";
    fs::path script = dir_ / "script.txt";
    // Frame 2 has no line, so the recording also has to carry a frame without new input. The last
    // line is for frame 4, within the five frames of the run.
    std::ofstream(script) << "1: mouse 10 10; keys w\n3: touch 0 100 100 began\n"
                             "4: touch 0 120 100 ended; buttons 0\n";
    GameRun run = Game("--frames 5 --input " + Quote(script.string()) + " --record " +
                       Quote(recorded.string()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = Game("--frames 5 --input " + Quote(recorded.string()) + " --record " +
               Quote(again.string()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Two empty recordings would be equal as well, so the comparison below proves something only
    // if this holds.
    EXPECT_FALSE(Slurp(recorded).empty());
    EXPECT_EQ(Slurp(recorded), Slurp(again));
    // An input file that cannot be opened ends the run with 1, unlike a bad line inside a file,
    // which is logged while the run goes on and exits with 0.
    run = Game("--frames 5 --input " + Quote((dir_ / "missing.txt").string()));
    EXPECT_EQ(run.exitCode, 1);
}

// Three parts are in the level but partsLeft is 2, because the Sticker is optional. Its unknown
// field colour gives the one error, and the run still exits with 0. Six frames are a tenth of a
// second, so the time still reads 00:00.
TEST_F(AppTest, ReportHoldsTheResultsOfTheRun) {
    fs::create_directories(dir_ / "levels" / "parts");
    std::ofstream(dir_ / "levels" / "parts" / "scene.json") << R"({"objects": [
        {"name": "HUD", "behaviours": [{"type": "LevelUI", "level": 2, "levelName": "Parts"}]},
        {"name": "Lid", "mesh": "box", "behaviours": [{"type": "Disassemble"}]},
        {"name": "Knob", "mesh": "cylinder", "behaviours": [{"type": "Disassemble"}]},
        {"name": "Sticker", "behaviours": [{"type": "Disassemble", "isOptional": true,
                                            "colour": 3}]}]})";
    fs::path report = dir_ / "report.json";
    GameRun run = Game("--levels " + Quote((dir_ / "levels").string()) +
                       " --level parts --frames 6 --report " + Quote(report.string()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string json = Slurp(report);
    // The search is for plain text, so it also fixes the layout of the report: one space after
    // each colon.
    for (const char* key :
         {"\"level\": \"parts\"", "\"score\": 0", "\"partsLeft\": 2", "\"completed\": false",
          "\"time\": \"00:00\"", "\"frames\": 6", "\"errors\": 1"}) {
        EXPECT_NE(json.find(key), std::string::npos) << key << " in\n" << json;
    }
    EXPECT_NE(json.find("Disassemble.colour: unknown field"), std::string::npos) << json;
}

// Strict UTF-8 (no stray, overlong or surrogate forms), as a JSON reader wants it.
bool IsUtf8(const std::string& text) {
    iconv_t cd = ::iconv_open("UTF-32LE", "UTF-8");
    // If the converter cannot be opened the answer is false, so the test fails instead of passing
    // unchecked.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // iconv takes a pointer to writable characters and moves it along, so it works on a copy.
    std::string in = text;
    // One input byte yields at most one code point of four bytes, so the output cannot run out of
    // room; 3 bytes of input get 16 bytes. A full buffer would otherwise be reported as a failure
    // like bad text.
    std::string out(in.size() * 4 + 4, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t left = in.size();
    std::size_t room = out.size();
    const bool ok = ::iconv(cd, &from, &left, &to, &room) != static_cast<std::size_t>(-1);
    ::iconv_close(cd);
    // Both conditions are needed for a yes: no conversion error, and no input bytes left over.
    return ok && left == 0;
}

// Log lines quote input scripts and models byte for byte; the report must still be UTF-8.
TEST_F(AppTest, ReportStaysUtf8WhenLinesQuoteBadBytes) {
    fs::create_directories(dir_ / "levels" / "bytes");
    std::ofstream(dir_ / "levels" / "bytes" / "scene.json") << R"({"objects": [
        {"name": "HUD", "behaviours": [{"type": "LevelUI", "level": 2, "levelName": "Bytes"}]},
        {"name": "Radio", "model": "radio.gltf"}]})";
    // The bytes ff and fe occur nowhere in valid UTF-8.
    std::ofstream(dir_ / "levels" / "bytes" / "radio.gltf")
        << "{\"asset\": {\"version\": \"2.0\", \"generator\": \"\xff\xfe\"}}";
    fs::path script = dir_ / "script.txt";
    // The first line ends in an overlong form of the slash and the second names a key with an
    // encoded surrogate, two cases a lenient decoder lets through. The third line is good and must
    // add no error.
    std::ofstream(script) << "1: touch 0 10 10 \xc0\xaf\n2: keys \xed\xa0\x80, w\n3: mouse 1 1\n";
    fs::path report = dir_ / "report.json";
    GameRun run = Game("--levels " + Quote((dir_ / "levels").string()) +
                       " --level bytes --frames 4 --input " + Quote(script.string()) +
                       " --report " + Quote(report.string()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_TRUE(IsUtf8(json)) << json;
    // One error for the model and one for each of the two bad script lines.
    EXPECT_NE(json.find("\"errors\": 3"), std::string::npos) << json;
    EXPECT_NE(json.find("radio.gltf"), std::string::npos) << json;
    EXPECT_NE(json.find("script.txt:1: "), std::string::npos) << json;
    EXPECT_NE(json.find("script.txt:2: "), std::string::npos) << json;
    // The double backslash makes this look for the six characters of a JSON escape, so the
    // replacement character must be written escaped and not as raw bytes.
    EXPECT_NE(json.find("\\ufffd"), std::string::npos) << json;
}

TEST_F(AppTest, ATapAndAPullTakeTheTuningKnobOffTheWorkbenchRadio) {
    // The knob's centre on the 1280 x 720 screen, in touch pixels (origin bottom left).
    fs::path script = dir_ / "knob.txt";
    // A tap is a touch that ends where it began, at frames 11 to 13. The pull starts at the same
    // point at frame 50 and moves 5 pixels right and up before it ends at frame 56, leaving 43
    // more frames in the run of 100.
    std::ofstream(script) << "11: touch 0 755 365 began\n13: touch 0 755 365 ended\n"
                             "50: touch 0 755 365 began\n52: touch 0 757 367 moved\n"
                             "54: touch 0 760 370 moved\n56: touch 0 760 370 ended\n";
    fs::path report = dir_ / "report.json";
    GameRun run = Game("--level workbench --frames 100 --input " + Quote(script.string()) +
                       " --report " + Quote(report.string()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string json = Slurp(report);
    // The knob scores the vertices of its meshes in radio.gltf: the knob 858, its chrome cap
    // 322 and its mark 24.
    for (const char* key :
         {"\"score\": 1204", "\"partsLeft\": 12", "\"completed\": false", "\"errors\": 0"}) {
        EXPECT_NE(json.find(key), std::string::npos) << key << " in\n" << json;
    }
}

// The child B counts as an object beside A, and 4 frames at 1/60 s are 0.067 s, printed as 0.07.
// The whole output is compared, which also covers the singular in "1 behaviour".
TEST_F(AppTest, LevelsFolderAndLevelNameChooseTheScene) {
    fs::create_directories(dir_ / "levels" / "mini");
    std::ofstream(dir_ / "levels" / "mini" / "scene.json")
        << R"({"objects": [{"name": "A", "children": [{"name": "B",
              "behaviours": [{"type": "MessageFilter", "listeners": ["/A"]}]}]}]})";
    GameRun run =
        Game("--levels " + Quote((dir_ / "levels").string()) + " --level mini --frames 4");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Tinkerfall 3D: level mini, 2 objects, 1 behaviour, 4 frames, 0.07 s of "
              "game time\n");
}

TEST_F(AppTest, LevelsThatCannotBeLoadedExitWithOne) {
    // A name that does not exist and two that contain a slash must all fail in the same way, with
    // nothing on standard output.
    for (const char* level : {"no-such-level", "../demo", "a/b"}) {
        SCOPED_TRACE(level);
        GameRun run = Game(std::string("--level ") + Quote(level));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("[error] "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("could not be loaded"), std::string::npos) << run.err;
    }
}

TEST_F(AppTest, CheckLevelPassesTheBundledLevels) {
    // The list is kept by hand, so a new bundled level is checked here once its name is added.
    for (const char* name : {"startup", "workbench", "torch", "desk_fan", "mixer"}) {
        std::string file = std::string(TINKERFALL_SOURCE_DIR) + "/levels/" + name + "/scene.json";
        GameRun run = Game("--check-level " + Quote(file));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, file + ": ok\n");
        EXPECT_EQ(run.err.find("[error]"), std::string::npos) << run.err;
    }
}

// The verdict with the count goes to standard output and the problems themselves to standard
// error. The reference to /Gear is good although that object comes later in the file, so
// references have to be resolved against the whole level.
TEST_F(AppTest, CheckLevelPrintsEveryProblem) {
    fs::path file = dir_ / "bad.json";
    std::ofstream(file) << R"({"objects": [
  {"name": "Crank", "colour": "red",
   "behaviours": [{"type": "MessageFilter", "listeners": ["/Gear", "/Gera"]}]},
  {"name": "Gear", "behaviours": [{"type": "Foo"}]}
]})";
    GameRun run = Game("--check-level " + Quote(file.string()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, file.string() + ": 3 problems\n");
    const std::string f = file.string();
    // Each line is searched for on its own, so the order of the problems is left open. Indexes
    // count from 0: listeners[1] is the second listener, /Gera.
    for (const std::string& line :
         {f + ": /Crank: colour: unknown key",
          f + ": /Gear: behaviours[0]: unknown behaviour type "
              "\"Foo\"",
          f + ": /Crank: MessageFilter.listeners[1]: dangling reference \"/Gera\""}) {
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    }

    fs::path broken = dir_ / "broken.json";
    std::ofstream(broken) << "{\"objects\": [\n  {\"name\": \"A\"\n]}";
    run = Game("--check-level " + Quote(broken.string()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, broken.string() + ": 1 problem\n");
    EXPECT_NE(run.err.find(broken.string() + ": /: bad JSON at line 3, column 1"),
              std::string::npos)
        << run.err;

    // A number too large to read is one problem among others, where it stands.
    fs::path big = dir_ / "big.json";
    // 1e400 is beyond the largest double, about 1.8e308. The unknown key of B is the second
    // problem, which shows that checking goes on after the bad number.
    std::ofstream(big) << "{\"objects\": [\n  {\"name\": \"A\", \"position\": [0, 1e400, 0]},\n"
                          "  {\"name\": \"B\", \"hue\": 1}\n]}";
    run = Game("--check-level " + Quote(big.string()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, big.string() + ": 2 problems\n");
    EXPECT_NE(run.err.find(big.string() +
                           ": /A: position: number overflow parsing '1e400' at line 2, column 33"),
              std::string::npos)
        << run.err;
}

TEST_F(AppTest, TraceLinesGoToTheLogFileAndToTheTerminalOnlyWhenVerbose) {
    const fs::path logs = dir_ / "data" / "cache" / "logs";
    // Four runs are the fewest that can show an old log being dropped: after three,
    // tinkerfall.3.log would be missing in any case.
    for (int run = 0; run < 4; ++run) {
        GameRun plain = Game("--level workbench --frames 3");
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        EXPECT_EQ(plain.err.find("Load level"), std::string::npos) << plain.err;
    }
    EXPECT_NE(Slurp(logs / "tinkerfall.log").find("Load level "), std::string::npos);
    // This run and the two before it.
    EXPECT_TRUE(fs::exists(logs / "tinkerfall.2.log"));
    EXPECT_FALSE(fs::exists(logs / "tinkerfall.3.log"));

    GameRun verbose = Game("--level workbench --frames 3 --verbose");
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("Load level "), std::string::npos) << verbose.err;

    // Error lines show either way, and go to the file too.
    fs::path levels = dir_ / "levels";
    fs::create_directories(levels / "odd");
    std::ofstream(levels / "odd" / "scene.json") << R"({"objects": [{"name": "A", "hue": 1}]})";
    // Without --verbose. The unknown key is logged as an error but the level still plays and exits
    // with 0, whereas --check-level exits with 1 for such a key.
    GameRun odd = Game("--levels " + Quote(levels.string()) + " --level odd --frames 2");
    EXPECT_EQ(odd.exitCode, 0) << odd.err;
    EXPECT_NE(odd.err.find("[error] "), std::string::npos) << odd.err;
    EXPECT_NE(Slurp(logs / "tinkerfall.log").find("[error] "), std::string::npos);
}

TEST_F(AppTest, FrameTimesLongerThanTheGameRunsAreRefused) {
    GameRun run = Game("--frames 3 --frame-time 0.5");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("at most 1/3 s"), std::string::npos) << run.err;
    // Just under the limit, and 3 * 0.3333 = 0.9999 s is printed as 1.00.
    run = Game("--frames 3 --frame-time 0.3333");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(", 3 frames, 1.00 s of game time"), std::string::npos) << run.out;
}

TEST_F(AppTest, HelpListsEveryFlag) {
    GameRun run = Game("--help");
    EXPECT_EQ(run.exitCode, 0);
    // Most flags are looked for together with the name of their argument, so renaming a
    // placeholder in the help text fails here too.
    for (const char* flag :
         {"--level NAME", "--frames N", "--frame-time SECONDS", "--real-time", "--data-dir DIR",
          "--verbose", "--check-level PATH", "--levels DIR", "--headless", "--no-draw",
          "--screenshot", "--input FILE", "--record FILE", "--report FILE"}) {
        EXPECT_NE(run.out.find(flag), std::string::npos) << flag << "\n" << run.out;
    }
}

}  // namespace
}  // namespace tf

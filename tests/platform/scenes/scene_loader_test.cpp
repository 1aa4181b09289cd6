/*
 * Feeds JSON scene text and level files to the loader, then compares the objects it builds and the
 * error lines it logs with what each text should give. The loader returns the number of problems
 * it met, so a test usually checks that count first, then the wording in the log, then the objects
 * that did load. A probe behaviour records what was already set when it was created and which
 * steering messages reached it. The log and the levels folder are shared by the whole process, so
 * the fixture clears the log before each test and resets the folder after it, and tests that load
 * several texts clear the log between loads.
 */
#include "platform/scenes/scene_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "messaging/message_filter.h"
#include "messaging/messages.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/assets.h"
#include "platform/storage/storage.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// Records what it saw in Created and the steering it is sent.
class LoaderProbe : public Behaviour {
public:
    // These four cover different kinds of field the loader must fill: a reference to a behaviour,
    // a reference to an object, a mesh by asset name, and a plain number. The default speed of 1
    // is what the tests expect to find when the value in the file is bad.
    Ref<MessageFilter> filter;
    Ref<SceneObject> target;
    AssetRef<Mesh> mesh;
    float speed = 1;

    // A count rather than a flag, so a test can tell "ran once" from "ran twice" and from "has not
    // run", as for a dormant template.
    int created = 0;
    bool filterSetInCreated = false;
    bool targetSetInCreated = false;
    std::vector<float> steering;

    // Looks at the references at this moment instead of later, because a test that looked after
    // the load could not tell whether they were set before or after this call.
    void Created() override {
        ++created;
        filterSetInCreated = static_cast<bool>(filter);
        targetSetInCreated = static_cast<bool>(target);
    }
    // Keeps each angle in order of arrival, so a comparison with the whole vector also catches a
    // message delivered twice.
    void OnSteeringRotation(float angle) { steering.push_back(angle); }

    // The strings are the keys the JSON in these tests uses, and they also appear in the expected
    // error lines, as in "LoaderProbe.speed". Renaming one means changing the test data too.
    static void Reflect(TypeBuilder& t) {
        t.Field<&LoaderProbe::filter>("filter");
        t.Field<&LoaderProbe::target>("target");
        t.Field<&LoaderProbe::mesh>("mesh");
        t.Field<&LoaderProbe::speed>("speed");
        t.Handler<&LoaderProbe::OnSteeringRotation>(msg::OnSteeringRotation);
    }
};
TF_BEHAVIOUR(LoaderProbe);

// Compares each component on its own with an absolute tolerance, since rotated and scaled
// positions pick up small rounding errors in float arithmetic.
void ExpectNear(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Joins the error lines, each ended by a newline, and leaves out other levels. A test can thus
// compare the entire error output with one string, or print it when an assertion fails.
std::string ErrorLines() {
    std::string out;
    for (const LogLine& line : Log::Lines()) {
        if (line.level == LogLevel::Error) out += line.text + "\n";
    }
    return out;
}

class SceneLoaderTest : public testing::Test {
protected:
    // Errors are what most of these tests provoke, so the log is not echoed. It is cleared because
    // its lines outlive a single test and would upset the counts.
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
    }
    // An empty path drops the folder a test chose, so the next test does not look for levels in a
    // folder that has been removed.
    void TearDown() override {
        SetLevelsFolder({});
        Log::SetEcho(true);
    }

    // An empty folder of this test's own, removed afterwards.
    fs::path TempFolder() {
        // The test's name and the process id both go into the folder name, so tests running at the
        // same time in separate processes do not share a folder.
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        // Characters other than letters and digits become dashes, so a slash in a test name cannot
        // add a folder level. The cast matters because isalnum is undefined for negative char
        // values.
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        }
        temp_ =
            fs::path(testing::TempDir()) / ("tf-loader-" + std::to_string(::getpid()) + "-" + name);
        // Clears what an earlier run with the same process id may have left behind. A second call
        // within one test would also empty the folder.
        fs::remove_all(temp_);
        fs::create_directories(temp_);
        return temp_;
    }
    // Runs after TearDown. The error_code overload keeps a failed removal from throwing out of a
    // destructor, which would end the program, and the empty check covers tests that never asked
    // for a folder.
    ~SceneLoaderTest() override {
        std::error_code ec;
        if (!temp_.empty()) fs::remove_all(temp_, ec);
    }

    // A new one for each test, because the framework builds a new fixture object every time. Tests
    // that loop over many texts make their own Scene inside the loop instead.
    Scene scene_;
    // Stays empty until TempFolder is called, and the destructor relies on that to know whether
    // there is anything to remove.
    fs::path temp_;
};

// ---- bad data: one error line each, the rest of the file still loads

// The sibling every case below puts after its bad part; it must load whole.
const std::string kAfter =
    R"({"name": "After", "position": [1, 2, 3], "behaviours": [{"type": "MessageFilter",
        "allowMessages": ["OnTouch"], "listeners": ["/After"]}]})";

// The bad part becomes objects[0] and the good sibling objects[1], which is why the expected lines
// for nameless objects say "objects[0]". Putting the bad part first shows that loading goes on
// past it. The text must be a complete JSON value, or the whole file would fail to parse.
std::string WithAfter(const std::string& bad) {
    return R"({"objects": [)" + bad + ", " + kAfter + "]}";
}

// One text with exactly one problem in it. A case that leaves out the last member expects the
// sibling to load in full.
struct BadCase {
    std::string json;
    std::string error;      // the whole line, or its start
    bool restLoads = true;  // false: nothing at all is loaded
};

TEST_F(SceneLoaderTest, EachProblemLogsOneLineAndTheRestLoads) {
    const BadCase cases[] = {
        // the file
        {"{\"objects\": [\n  {\"name\": \"A\",}\n]}",
         "case.json: /: bad JSON at line 2, column 16: syntax error", false},
        {"", "case.json: /: bad JSON at line 1, column 1: syntax error", false},
        {"[1, 2]", "case.json: /: expected an object at the top level, got an array", false},
        {R"({"objects": 3})", "case.json: /: objects: expected an array of objects, got a number",
         false},
        {R"({"stuff": 1, "objects": [)" + kAfter + "]}", "case.json: /: stuff: unknown key"},
        {R"({"layers": {"40": "X"}, "objects": [)" + kAfter + "]}",
         "case.json: /: layers.40: layer index must be a whole number from 1 to 31"},
        {R"({"layers": {"8": 1}, "objects": [)" + kAfter + "]}",
         "case.json: /: layers.8: expected a layer name, got a number"},
        {R"({"layers": {"8": "A", "9": "A"}, "objects": [)" + kAfter + "]}",
         "case.json: /: layers.9: layer name \"A\" is already layer 8"},
        {R"({"layers": ["A"], "objects": [)" + kAfter + "]}",
         "case.json: /: layers: expected an object of layer names by index, got an array"},
        // the object itself
        {WithAfter(R"({"tag": "x"})"), "case.json: /: objects[0]: object has no name"},
        {WithAfter(R"({"name": 5})"), "case.json: /: objects[0]: expected a name, got a number"},
        {WithAfter(R"({"name": "a/b"})"), "case.json: /: objects[0]: object name \"a/b\""},
        {WithAfter("7"), "case.json: /: objects[0]: expected an object, got a number"},
        {WithAfter(R"({"name": "Bad", "colour": 1})"), "case.json: /Bad: colour: unknown key"},
        {WithAfter(R"({"name": "Bad", "tag": 3})"),
         "case.json: /Bad: tag: expected a string, got a number"},
        {WithAfter(R"({"name": "Bad", "active": "yes"})"),
         "case.json: /Bad: active: expected true or false, got a string"},
        {WithAfter(R"({"name": "Bad", "position": "up"})"),
         "case.json: /Bad: position: expected [x, y, z], got a string"},
        {WithAfter(R"({"name": "Bad", "rotation": [1, 2]})"),
         "case.json: /Bad: rotation: expected [x, y, z], got an array"},
        {WithAfter(R"({"name": "Bad", "scale": ["a", 1, 1]})"),
         "case.json: /Bad: scale: expected [x, y, z], element 0 is not a finite number"},
        {WithAfter(R"({"name": "Bad", "layer": "Nope"})"),
         "case.json: /Bad: layer: unknown layer \"Nope\""},
        {WithAfter(R"({"name": "Bad", "layer": 32})"),
         "case.json: /Bad: layer: layer 32 out of range (0 to 31)"},
        {WithAfter(R"({"name": "Bad", "layer": 1.5})"),
         "case.json: /Bad: layer: expected a whole number"},
        {WithAfter(R"({"name": "Bad", "layer": true})"),
         "case.json: /Bad: layer: expected a layer name or number, got a flag"},
        {WithAfter(R"({"name": "Bad", "mesh": "teapot"})"),
         "case.json: /Bad: mesh: unknown mesh \"teapot\""},
        {WithAfter(R"({"name": "Bad", "mesh": 1})"),
         "case.json: /Bad: mesh: expected an asset name, got a number"},
        // children
        {WithAfter(R"({"name": "Bad", "children": {}})"),
         "case.json: /Bad: children: expected an array of objects, got an object"},
        {WithAfter(R"({"name": "Bad", "children": [{"name": "Kid"}, {}]})"),
         "case.json: /Bad: children[1]: object has no name"},
        {WithAfter(R"({"name": "Bad", "children": [{"name": "Kid", "colour": 1}]})"),
         "case.json: /Bad/Kid: colour: unknown key"},
        // behaviours and their fields
        {WithAfter(R"({"name": "Bad", "behaviours": {}})"),
         "case.json: /Bad: behaviours: expected an array of behaviours, got an object"},
        {WithAfter(R"({"name": "Bad", "behaviours": [3]})"),
         "case.json: /Bad: behaviours[0]: expected a behaviour object, got a number"},
        {WithAfter(R"({"name": "Bad", "behaviours": [{"enabled": true}]})"),
         "case.json: /Bad: behaviours[0]: behaviour has no type"},
        {WithAfter(R"({"name": "Bad", "behaviours": [{"type": 2}]})"),
         "case.json: /Bad: behaviours[0]: expected a behaviour type name, got a number"},
        {WithAfter(
             R"({"name": "Bad", "behaviours": [{"type": "MessageFilter"}, {"type": "Foo"}]})"),
         "case.json: /Bad: behaviours[1]: unknown behaviour type \"Foo\""},
        {WithAfter(R"({"name": "Bad", "behaviours": [{"type": "MessageFilter", "colour": 1}]})"),
         "case.json: /Bad: MessageFilter.colour: unknown field"},
        {WithAfter(R"({"name": "Bad", "behaviours": [{"type": "MessageFilter", "enabled": 1}]})"),
         "case.json: /Bad: MessageFilter.enabled: expected true or false, got a number"},
        {WithAfter(R"({"name": "Bad", "behaviours": [{"type": "MessageFilter",
                      "allowMessages": ["OnTouch", 4]}]})"),
         "case.json: /Bad: MessageFilter.allowMessages[1]: expected a string, got a number"},
        {WithAfter(R"({"name": "Bad", "behaviours": [{"type": "MessageFilter",
                      "listeners": "/After"}]})"),
         "case.json: /Bad: MessageFilter.listeners: expected an array, got a string"},
        {WithAfter(R"({"name": "Bad", "behaviours": [{"type": "LoaderProbe", "speed": "fast"}]})"),
         "case.json: /Bad: LoaderProbe.speed: expected a number, got a string"},
        {WithAfter(R"({"name": "Bad", "behaviours": [{"type": "LoaderProbe", "mesh": "teapot"}]})"),
         "case.json: /Bad: LoaderProbe.mesh: unknown mesh \"teapot\""},
        // references
        {WithAfter(R"({"name": "Bad", "behaviours": [{"type": "MessageFilter",
                      "listeners": ["/After", "/Nowhere"]}]})"),
         "case.json: /Bad: MessageFilter.listeners[1]: dangling reference \"/Nowhere\": no such "
         "object"},
        {WithAfter(R"({"name": "Bad", "behaviours": [{"type": "MessageFilter",
                      "listeners": ["@After"]}]})"),
         "case.json: /Bad: MessageFilter.listeners[0]: dangling reference \"@After\""},
        {WithAfter(R"({"name": "Bad", "behaviours": [{"type": "MessageFilter",
                      "listeners": [12]}]})"),
         "case.json: /Bad: MessageFilter.listeners[0]: expected an object path, got a number"},
        {WithAfter(R"({"name": "Bad", "behaviours": [{"type": "LoaderProbe", "filter": "/Bad"}]})"),
         "case.json: /Bad: LoaderProbe.filter: reference \"/Bad\" has no "},
    };
    // Each case gets a fresh scene and an empty log, so neither objects nor error lines of one
    // case can satisfy the checks of the next.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.json);
        Scene scene;
        Log::Clear();
        // The file name given here is only a label for the error lines, as the text comes straight
        // from memory. It has to match the "case.json" in the table.
        EXPECT_EQ(LoadSceneText(scene, c.json, "case.json"), 1);
        // An empty fragment matches any line, so this counts all errors. Together with the return
        // value it shows that one mistake does not set off follow-up errors.
        ASSERT_EQ(Log::Count("", true), 1u) << ErrorLines();
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test. The table can therefore leave off the end of a long message.
        EXPECT_EQ(ErrorLines().rfind(c.error, 0), 0u) << ErrorLines();
        if (!c.restLoads) {
            EXPECT_TRUE(scene.Roots().empty());
            continue;
        }
        // The sibling is checked in full, including a listener that names the sibling itself, so
        // that references are shown to be resolved even after an earlier object failed.
        SceneObject* after = scene.Find("/After");
        ASSERT_NE(after, nullptr);
        ExpectNear(after->GetTransform().LocalPosition(), Vec3(1, 2, 3));
        auto* filter = after->GetBehaviour<MessageFilter>();
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->allowMessages, std::vector<std::string>{"OnTouch"});
        ASSERT_EQ(filter->listeners.size(), 1u);
        EXPECT_EQ(filter->listeners[0].Get(), after);
    }
}

// Numbers far outside what a field holds are checked before they are converted (the
// sanitizer stage catches a conversion that comes first), reported and left at the default.
TEST_F(SceneLoaderTest, NumbersOutOfAFieldsRangeAreReportedBeforeAnyCast) {
    // The values sit close to the limits as well as far beyond them. Alignment takes 0 to 8, so 9
    // is the first whole number refused, and 1.5 is refused with the same message because it is
    // not whole. The largest float is about 3.4e38, so 3.5e38 just misses it while still being an
    // ordinary double. Messages print six significant digits, which turns 2147483648 into
    // 2.14748e+09.
    const struct {
        std::string field;
        std::string value;
        std::string error;
    } cases[] = {
        {"alignment", "1e308", "Text.alignment: value 1e+308 out of range (0 to 8)"},
        {"alignment", "-1e308", "Text.alignment: value -1e+308 out of range (0 to 8)"},
        {"alignment", "2147483648", "Text.alignment: value 2.14748e+09 out of range (0 to 8)"},
        {"alignment", "9", "Text.alignment: value 9 out of range (0 to 8)"},
        {"alignment", "1.5", "Text.alignment: value 1.5 out of range (0 to 8)"},
        {"fontSize", "1e308", "Text.fontSize: number 1e+308 out of range"},
        {"fontSize", "-1e39", "Text.fontSize: number -1e+39 out of range"},
        {"maxSize", "3.5e38", "Text.maxSize: number 3.5e+38 out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field + " " + c.value);
        Scene scene;
        Log::Clear();
        // The first raw string ends with an opening quote, the field name follows it directly, and
        // the next piece closes the quote. For fontSize and 1e308 the result holds "fontSize":
        // 1e308. The line break inside the raw string is harmless white space in JSON.
        const std::string json = R"({"objects": [{"name": "Label", "behaviours": [{"type": "Text",
            ")" + c.field +
                                 "\": " + c.value + "}]}]}";
        EXPECT_EQ(LoadSceneText(scene, json, "case.json"), 1);
        // Compares the whole error output, so a second line or any difference in wording fails the
        // case.
        EXPECT_EQ(ErrorLines(), "case.json: /Label: " + c.error + "\n");
    }
    // An int field: whole numbers an int holds, nothing else.
    for (const char* value : {"1e308", "-2147483649", "2147483648", "9223372036854775807"}) {
        // The limits of a 32-bit int are -2147483648 and 2147483647, so two of these values miss
        // by exactly one. The longest is the largest 64-bit signed integer, which a parser can
        // read as an integer although the field cannot hold it.
        SCOPED_TRACE(value);
        Scene scene;
        Log::Clear();
        const std::string json = R"({"objects": [{"name": "Smoke", "behaviours": [
            {"type": "ParticleSystem", "randomSeed": )" +
                                 std::string(value) + "}]}]}";
        EXPECT_EQ(LoadSceneText(scene, json, "case.json"), 1);
        // Only the part before the offending number is compared, because how that number is
        // printed differs from case to case.
        EXPECT_NE(ErrorLines().find("ParticleSystem.randomSeed: expected a whole number from "
                                    "-2147483648 to 2147483647, got "),
                  std::string::npos)
            << ErrorLines();
    }
}

TEST_F(SceneLoaderTest, ABadValueKeepsTheDefault) {
    const char* json = R"({"objects": [{"name": "A", "tag": 1, "position": [1, "x", 3],
        "layer": "Nope", "behaviours": [{"type": "LoaderProbe", "speed": "fast"}]}]})";
    // Four problems in one object: the tag, the position, the layer name and the probe's speed.
    // Each is counted, and none of them stops the object or its behaviour from being built.
    EXPECT_EQ(LoadSceneText(scene_, json, "case.json"), 4);
    SceneObject* a = scene_.Find("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Tag(), "Untagged");
    EXPECT_EQ(a->Layer(), 0);
    // The position was [1, "x", 3]. One bad element rejects the whole vector, so x and z must not
    // come through as 1 and 3.
    ExpectNear(a->GetTransform().LocalPosition(), Vec3(0));
    EXPECT_EQ(a->GetBehaviour<LoaderProbe>()->speed, 1.0f);
}

// These numbers are valid JSON in form but too large even for a double, so they overflow while the
// text is being read. They must still be reported at the object and field they belong to, without
// giving up the rest of the file.
TEST_F(SceneLoaderTest, NumbersTooLargeToReadAreReportedWhereTheyStand) {
    const char* json = R"({"objects": [
  {"name": "A", "position": [1, 1e400, 3], "rotation": [0, 30, 0],
   "behaviours": [{"type": "LoaderProbe", "speed": -2e500}, {"type": "LoaderProbe", "speed": 4}]},
  {"name": "B", "scale": [2, 2, 2], "children": [{"name": "C", "tag": 1E999}]},
  {"name": 123456789e999}
]})";
    // The text has four numbers that overflow, yet the count is five, so one more problem is
    // reported besides the four lines looked for below.
    EXPECT_EQ(LoadSceneText(scene_, json, "big.json"), 5);
    for (const char* line : {"big.json: /A: position: number overflow parsing '1e400' at line 2, "
                             "column 33; left at its default",
                             "big.json: /A: LoaderProbe.speed: number overflow parsing '-2e500' at "
                             "line 3, column 52; left at its default",
                             "big.json: /B/C: tag: number overflow parsing '1E999' at line 4, "
                             "column 71; left at its default",
                             "big.json: /: number overflow parsing '123456789e999' at line 5, "
                             "column 12"}) {
        EXPECT_EQ(Log::Count(line, true), 1u) << line;
    }
    // The rest of the file loads as written.
    SceneObject* a = scene_.Find("A");
    ASSERT_NE(a, nullptr);
    ExpectNear(a->GetTransform().LocalPosition(), Vec3(0));
    ExpectNear(a->GetTransform().LocalEulerAngles(), Vec3(0, 30, 0));
    // Both probes must exist, in file order: the one with the unreadable speed keeps its default,
    // and the one after it takes the 4 from the file.
    std::vector<LoaderProbe*> probes = a->GetBehaviours<LoaderProbe>();
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0]->speed, 1.0f);
    EXPECT_EQ(probes[1]->speed, 4.0f);
    // Finding the child by path shows that its own bad tag cost it neither its name nor its place
    // under its parent.
    ASSERT_NE(scene_.Find("B/C"), nullptr);
    ExpectNear(scene_.Find("B")->GetTransform().LocalScale(), Vec3(2));
    EXPECT_EQ(scene_.Find("B/C")->Tag(), "Untagged");
}

TEST_F(SceneLoaderTest, EveryCutOfAFileIsReportedAndLoadsNothing) {
    // The outer brace closes at the very last character, so any shorter piece of this text is
    // incomplete JSON.
    const std::string json = WithAfter(R"({"name": "A", "children": [{"name": "B"}]})");
    // Starts with the empty text and moves the cut forward one character at a time, so it falls
    // inside strings, numbers, keys and nested arrays alike.
    for (std::size_t n = 0; n + 1 < json.size(); ++n) {
        Scene scene;
        Log::Clear();
        EXPECT_EQ(LoadSceneText(scene, json.substr(0, n), "cut.json"), 1) << n;
        EXPECT_EQ(Log::Count("cut.json: /: bad JSON at line ", true), 1u) << n;
        // Objects that were complete before the cut must not appear either: a syntax error means
        // nothing is built, not that the readable part is kept.
        EXPECT_TRUE(scene.Roots().empty()) << n;
    }
}

TEST_F(SceneLoaderTest, DeepNestingIsCutWithOneLine) {
    // Opens 300 objects, each the single child of the one before, and then closes them in reverse.
    // The text is well formed, so what is tested is the loader's own depth limit and not the
    // parser's syntax check.
    std::string json = R"({"objects": [)";
    constexpr int kLevels = 300;
    for (int i = 0; i < kLevels; ++i)
        json += R"({"name": "N", "children": [)";
    for (int i = 0; i < kLevels; ++i)
        json += "]}";
    json += "]}";
    EXPECT_EQ(LoadSceneText(scene_, json, "deep.json"), 1);
    // One line for the whole cut, even though many levels below it are dropped.
    EXPECT_EQ(Log::Count("objects nested deeper than", true), 1u) << ErrorLines();
    // The exact limit is left open: at least 50 levels must load, so that reasonable scenes fit,
    // and fewer than 300, so that the cut has really happened.
    EXPECT_GE(scene_.ObjectCount(), 50u);
    EXPECT_LT(scene_.ObjectCount(), static_cast<std::size_t>(kLevels));
}

// ---- a clean file

constexpr const char* kClean = R"({
  "layers": {"8": "Parts", "9": "Ignore Pick"},
  "objects": [
    {"name": "Car", "tag": "Vehicle", "layer": "Parts",
     "position": [1, 0, 0], "rotation": [0, 90, 0], "scale": [2, 2, 2],
     "behaviours": [{"type": "LoaderProbe", "filter": "/Crank", "target": "Car/Wheel",
                     "mesh": "box", "speed": 2.5}],
     "children": [
       {"name": "Wheel", "position": [0, 0, 1], "mesh": "cylinder", "layer": 9},
       {"name": "Wheel", "position": [0, 0, -1], "mesh": "cylinder"},
       {"name": "Seat", "active": false, "children": [{"name": "Spring", "mesh": "box"}]}
     ]},
    {"name": "Crank", "mesh": "box",
     "behaviours": [
       {"type": "MessageFilter", "allowMessages": ["OnLinkedRotation"],
        "translateMessages": ["OnSteeringRotation"],
        "listeners": ["/Car/Wheel", "Car", "@Bomb/Fuse", null]},
       {"type": "LoaderProbe", "enabled": false, "target": "@Bomb"}]}
  ],
  "templates": [
    {"name": "Bomb", "mesh": "sphere",
     "children": [{"name": "Fuse", "behaviours": [{"type": "LoaderProbe", "target": "@Bomb"}]}]}
  ]
})";

TEST_F(SceneLoaderTest, CleanFileBuildsTheTree) {
    bool parsed = false;
    // An error count of 0 does not by itself show that the text was read, so the flag is checked
    // as well. It starts out false, which means the loader has to set it.
    ASSERT_EQ(LoadSceneText(scene_, kClean, "clean.json", &parsed), 0) << ErrorLines();
    EXPECT_TRUE(parsed);
    EXPECT_EQ(Log::Count("", true), 0u);
    // Car, its two wheels, Seat, Spring and Crank make six. Inactive objects count too, whereas
    // Bomb and Fuse do not.
    EXPECT_EQ(scene_.ObjectCount(), 6u);  // templates are not in the scene
    EXPECT_EQ(scene_.Find("Bomb"), nullptr);

    SceneObject* car = scene_.Find("/Car");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->Tag(), "Vehicle");
    // The object names its layer "Parts", and the file's own layer table puts that name at 8, so
    // the table must be in place before objects look names up.
    EXPECT_EQ(car->Layer(), 8);
    EXPECT_EQ(car->LayerName(), "Parts");
    ExpectNear(car->GetTransform().LocalEulerAngles(), Vec3(0, 90, 0));
    ASSERT_EQ(car->Children().size(), 3u);
    SceneObject* wheel = car->Children()[0];
    SceneObject* otherWheel = car->Children()[1];
    EXPECT_EQ(scene_.Find("Car/Wheel"), wheel);  // the first of two siblings
    // This wheel gives its layer as the number 9, while its sibling gives none and stays on 0. The
    // parent's layer 8 is not inherited.
    EXPECT_EQ(wheel->Layer(), 9);
    EXPECT_EQ(scene_.LayerName(9), "Ignore Pick");
    EXPECT_EQ(otherWheel->Layer(), 0);
    // Scaled by 2, then turned a quarter right: +z becomes +x.
    ExpectNear(wheel->GetTransform().Position(), Vec3(3, 0, 0));
    // The same steps with the other sign: (0, 0, -1) scaled by 2 is (0, 0, -2), the turn makes it
    // (-2, 0, 0), and the car's own position of (1, 0, 0) brings it to (-1, 0, 0). For the first
    // wheel the sum is 2 + 1 = 3.
    ExpectNear(otherWheel->GetTransform().Position(), Vec3(-1, 0, 0));
    ExpectNear(wheel->GetTransform().LossyScale(), Vec3(2, 2, 2));

    SceneObject* spring = scene_.Find("Car/Seat/Spring");
    ASSERT_NE(spring, nullptr);
    // Only Seat is marked inactive in the file. Its child keeps its own active flag and is
    // inactive only through its parent, so the two questions must have different answers here.
    EXPECT_FALSE(spring->Parent()->ActiveSelf());
    EXPECT_TRUE(spring->ActiveSelf());
    EXPECT_FALSE(spring->ActiveInHierarchy());

    SceneObject* crank = scene_.Find("Crank");
    // Templates are kept apart from the scene's objects and need their own lookup, which takes a
    // path without the "@" that references in the file use.
    SceneObject* bomb = scene_.FindTemplate("Bomb");
    SceneObject* fuse = scene_.FindTemplate("Bomb/Fuse");
    ASSERT_NE(crank, nullptr);
    ASSERT_NE(fuse, nullptr);
    auto* filter = crank->GetBehaviour<MessageFilter>();
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->listeners.size(), 4u);
    // The four entries are written in different ways: a path with a leading slash, one without,
    // one into a template, and null. Two siblings are called Wheel, and the reference goes to the
    // first, as Find does.
    EXPECT_EQ(filter->listeners[0].Get(), wheel);
    EXPECT_EQ(filter->listeners[1].Get(), car);
    EXPECT_EQ(filter->listeners[2].Get(), fuse);
    // A null entry is allowed and logs nothing. It keeps its slot as an empty reference, so the
    // positions of the other entries do not shift.
    EXPECT_FALSE(filter->listeners[3]);
    EXPECT_EQ(filter->translateMessages, std::vector<std::string>{"OnSteeringRotation"});

    auto* carProbe = car->GetBehaviour<LoaderProbe>();
    auto* crankProbe = crank->GetBehaviour<LoaderProbe>();
    ASSERT_NE(carProbe, nullptr);
    ASSERT_NE(crankProbe, nullptr);
    // The file names only the object, "/Crank". The field's type decides which behaviour on that
    // object the reference points to.
    EXPECT_EQ(carProbe->filter.Get(), filter);
    EXPECT_EQ(carProbe->target.Get(), wheel);
    EXPECT_EQ(carProbe->speed, 2.5f);
    EXPECT_TRUE(carProbe->Enabled());
    EXPECT_FALSE(crankProbe->Enabled());
    EXPECT_EQ(crankProbe->target.Get(), bomb);

    // One shared mesh per primitive, for objects and behaviour fields alike.
    EXPECT_EQ(wheel->SharedMesh(), otherWheel->SharedMesh());
    // These compare pointers, not contents: two objects that name the same primitive must share
    // one mesh and not hold equal copies.
    EXPECT_EQ(crank->SharedMesh(), spring->SharedMesh());
    EXPECT_EQ(carProbe->mesh.data, crank->SharedMesh());
    EXPECT_EQ(carProbe->mesh.name, "box");
    EXPECT_EQ(crank->SharedMesh(), SharedPrimitive("box"));
    ASSERT_NE(crank->SharedMesh(), nullptr);
    EXPECT_EQ(crank->SharedMesh()->VertexCount(), 24u);
    EXPECT_EQ(bomb->SharedMesh()->name, "sphere");
    // An object without a mesh key has no mesh, even though its probe has a mesh field set to
    // "box".
    EXPECT_EQ(car->SharedMesh(), nullptr);
}

TEST_F(SceneLoaderTest, ReferencesAreSetBeforeCreatedRuns) {
    ASSERT_EQ(LoadSceneText(scene_, kClean, "clean.json"), 0) << ErrorLines();
    // The car's probe points forward in the file, at the crank.
    auto* carProbe = scene_.Find("Car")->GetBehaviour<LoaderProbe>();
    // No frame is run in this test, so the load itself must have called Created, and exactly once.
    EXPECT_EQ(carProbe->created, 1);
    EXPECT_TRUE(carProbe->filterSetInCreated);
    EXPECT_TRUE(carProbe->targetSetInCreated);
    // Templates stay dormant until cloned; the clone's reference into itself is repointed.
    auto* templateProbe = scene_.FindTemplate("Bomb/Fuse")->GetBehaviour<LoaderProbe>();
    // The template's probe has been built and can be looked up, but it has not been started.
    EXPECT_EQ(templateProbe->created, 0);
    SceneObject& clone = scene_.Instantiate(*scene_.FindTemplate("Bomb"));
    auto* cloneProbe = clone.FindChild("Fuse")->GetBehaviour<LoaderProbe>();
    EXPECT_EQ(cloneProbe->created, 1);
    // In the file this reference is "@Bomb", the template. If it were copied as it stands, every
    // clone would point at the shared template instead of at itself.
    EXPECT_EQ(cloneProbe->target.Get(), &clone);
    EXPECT_EQ(clone.SharedMesh(), SharedPrimitive("sphere"));
}

TEST_F(SceneLoaderTest, LayerNamesMoveToTheIndexAFileGives) {
    // A file with layers and no objects is valid and gives no errors.
    ASSERT_EQ(LoadSceneText(scene_, R"({"layers": {"8": "Parts"}})", "a.json"), 0);
    ASSERT_EQ(LoadSceneText(scene_, R"({"layers": {"9": "Parts"}, "objects": [
        {"name": "P", "layer": "Parts"}, {"name": "D", "layer": "Default"}]})",
                            "b.json"),
              0)
        << ErrorLines();
    // Within one file a name given to two layers is an error, but a later file may move it. After
    // the move the old index has no name left, so the name still stands for a single layer.
    EXPECT_EQ(scene_.LayerIndex("Parts"), 9);
    EXPECT_EQ(scene_.LayerName(8), "");
    EXPECT_EQ(scene_.Find("P")->Layer(), 9);
    EXPECT_EQ(scene_.Find("D")->Layer(), 0);
    // The built-in name at index 0 cannot be moved. The attempt counts as one problem and leaves
    // the name where it was.
    EXPECT_EQ(LoadSceneText(scene_, R"({"layers": {"3": "Default"}})", "c.json"), 1);
    EXPECT_EQ(scene_.LayerIndex("Default"), 0);
}

// ---- levels by name

TEST_F(SceneLoaderTest, LoadLevelRefusesNamesThatAreNotBare) {
    // Serves as a witness: loading a level unloads the old scene, so if this object is still
    // there, the name was refused before anything was touched.
    scene_.CreateObject("Existing");
    for (const char* name : {"../x", "a/b", "", "..", "a\\b"}) {
        SCOPED_TRACE(name);
        Log::Clear();
        // Starts as true so that the check for false below proves that the loader wrote to it.
        bool parsed = true;
        EXPECT_EQ(LoadLevel(scene_, name, &parsed), 1);
        EXPECT_FALSE(parsed);
        EXPECT_EQ(Log::Count("Refusing level name", true), 1u) << ErrorLines();
        EXPECT_NE(scene_.Find("Existing"), nullptr);  // refused before unloading
    }
}

TEST_F(SceneLoaderTest, LoadLevelReplacesTheSceneButKeepsWhatIsKept) {
    fs::path levels = TempFolder() / "levels";
    fs::create_directories(levels / "mini");
    // A level is a folder named after it with a scene.json inside, so loading "mini" reads this
    // file.
    ASSERT_TRUE(WriteFileAtomically(levels / "mini" / "scene.json",
                                    R"({"objects": [{"name": "Fresh", "mesh": "box"}]})"));
    SetLevelsFolder(levels);
    EXPECT_EQ(LevelsFolder(), levels);
    // One plain object, one template and one object marked to be kept. The first two must
    // disappear with the old scene, and the last must still be there beside the newly loaded
    // object.
    scene_.CreateObject("Old");
    scene_.CreateTemplate("OldTemplate");
    scene_.KeepAcrossLoads(scene_.CreateObject("Kept"));

    bool parsed = false;
    EXPECT_EQ(LoadLevel(scene_, "mini", &parsed), 0) << ErrorLines();
    EXPECT_TRUE(parsed);
    EXPECT_EQ(scene_.Find("Old"), nullptr);
    EXPECT_EQ(scene_.FindTemplate("OldTemplate"), nullptr);
    EXPECT_NE(scene_.Find("Kept"), nullptr);
    EXPECT_NE(scene_.Find("Fresh"), nullptr);

    Log::Clear();
    // The flag is still true from the load above, so a false afterwards comes from this call.
    EXPECT_EQ(LoadLevel(scene_, "missing", &parsed), 1);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(Log::Count("missing", true), 1u) << ErrorLines();
}

TEST_F(SceneLoaderTest, LevelsFolderComesFromTheEnvironmentUnlessSet) {
    const char* old = std::getenv("TINKERFALL_LEVELS");
    // Copied into a string because setenv and unsetenv may invalidate the pointer that getenv
    // returned.
    std::string saved = old ? old : "";
    SetLevelsFolder({});
    ::setenv("TINKERFALL_LEVELS", "/somewhere/levels", 1);
    EXPECT_EQ(LevelsFolder(), fs::path("/somewhere/levels"));
    // The variable is still set at this point, so this shows that a folder chosen in code wins
    // over the environment.
    SetLevelsFolder("/chosen");
    EXPECT_EQ(LevelsFolder(), fs::path("/chosen"));
    // An empty path means "not chosen", which hands the decision back to the environment. With the
    // variable removed too, the relative folder "levels" is what remains.
    SetLevelsFolder({});
    ::unsetenv("TINKERFALL_LEVELS");
    EXPECT_EQ(LevelsFolder(), fs::path("levels"));
    // The test has already unset the variable, so nothing needs doing if it was not set to begin
    // with. Testing the pointer and not the saved text also restores a variable that was set to an
    // empty string.
    if (old) ::setenv("TINKERFALL_LEVELS", saved.c_str(), 1);
}

TEST_F(SceneLoaderTest, DemoLevelLoadsCleanAndCarriesTheCrankToTheCar) {
    // The engine's sample level, kept with the tests rather than among the game's levels.
    SetLevelsFolder(fs::path(TINKERFALL_SOURCE_DIR) / "tests" / "levels");
    ASSERT_EQ(LoadLevel(scene_, "demo"), 0) << ErrorLines();
    SceneObject* crank = scene_.Find("Crank");
    SceneObject* car = scene_.Find("Car");
    ASSERT_NE(crank, nullptr);
    ASSERT_NE(car, nullptr);
    // Added after the load, so the probe is not part of the level's data and only listens at the
    // car.
    auto& probe = car->AddBehaviour<LoaderProbe>();
    // The probe handles OnSteeringRotation, but the crank is sent OnLinkedRotation. The 15 can
    // arrive only if the level's own wiring both translates the message and passes it from the
    // crank to the car, and the vector comparison shows that it arrives once.
    Send(crank, msg::OnLinkedRotation, 15.0f);
    EXPECT_EQ(probe.steering, std::vector<float>{15.0f});
}

}  // namespace
}  // namespace tf

namespace tf {
namespace {

// ---- shared pieces: a level includes objects of a file under the levels folder

TEST_F(SceneLoaderTest, IncludedObjectsLoadWithOverridesAndTheirProblemsNameBothFiles) {
    const fs::path levels = TempFolder();
    SetLevelsFolder(levels);
    fs::create_directories(levels / "common");
    fs::create_directories(levels / "mini");
    // Each stream is a temporary, so the file is flushed and closed at the end of its statement,
    // before the level is loaded.
    std::ofstream(levels / "common" / "rig.json") << R"({"layers": {"9": "Weapon"},
        "objects": [{"name": "Rig", "position": [1, 1, 1], "behaviours": [{"type": "MessageFilter",
          "allowMessages": ["OnTouch"], "listeners": ["/Model"]}]},
          {"name": "Broken", "behaviours": [{"type": "MessageFilter", "bogus": 1}]}],
        "templates": [{"name": "Spare"}]})";
    std::ofstream(levels / "mini" / "scene.json") << R"({"include": [
          {"file": "common/rig.json", "overrides": {"/Rig": {"position": [0, 2, 0],
            "MessageFilter": {"allowMessages": ["OnDragStart"]}}, "/Nowhere": {"x": 1}}},
          {"file": "../outside.json"}],
        "objects": [{"name": "Model", "behaviours": [{"type": "MessageFilter", "listeners": ["/Rig"]}]}]})";
    bool parsed = false;
    // The three problems are the unknown field "bogus" in the included file, the override for an
    // object that does not exist, and the second include, whose path leaves the levels folder.
    // None of them stops the level from loading.
    EXPECT_EQ(LoadLevel(scene_, "mini", &parsed), 3) << ErrorLines();
    SceneObject* rig = scene_.Find("/Rig");
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->GetTransform().Position(), Vec3(0, 2, 0));
    const MessageFilter* filter = rig->GetBehaviour<MessageFilter>();
    ASSERT_NE(filter, nullptr);
    // An override replaces the list from the included file and does not add to it, so "OnTouch"
    // must be gone. The listeners were not overridden and keep what the included file gave them.
    EXPECT_EQ(filter->allowMessages, std::vector<std::string>{"OnDragStart"});
    ASSERT_EQ(filter->listeners.size(), 1u);
    EXPECT_EQ(filter->listeners[0].Get(), scene_.Find("/Model")) << "a reference into the level";
    // References work across the two files in both directions, so they can only be resolved once
    // the included objects and the level's own objects all exist.
    EXPECT_EQ(scene_.Find("/Model")->GetBehaviour<MessageFilter>()->listeners[0].Get(), rig);
    // Templates and layer names of the included file arrive as well, not just its objects.
    EXPECT_NE(scene_.FindTemplate("Spare"), nullptr);
    EXPECT_EQ(scene_.LayerIndex("Weapon"), 9);
    const std::string errors = ErrorLines();
    // An error inside an included file names the level first and the included file after it, so a
    // reader can tell which level pulled in the faulty piece.
    const std::string both = (levels / "mini" / "scene.json").string() + " > " +
                             (levels / "common" / "rig.json").string();
    EXPECT_NE(errors.find(both + ": /Broken: MessageFilter.bogus"), std::string::npos) << errors;
    EXPECT_NE(errors.find("no object /Nowhere"), std::string::npos) << errors;
    EXPECT_NE(errors.find("refusing include \"../outside.json\""), std::string::npos) << errors;
}

}  // namespace
}  // namespace tf

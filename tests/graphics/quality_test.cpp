// Hardware detection and quality levels: the display's diagonal, the saved level applied
// with its frame-rate target, quality actions by condition and by kind, bad items reported
// while the rest of the table runs, and the speaker layout set without stopping sounds.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "core/game_manager.h"
#include "graphics/dynamic_quality.h"
#include "graphics/hardware_detect.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/render/quality_levels.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {
namespace {

// The diagonal is the square root of w * w + h * h, divided by the density: 1920 by 1080 is about
// 2203 pixels, so 440 dpi gives 5.006 inches and 300 gives 7.343. A density of zero or less gives
// 0, which counts as not large.
TEST(HardwareDetectTest, TheDiagonalComesFromThePixelDensity) {
    struct Case {
        int w, h;
        float dpi;
        float inches;
        bool large;
    };
    const Case cases[] = {{1920, 1080, 440, 5.006f, false},
                          {1920, 1080, 300, 7.343f, true},
                          {1920, 1080, 0, 0, false},
                          {1920, 1080, -5, 0, false},
                          {2560, 1600, 160, 18.87f, true}};
    for (const Case& c : cases) {
        // IsLargeScreen reads this static value, so it has to be stored before the question is
        // asked.
        HardwareDetect::PhysicalSize = HardwareDetect::DiagonalInches(c.w, c.h, c.dpi);
        EXPECT_NEAR(HardwareDetect::PhysicalSize, c.inches, 0.01f) << c.dpi;
        EXPECT_EQ(HardwareDetect::IsLargeScreen(), c.large) << c.dpi;
    }
    // The value is static and would carry over into other tests.
    HardwareDetect::PhysicalSize = 0;
}

class QualityTest : public ::testing::Test {
protected:
    // The log is shared by all tests and its messages are counted here, so it starts empty.
    // DetectIndices fills the static level indices, such as SimpleIndex, from this scene's levels.
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        HardwareDetect::DetectIndices(scene_);
    }
    void TearDown() override { Log::SetEcho(true); }
    Scene scene_;
};

TEST_F(QualityTest, TheSavedLevelSetsItsLogLineFrameRateAndMultisampling) {
    EXPECT_EQ(HardwareDetect::SimpleIndex, 0);
    EXPECT_EQ(HardwareDetect::FantasticIndex, 3);
    struct Case {
        int saved;
        const char* line;  // null: nothing changes
        int frameRate;
        const char* level;
    };
    // The order of the rows matters, because each starts at the level the last one left. The fifth
    // asks for 2 again straight after the fourth has set it, and so must change nothing.
    const Case cases[] = {{1, "set quality good", 60, "Good"},
                          {0, "set quality simple", 30, "Simple"},
                          {3, "set quality fantastic", 60, "Fantastic"},
                          {2, "set quality beautiful", 60, "Beautiful"},
                          {2, nullptr, 99, "Beautiful"},  // already current
                          {7, nullptr, 99, "Beautiful"},  // out of range
                          {-1, nullptr, 99, "Beautiful"}};
    Display& display = scene_.Service<Display>();
    Renderer& renderer = scene_.Service<Renderer>();
    QualityLevels& levels = scene_.Service<QualityLevels>();
    for (const Case& c : cases) {
        Log::Clear();
        // No level sets 99 frames or is expected to leave 4 samples, so finding these values
        // afterwards proves that nothing was applied. A level that is applied sets the samples to
        // 1.
        display.targetFrameRate = 99;
        renderer.antiAliasing = 4;
        HardwareDetect::ApplySavedQuality(scene_, c.saved);
        EXPECT_EQ(levels.CurrentName(), c.level) << c.saved;
        EXPECT_EQ(display.targetFrameRate, c.frameRate) << c.saved;
        EXPECT_EQ(renderer.antiAliasing, c.line ? 1 : 4) << c.saved;
        EXPECT_EQ(Log::Count("set quality"), c.line ? 1u : 0u) << c.saved;
        if (c.line) {
            EXPECT_EQ(Log::Count(c.line), 1u);
        }
    }
    // The levels differ in what the renderer draws.
    HardwareDetect::ApplySavedQuality(scene_, 0);
    EXPECT_FALSE(renderer.quality.shadows);
    HardwareDetect::ApplySavedQuality(scene_, 3);
    EXPECT_TRUE(renderer.quality.shadows);
    EXPECT_TRUE(renderer.quality.ambientOcclusion);
    EXPECT_EQ(renderer.shadowMapSize, 4096);
    // A locked renderer (the command line chose) keeps its shading; the level is recorded.
    levels.locked = true;
    // The shading is put at level 0 by hand, then level 1 is asked for. The name moves to "Good"
    // while per-pixel lights stay off, so the lock holds back the shading but not the record.
    renderer.quality = RenderQuality::Level(0);
    HardwareDetect::ApplySavedQuality(scene_, 1);
    EXPECT_EQ(levels.CurrentName(), "Good");
    EXPECT_FALSE(renderer.quality.perPixelLights);
}

TEST_F(QualityTest, ConditionsNameLevelsThePlatformOrAnything) {
    struct Case {
        const char* names;
        const char* current;
        bool runs;
    };
    // The names are split at each bar and empty pieces match nothing, so "||Good||" still works
    // and an empty list never runs. Case counts, and a star matches any level. The "Linux" and
    // "Android" rows hold only when the tests run on Linux.
    const Case cases[] = {{"Good|Beautiful", "Good", true},
                          {"Good|Beautiful", "Beautiful", true},
                          {"Good|Beautiful", "Simple", false},
                          {"*", "Simple", true},
                          {"Linux", "Fantastic", true},
                          {"||Good||", "Good", true},
                          {"Good", "", false},
                          {"", "Good", false},
                          {"good", "Good", false},
                          {"Android", "Good", false}};
    for (const Case& c : cases) {
        QualityItem item;
        item.qualityName = c.names;
        EXPECT_EQ(DynamicQuality::Matches(item, c.current), c.runs)
            << c.names << " / " << c.current;
    }
}

// Quality items name their members as text, so only what Reflect lists can be reached. The fields
// cover one type each to test the conversion from text, and Take exists to be called without the
// value it needs.
class QualityProbe : public Behaviour {
public:
    float amount = 1;
    int count = 0;
    bool flag = false;
    std::string label = "x";
    Ref<SceneObject> other;
    int pings = 0;
    void Ping() { ++pings; }
    void Take(float) {}
    static void Reflect(TypeBuilder& t) {
        t.Field<&QualityProbe::amount>("amount");
        t.Field<&QualityProbe::count>("count");
        t.Field<&QualityProbe::flag>("flag");
        t.Field<&QualityProbe::label>("label");
        t.Field<&QualityProbe::other>("other");
        t.Handler<&QualityProbe::Ping>("Ping");
        t.Handler<&QualityProbe::Take>("Take");
    }
};

TEST_F(QualityTest, ActionsSetFieldsCallOperationsAndSwitchThingsAndBadItemsAreReported) {
    SceneObject& lamp = scene_.CreateObject("Lamp");
    SceneObject& bulb = scene_.CreateObject("Bulb", &lamp);
    QualityProbe& top = lamp.AddBehaviour<QualityProbe>();
    QualityProbe& below = bulb.AddBehaviour<QualityProbe>();
    SceneObject& mirror = scene_.CreateObject("Mirror");
    top.other = Ref<SceneObject>(&mirror);
    // Every item runs at any level and aims at the lamp. Its child, the bulb, is reached only when
    // recursive is set.
    auto item = [&](const char* action, const char* component, const char* name, const char* value,
                    bool recursive = false) {
        QualityItem i;
        i.qualityName = "*";
        i.qualityAction = action;
        i.targets = {Ref<SceneObject>(&lamp)};
        i.component = component;
        i.variableName = name;
        i.variableValue = value;
        i.recursive = recursive;
        return i;
    };
    // Numbers read the same in a comma-decimal locale, where one is installed.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    DynamicQuality& dq = scene_.CreateObject("Quality").AddBehaviour<DynamicQuality>();
    // The items run in order and share the probes, so the final Disable also shows that the bad
    // ones before it did not stop the list. The field's type decides how the text is read: "0.5"
    // becomes a number in amount but stays text in label, and "TRUE" is accepted whatever its
    // case.
    dq.qualityList = {
        item("SetProperty", "QualityProbe", "amount", "0.5"),
        item("SetProperty", "QualityProbe", "label", "0.5"),
        item("SetField", "QualityProbe", "flag", "TRUE"),
        item("SetField", "QualityProbe", "count", "12", true),
        item("SetField", "QualityProbe", "amount", "lots"),  // bad value
        item("SetField", "QualityProbe", "missing", "1"),    // no such member
        item("SetField", "Light", "intensity", "2"),         // no such component
        item("CallMethod", "QualityProbe", "Ping", "", true),
        item("CallMethod", "QualityProbe", "Take", ""),         // wants a value
        item("SetField", "QualityProbe", "other", "anything"),  // cleared
        item("Dance", "QualityProbe", "amount", "3"),           // does nothing
        item("Disable", "QualityProbe", "", "", true),
    };
    // An item without targets has nothing to act on and is not an error.
    QualityItem noTargets = item("Disable", "", "", "");
    noTargets.targets.clear();
    dq.qualityList.push_back(noTargets);
    // With no component named, Disable switches off the target object itself, here the mirror.
    QualityItem gone = item("Disable", "", "", "");
    gone.targets = {Ref<SceneObject>(&mirror)};
    dq.qualityList.push_back(gone);
    scene_.RunFrame(1.0f / 60);
    // The locale belongs to the whole process, so it is put back before anything else runs.
    std::setlocale(LC_ALL, "C");

    EXPECT_FLOAT_EQ(top.amount, 0.5f);
    EXPECT_EQ(top.label, "0.5");
    EXPECT_TRUE(top.flag);
    EXPECT_EQ(top.count, 12);
    EXPECT_EQ(below.count, 12) << "recursive reaches the child";
    EXPECT_EQ(below.amount, 1) << "not recursive stays on the target";
    EXPECT_EQ(top.pings, 1);
    EXPECT_EQ(below.pings, 1);
    EXPECT_FALSE(top.other);
    EXPECT_FALSE(top.Enabled());
    EXPECT_FALSE(below.Enabled());
    EXPECT_FALSE(mirror.ActiveSelf());
    // The four errors are the value "lots", the missing member, the missing Light and Take without
    // a value. The unknown action, the item without targets and the cleared reference add none.
    EXPECT_EQ(Log::ErrorCount(), 4u);
    EXPECT_EQ(Log::Count("\"* SetField\" on /Lamp, QualityProbe.amount", true), 1u);
    EXPECT_EQ(Log::Count("No such member for quality item \"* SetField\" on /Lamp, "
                         "QualityProbe.missing",
                         true),
              1u);
    EXPECT_EQ(Log::Count("No Light for", true), 1u);
    EXPECT_EQ(Log::Count("QualityProbe.Take", true), 1u);
    // Every SetField item is logged whether or not it succeeds: flag, count, amount, missing,
    // intensity and other make six.
    EXPECT_EQ(Log::Count("Dynamic quality, * SetField"), 6u);
}

// The first call, made in a window, takes effect at once. Called while already full screen, it
// leaves first, is still out after one frame, and is back in after the second.
TEST_F(QualityTest, FullScreenIsEnteredAtOnceOrLeftForTwoFramesFirst) {
    Display& display = scene_.Service<Display>();
    HardwareDetect& detect = scene_.CreateObject("Detect").AddBehaviour<HardwareDetect>();
    scene_.RunFrame(1.0f / 60);
    detect.SetFullscreen();
    EXPECT_TRUE(display.fullScreen);
    detect.SetFullscreen();
    EXPECT_FALSE(display.fullScreen);
    scene_.RunFrame(1.0f / 60);
    EXPECT_FALSE(display.fullScreen);
    scene_.RunFrame(1.0f / 60);
    EXPECT_TRUE(display.fullScreen);
}

TEST(SpeakerModeTest, TheDriversLayoutIsSetAndPlayingSoundsGoOn) {
    Log::SetEcho(false);
    Log::Clear();
    // The options must be set before the scene exists, because its audio service is created with
    // them. Loopback lets the test read the mixed sound back as samples.
    AudioSystem::SetDefaultOptions({AudioBackend::Loopback, 44100, 8});
    {
        Scene scene;
        AudioSystem& audio = scene.Service<AudioSystem>();
        if (audio.Backend() != AudioBackend::Loopback) GTEST_SKIP() << "no loopback device";
        auto clip = std::make_shared<AudioClip>();
        clip->name = "hum";
        // The wave peaks at 8000, far above the 1000 asked for below, so ordinary mixing losses do
        // not matter but silence fails.
        for (int i = 0; i < 44100; ++i)
            clip->samples.push_back(static_cast<std::int16_t>(8000 * std::sin(i * 0.06)));
        AudioSource& source = scene.CreateObject("Hum").AddBehaviour<AudioSource>();
        source.playOnAwake = false;
        source.loop = true;
        source.clip = {clip->name, clip};
        // The sound starts before HardwareDetect is added, so it is already playing when the
        // speaker layout is set.
        source.Play();
        scene.RunFrame(1.0f / 60);
        scene.CreateObject("HardwareDetect").AddBehaviour<HardwareDetect>();
        scene.RunFrame(1.0f / 60);
        EXPECT_EQ(Log::Count("Audio speaker mode set to Stereo"), 1u);
        EXPECT_EQ(audio.SpeakerMode(), "Stereo");
        scene.RunFrame(1.0f / 60);
        EXPECT_TRUE(source.IsPlaying());
        // The first block is thrown away, so the loudness is measured only on sound mixed some
        // time after the reset.
        audio.RenderLoopback(2048);
        std::vector<std::int16_t> mix = audio.RenderLoopback(4410);
        int loudest = 0;
        for (std::int16_t s : mix)
            loudest = std::max(loudest, std::abs(static_cast<int>(s)));
        EXPECT_GT(loudest, 1000) << "the sound goes on after the reset";
        EXPECT_EQ(Log::Count("Graphics Api: "), 1u);
        EXPECT_EQ(Log::Count("Display size: "), 1u);
    }
    // The audio options and the game manager's instance outlive the scene, so both are reset for
    // the tests that follow, after the scene is gone.
    AudioSystem::SetDefaultOptions({});
    GameManager::ResetInstance();
    Log::SetEcho(true);
}

}  // namespace
}  // namespace tf

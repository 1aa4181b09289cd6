/*
 * Checks how sound files become clips: hand-made WAV bytes are written to a scratch folder,
 * loaded, and compared by their samples or by the error line they leave in the log. Small builders
 * nest to make the bytes: Fmt fills a Chunk, and joined Chunks go inside Riff. The fixture points
 * the levels folder at the scratch folder and empties the log before a test, then puts the folder
 * and the echo back, because these settings outlive a single test. Later tests move on to scenes,
 * where a clip is looked up by bare name, and to the demo sounds in the source tree.
 */
#include "platform/audio/audio_clip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/storage.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// Little-endian pieces of hand-made RIFF files.
std::string U32(std::uint32_t v) {
    // Lowest byte first whatever the host's byte order: U32(1000) gives e8 03 00 00.
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}
std::string U16(std::uint16_t v) {
    // The braces build a string of exactly two chars, so zero bytes survive: U16(1) is 01 00, not
    // a string cut at the zero.
    return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}
std::string Chunk(std::string_view id, std::string_view body) {
    std::string s(id);
    // The size field counts the body without its padding, while the next chunk starts on an even
    // offset. "odd" is stored with size 3 but takes 8 + 3 + 1 = 12 bytes.
    s += U32(static_cast<std::uint32_t>(body.size()));
    s += body;
    if (body.size() & 1) s += '\0';
    return s;
}
std::string Fmt(int tag, int channels, int rate, int bits, int blockAlign = -1) {
    // A negative blockAlign means "work it out": 2 channels of 16 bits give 2 * 16 / 8 = 4 bytes
    // per frame. Passing a value lets a case write a header that contradicts itself.
    if (blockAlign < 0) blockAlign = channels * bits / 8;
    return U16(static_cast<std::uint16_t>(tag)) + U16(static_cast<std::uint16_t>(channels)) +
           U32(static_cast<std::uint32_t>(rate)) +
           U32(static_cast<std::uint32_t>(rate * blockAlign)) +
           U16(static_cast<std::uint16_t>(blockAlign)) + U16(static_cast<std::uint16_t>(bits));
}
std::string Riff(std::string_view chunks) {
    // The RIFF size leaves out its own 8-byte header but counts the 4 bytes of "WAVE", hence the
    // 4.
    return "RIFF" + U32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" +
           std::string(chunks);
}

// Each test gets an empty folder that stands for the levels folder; errors are expected.
class AudioClipTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name both go into the folder name, so tests running side
        // by side in separate processes don't delete each other's files.
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        for (char& c : name) {
            // isalnum needs a value in the unsigned char range; a negative char would be undefined
            // behaviour.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        }
        dir_ =
            fs::path(testing::TempDir()) / ("tf-audio-" + std::to_string(::getpid()) + "-" + name);
        // A run that crashed may have left a folder of the same name; old files in it would spoil
        // the lookup tests.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sounds");
        fs::create_directories(dir_ / "level");
        SetLevelsFolder(dir_);
        Log::SetEcho(false);
        // The tests count log lines, so lines from an earlier test must not carry over.
        Log::Clear();
    }
    void TearDown() override {
        SetLevelsFolder({});
        Log::SetEcho(true);
        // With an error_code the removal reports failure instead of throwing, so a leftover folder
        // doesn't fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void Write(const fs::path& path, std::string_view bytes) {
        // A failed ASSERT returns from this helper alone: the test is marked failed, but the
        // caller carries on.
        ASSERT_TRUE(WriteFileAtomically(path, bytes));
    }

    fs::path dir_;
};

TEST_F(AudioClipTest, PcmFilesOfEachShapeDecodeToSixteenBitSamples) {
    struct Case {
        int channels;
        int bits;
        std::string samples;  // raw data chunk
        std::vector<std::int16_t> expected;
    };
    // 8-bit WAV samples are unsigned around 128, so each becomes (byte - 128) * 256: 0xff gives
    // 127 * 256 = 32512 and 0x40 gives -64 * 256 = -16384. 16-bit samples pass through unchanged.
    // The 8-bit strings state their length because they contain zero bytes, which would otherwise
    // end the literal.
    const Case cases[] = {
        {1, 8, std::string("\x00\x80\xff", 3), {-32768, 0, 32512}},
        {2, 8, std::string("\x80\x00\xc0\x40", 4), {0, -32768, 16384, -16384}},
        {1, 16, U16(0x7fff) + U16(0x8000) + U16(1), {32767, -32768, 1}},
        {2, 16, U16(0x1234) + U16(0xfffe), {0x1234, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
        // A LIST chunk before the format and an odd-sized one in between are skipped.
        std::string bytes =
            Riff(Chunk("LIST", "INFOabcd") + Chunk("fmt ", Fmt(1, c.channels, 22050, c.bits)) +
                 Chunk("junk", "odd") + Chunk("data", c.samples));
        // Channels and bits make the name unique (clip18.wav, clip216.wav), so no case reads a
        // file that another one wrote.
        fs::path file =
            dir_ / ("clip" + std::to_string(c.channels) + std::to_string(c.bits) + ".wav");
        Write(file, bytes);
        auto clip = LoadAudioClip(file);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->name, file.filename().string());
        EXPECT_EQ(clip->channels, c.channels);
        EXPECT_EQ(clip->sampleRate, 22050);
        EXPECT_EQ(clip->samples, c.expected);
        // Length counts frames, not samples: the stereo 8-bit case has 4 samples, so 4 / 2 = 2
        // frames, or 2 / 22050 s.
        EXPECT_FLOAT_EQ(clip->Length(),
                        static_cast<float>(c.expected.size() / c.channels) / 22050.0f);
    }
    EXPECT_EQ(Log::Count("", true), 0u);

    // The extensible header with a PCM sub-format (the first bytes of its GUID) is PCM too.
    std::string extension = U16(22) + U16(16) + U32(4) + U16(1) + std::string(14, '\x10');
    // The extension adds 24 bytes to the 16 of Fmt. Its first field, 22, counts what follows it: 2
    // for the valid bits, 4 for the channel mask and 16 for the GUID. The GUID's last 14 bytes are
    // filler, so the leading 1 has to be enough for ParseWav to accept the format.
    std::string bytes =
        Riff(Chunk("fmt ", Fmt(0xfffe, 1, 8000, 16) + extension) + Chunk("data", U16(7) + U16(9)));
    std::string error;
    auto clip = ParseWav(bytes, "extensible", error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->samples, (std::vector<std::int16_t>{7, 9}));
}

TEST_F(AudioClipTest, EncodedClipsReadBackUnchanged) {
    AudioClip clip;
    clip.name = "tone";
    clip.channels = 2;
    clip.sampleRate = 8000;
    // The ramp runs from -32768 to 999 * 65 - 32768 = 32167, so it covers nearly the whole 16-bit
    // range without overflowing, and neighbouring samples differ, which would show up swapped
    // channels.
    for (int i = 0; i < 1000; ++i)
        clip.samples.push_back(static_cast<std::int16_t>(i * 65 - 32768));
    std::string error;
    auto back = ParseWav(EncodeWav(clip), "tone", error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->channels, 2);
    EXPECT_EQ(back->sampleRate, 8000);
    EXPECT_EQ(back->samples, clip.samples);
}

TEST_F(AudioClipTest, CorruptOrUnsupportedFilesAreReportedAndLoadNothing) {
    // Four bytes: two mono 16-bit samples or one stereo frame.
    const std::string pcm = U16(0) + U16(0);
    // The label serves as both trace text and file name; the reason is a piece of the message that
    // has to be logged.
    struct Case {
        const char* label;
        std::string bytes;
        const char* reason;
    };
    // "no channels" passes a block size of 2 because the derived one would be 0 as well. "block
    // size" states 3 where two 16-bit channels need 4. "cut short" writes its data header by hand,
    // claiming 1000 bytes with 4 present, since Chunk can't misstate a size.
    const Case cases[] = {
        {"empty", "", "not a WAV or Ogg Vorbis"},
        {"text", "hello, this is not a sound", "not a WAV or Ogg Vorbis"},
        {"riff without wave", "RIFF" + U32(4) + "AVI ", "not a RIFF WAVE"},
        {"no format", Riff(Chunk("data", pcm)), "no \"fmt \" chunk"},
        {"no data", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16))), "no \"data\" chunk"},
        {"short format",
         Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16).substr(0, 10)) + Chunk("data", pcm)), "too short"},
        {"float samples", Riff(Chunk("fmt ", Fmt(3, 1, 8000, 32)) + Chunk("data", pcm + pcm)),
         "unsupported encoding 3"},
        {"24 bits", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 24)) + Chunk("data", pcm + pcm)), "24-bit"},
        {"three channels", Riff(Chunk("fmt ", Fmt(1, 3, 8000, 16)) + Chunk("data", pcm + pcm)),
         "channel count 3"},
        {"no channels", Riff(Chunk("fmt ", Fmt(1, 0, 8000, 16, 2)) + Chunk("data", pcm)),
         "channel count 0"},
        {"zero rate", Riff(Chunk("fmt ", Fmt(1, 1, 0, 16)) + Chunk("data", pcm)), "sample rate 0"},
        {"block size", Riff(Chunk("fmt ", Fmt(1, 2, 8000, 16, 3)) + Chunk("data", pcm)),
         "block size 3"},
        {"cut short", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + "data" + U32(1000) + pcm),
         "cut short"},
        {"no samples", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + Chunk("data", "")), "no samples"},
        {"broken ogg", "OggS" + std::string(60, '\x01'), "not a valid Ogg Vorbis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = c.label;
        for (char& ch : name) {
            if (ch == ' ') ch = '-';
        }
        // Even the Ogg case is saved as .wav, and it expects a different message from plain text,
        // so the kind of file has to be told from its content.
        fs::path file = dir_ / (name + ".wav");
        Write(file, c.bytes);
        // Clearing per case makes the count of 1 and Lines()[0] below refer to this file alone.
        Log::Clear();
        EXPECT_FALSE(LoadAudioClip(file));
        // This must be an ASSERT: with no line logged, Lines()[0] would read past the end.
        ASSERT_EQ(Log::Count("", true), 1u);
        EXPECT_NE(Log::Lines()[0].text.find(file.string()), std::string::npos)
            << Log::Lines()[0].text;
        EXPECT_NE(Log::Lines()[0].text.find(c.reason), std::string::npos) << Log::Lines()[0].text;
    }
    Log::Clear();
    EXPECT_FALSE(LoadAudioClip(dir_ / "missing.wav"));
    EXPECT_EQ(Log::Count("missing.wav", true), 1u);
}

TEST_F(AudioClipTest, LoadsOfAnUnchangedFileShareOneClipWhileItIsHeld) {
    AudioClip clip;
    clip.samples = {1, 2, 3};
    fs::path file = dir_ / "a.wav";
    Write(file, EncodeWav(clip));
    auto first = LoadAudioClip(file);
    auto second = LoadAudioClip(file);
    ASSERT_TRUE(first);
    // This compares the pointers, not the samples: both loads must return the very same clip.
    EXPECT_EQ(first, second);

    clip.samples = {4, 5, 6, 7};  // a new file under the same name is read again
    Write(file, EncodeWav(clip));
    // The first clip is still held here, so the loader can't just hand out whatever is alive under
    // this path; it has to notice that the file changed.
    auto third = LoadAudioClip(file);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->samples, clip.samples);
}

TEST_F(AudioClipTest, BehaviourFieldsFindSoundsBesideTheLevelThenInTheSharedFolder) {
    // The two clips differ in sample count and values, so the checks below can tell which folder a
    // sound came from.
    AudioClip level;
    level.samples = {1, 1};
    AudioClip shared;
    shared.samples = {2, 2, 2};
    Write(dir_ / "level" / "click.wav", EncodeWav(level));
    Write(dir_ / "sounds" / "click.wav", EncodeWav(shared));
    Write(dir_ / "sounds" / "hum.wav", EncodeWav(shared));
    // click.wav exists in both folders, hum.wav in the shared one alone. C holds three bad values:
    // a path, a name found nowhere, and a number.
    Write(dir_ / "level" / "scene.json", R"({ "objects": [
        { "name": "A", "behaviours": [ { "type": "AudioSource", "clip": "click.wav",
                                         "playOnAwake": false } ] },
        { "name": "B", "behaviours": [ { "type": "AudioSource", "clip": "hum.wav",
                                         "playOnAwake": false, "rolloffMode": "Linear" } ] },
        { "name": "C", "behaviours": [ { "type": "AudioSource", "clip": "../sounds/hum.wav" },
                                       { "type": "AudioSource", "clip": "nothing.wav" },
                                       { "type": "AudioSource", "clip": 3 } ] } ] })");
    AudioSystem::SetDefaultOptions({AudioBackend::Silent});
    Scene scene;
    EXPECT_EQ(LoadSceneFile(scene, dir_ / "level" / "scene.json"), 3);
    AudioSystem::SetDefaultOptions({});

    auto* a = scene.Find("A")->GetBehaviour<AudioSource>();
    auto* b = scene.Find("B")->GetBehaviour<AudioSource>();
    ASSERT_TRUE(a && a->clip && b && b->clip);
    EXPECT_EQ(a->clip.name, "click.wav");
    EXPECT_EQ(a->clip.data->samples, level.samples);
    EXPECT_EQ(b->clip.data->samples, shared.samples);
    EXPECT_EQ(b->rolloffMode, AudioRolloff::Linear);
    // A refused value leaves the clip empty. ../sounds/hum.wav does exist, so it is the path in
    // the name that is refused, not a missing file.
    for (AudioSource* c : scene.Find("C")->GetBehaviours<AudioSource>())
        EXPECT_FALSE(c->clip);
    EXPECT_EQ(Log::Count("/C: AudioSource.clip: sound \"../sounds/hum.wav\" is not a bare", true),
              1u);
    EXPECT_EQ(Log::Count("sound \"nothing.wav\" not found in", true), 1u);
    EXPECT_EQ(Log::Count("expected an asset name, got a number", true), 1u);

    // Sounds made from a loaded clip share it.
    SceneObject& sound = PlayClipAt(scene, *a->clip.data, {}, "Button sound");
    // PlayClipAt is given a plain reference, so equal pointers show that it found the clip's
    // existing owner instead of copying the samples.
    EXPECT_EQ(sound.GetBehaviour<AudioSource>()->clip.data, a->clip.data);
}

// The sounds shipped with the demo levels decode and are what their names promise.
TEST(AudioClipShipped, DemoSoundsDecode) {
    // No fixture here: the path comes from the source tree, and the levels folder setting plays no
    // part.
    fs::path sounds = fs::path(TINKERFALL_SOURCE_DIR) / "levels" / "sounds";
    auto click = LoadAudioClip(sounds / "click.wav");
    ASSERT_TRUE(click);
    EXPECT_LT(click->Length(), 0.2f);
    std::shared_ptr<const AudioClip> hum;
    // Either form of the hum will do. If both exist the .wav is the one checked, being last in the
    // list.
    for (const char* name : {"hum.ogg", "hum.wav"}) {
        if (fs::exists(sounds / name)) hum = LoadAudioClip(sounds / name);
    }
    ASSERT_TRUE(hum);
    EXPECT_NEAR(hum->Length(), 1.0f, 0.01f);
    // A loop: the last sample runs on into the first without a jump.
    int first = hum->samples.front();
    // Samples are interleaved, so stepping back by the channel count lands on the first channel of
    // the last frame: with 10 stereo samples that is index 8. Both ends are then compared on the
    // same channel.
    int last = hum->samples[hum->samples.size() - hum->channels];
    EXPECT_LT(std::abs(first - last), 2500);
}

}  // namespace
}  // namespace tf

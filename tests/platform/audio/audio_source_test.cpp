/*
 * Tests playback by measuring what is heard. With the loopback device a test pulls the mix out
 * itself through RenderLoopback and compares its root mean square; with the silent backend it can
 * check play state and timing alone. Two clocks matter: rendering moves the sounds on by the
 * frames asked for, while RunFrame carries changed fields such as volume and position to the
 * voices and hands voices out or takes them back. That is why most checks first change a field,
 * then run a frame, then listen. The backend options are global, so they are set before a scene's
 * AudioSystem is first requested and reset afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {
namespace {

// Clips and loopback device share this rate, so frame counts turn straight into time: kRate / 10
// is 4410 frames, a tenth of a second.
constexpr int kRate = 44100;

// A mono sine at 440 Hz, half of full scale.
AudioClip Sine(float seconds, std::string name = "sine") {
    AudioClip clip;
    clip.name = std::move(name);
    clip.sampleRate = kRate;
    auto frames = static_cast<int>(seconds * kRate);
    // One sample per frame, so the clip has to be mono. A cycle takes 44100 / 440, or about 100
    // samples.
    for (int i = 0; i < frames; ++i) {
        clip.samples.push_back(
            static_cast<std::int16_t>(16384 * std::sin(2 * kPi * 440 * i / kRate)));
    }
    return clip;
}

struct Loudness {
    double left = 0;
    double right = 0;
    // The mean is taken over the squares, so it is the level of both channels together: 3000 and
    // 4000 give sqrt(12500000), about 3536.
    double Both() const { return std::sqrt((left * left + right * right) / 2); }
};

// Root mean square of each channel of an interleaved stereo mix.
Loudness Rms(const std::vector<std::int16_t>& mix) {
    Loudness out;
    std::size_t frames = mix.size() / 2;
    // An empty mix counts as silence; without this the division below would be 0 / 0.
    if (frames == 0) return out;
    for (std::size_t i = 0; i < frames; ++i) {
        // The sums are kept in double because thousands of squared 16-bit samples would overflow
        // an int.
        out.left += double(mix[2 * i]) * mix[2 * i];
        out.right += double(mix[2 * i + 1]) * mix[2 * i + 1];
    }
    out.left = std::sqrt(out.left / frames);
    out.right = std::sqrt(out.right / frames);
    return out;
}

// A scene whose sound mixes into a loopback device; skipped where OpenAL has none.
class AudioLoopbackTest : public testing::Test {
protected:
    void SetUp() override {
        // This has to come before the AudioSystem is created, which happens no later than the
        // Service call below.
        AudioSystem::SetDefaultOptions({AudioBackend::Loopback, kRate, voices_});
        scene_ = std::make_unique<Scene>();
        audio_ = &scene_->Service<AudioSystem>();
        if (audio_->Backend() != AudioBackend::Loopback) {
            // The skip leaves SetUp at once and the test body doesn't run, but TearDown still
            // does, with clip_ left null.
            GTEST_SKIP() << "OpenAL has no loopback device (ALC_SOFT_loopback) here";
        }
        // One second holds 440 whole cycles, so looping the clip makes no jump that would disturb
        // the loudness.
        clip_ = std::make_shared<AudioClip>(Sine(1.0f));
    }
    void TearDown() override {
        // The scene goes first, taking its AudioSystem with it; audio_ must not be used after
        // this.
        scene_.reset();
        AudioSystem::SetDefaultOptions({});
    }

    AudioSource& MakeSource(Vec3 position = Vec3(0), std::string name = "Speaker") {
        SceneObject& o = scene_->CreateObject(std::move(name));
        o.GetTransform().SetPosition(position);
        auto& s = o.AddBehaviour<AudioSource>();
        // With playOnAwake off nothing sounds until the test calls Play, so it decides when the
        // clock starts.
        s.playOnAwake = false;
        s.clip = {clip_->name, clip_};
        return s;
    }
    // How loud the next tenth of a second is, after the mixer's short fades have settled.
    Loudness Listen() {
        // These 1024 frames, about 23 ms, are thrown away. They still move playback on, so one
        // Listen uses up 5434 frames, or about 0.12 s of a clip; tests that listen repeatedly loop
        // their source.
        audio_->RenderLoopback(1024);
        return Rms(audio_->RenderLoopback(kRate / 10));
    }
    // Changed fields and positions reach the mix here, so call it between a change and Listen.
    void Frame() { scene_->RunFrame(1.0f / 60); }

    // Read by SetUp; a derived fixture has to change it before calling that.
    int voices_ = 32;
    std::unique_ptr<Scene> scene_;
    // Borrowed from scene_, which owns it.
    AudioSystem* audio_ = nullptr;
    std::shared_ptr<AudioClip> clip_;
};

TEST_F(AudioLoopbackTest, LoudnessFollowsVolumeMasterVolumeAndLinearDistance) {
    AudioSource& s = MakeSource();
    s.loop = true;
    EXPECT_LT(Listen().Both(), 1.0);  // nothing plays yet
    s.Play();
    // Later levels are checked as ratios to this one, so the test doesn't depend on the mixer's
    // absolute output level.
    double full = Listen().Both();
    EXPECT_GT(full, 3000);

    s.volume = 0.5f;
    Frame();
    EXPECT_NEAR(Listen().Both() / full, 0.5, 0.05);

    s.volume = 1;
    audio_->SetMasterVolume(0.5f);
    Frame();
    EXPECT_NEAR(Listen().Both() / full, 0.5, 0.05);
    audio_->SetMasterVolume(1);

    // Fully 3D with a linear fade from 1 m to 11 m: half way is half as loud, the end silent.
    s.spatialBlend = 1;
    s.rolloffMode = AudioRolloff::Linear;
    s.maxDistance = 11;
    // There is no listener in this scene, so distance counts from the origin. At 6 m the gain is
    // (11 - 6) / (11 - 1) = 0.5.
    s.GetTransform().SetPosition({0, 0, 6});
    Frame();
    EXPECT_NEAR(audio_->GainOf(s), 0.5f, 1e-4f);
    EXPECT_NEAR(Listen().Both() / full, 0.5, 0.05);
    s.GetTransform().SetPosition({0, 0, 11});
    Frame();
    EXPECT_EQ(audio_->GainOf(s), 0.0f);
    EXPECT_LT(Listen().Both(), 1.0);
    // Logarithmic fades as minDistance / distance and holds beyond maxDistance.
    s.rolloffMode = AudioRolloff::Logarithmic;
    // minDistance is still 1, so 4 m gives 1 / 4 = 0.25.
    s.GetTransform().SetPosition({0, 0, 4});
    Frame();
    EXPECT_NEAR(audio_->GainOf(s), 0.25f, 1e-4f);
    // maxDistance is still 11 from the linear part: at 40 m the gain stays at 1 / 11, about 0.09,
    // instead of falling to 1 / 40.
    s.GetTransform().SetPosition({0, 0, 40});
    Frame();
    EXPECT_NEAR(audio_->GainOf(s), 1.0f / 11, 1e-4f);
    // A 2D source ignores distance.
    s.spatialBlend = 0;
    Frame();
    EXPECT_NEAR(Listen().Both() / full, 1.0, 0.05);
}

TEST_F(AudioLoopbackTest, SoundsPanToTheSideTheyAreOnAsTheListenerFaces) {
    SceneObject& ears = scene_->CreateObject("Ears");
    ears.AddBehaviour<AudioListener>();
    AudioSource& s = MakeSource({3, 0, 0});  // to the right
    s.loop = true;
    s.spatialBlend = 1;
    // At 3 m the source stays inside minDistance, so distance takes nothing off and any difference
    // between the channels comes from direction.
    s.minDistance = 10;
    s.Play();
    // The listener just added is picked up by the frame; ActiveListener is checked after it.
    Frame();
    EXPECT_EQ(audio_->ActiveListener(), ears.GetBehaviour<AudioListener>());
    Loudness right = Listen();
    EXPECT_GT(right.right, 2 * right.left);

    // Turned to face +x, a sound ahead on +z is now on the left.
    ears.GetTransform().SetEulerAngles({0, 90, 0});
    // The position is straight ahead for an unturned listener, so it is the turn that puts the
    // sound on the left.
    s.GetTransform().SetPosition({0, 0, 3});
    Frame();
    Loudness left = Listen();
    EXPECT_GT(left.left, 2 * left.right);

    // Spread of 180 degrees takes the direction away; a 2D source is centred.
    s.spread = 180;
    Frame();
    Loudness spread = Listen();
    EXPECT_NEAR(spread.left / spread.right, 1.0, 0.05);
    // Spread goes back to 0 so that the centring below can come from spatialBlend alone.
    s.spread = 0;
    s.spatialBlend = 0;
    Frame();
    Loudness flat = Listen();
    EXPECT_NEAR(flat.left / flat.right, 1.0, 0.05);
}

TEST_F(AudioLoopbackTest, PauseStopAndTheWholeSystemPausingSilenceIt) {
    AudioSource& s = MakeSource();
    s.loop = true;
    s.Play();
    double playing = Listen().Both();
    ASSERT_GT(playing, 3000);

    // No Frame() is run in this test: pausing, resuming and stopping must act on the voice
    // directly.
    s.Pause();
    EXPECT_FALSE(s.IsPlaying());
    float heldAt = s.Time();
    // Listening renders about 0.12 s, which would show in Time() if the pause didn't hold the
    // position.
    EXPECT_LT(Listen().Both(), 1.0);
    EXPECT_FLOAT_EQ(s.Time(), heldAt);
    s.UnPause();
    EXPECT_TRUE(s.IsPlaying());
    EXPECT_NEAR(Listen().Both() / playing, 1.0, 0.05);

    audio_->SetPaused(true);
    EXPECT_TRUE(s.IsPlaying());  // the source itself still plays
    EXPECT_LT(Listen().Both(), 1.0);
    audio_->SetPaused(false);
    EXPECT_NEAR(Listen().Both() / playing, 1.0, 0.05);

    // Unlike Pause, Stop rewinds to 0 and gives the voice up.
    s.Stop();
    EXPECT_FALSE(s.IsPlaying());
    EXPECT_EQ(s.Time(), 0.0f);
    EXPECT_FALSE(s.HasVoice());
    EXPECT_LT(Listen().Both(), 1.0);

    // Started while everything is held: it waits, then plays.
    audio_->SetPaused(true);
    s.Play();
    // The source gets its voice at Play even though the system is paused, so resuming needs no
    // further call.
    EXPECT_TRUE(s.HasVoice());
    EXPECT_LT(Listen().Both(), 1.0);
    audio_->SetPaused(false);
    EXPECT_NEAR(Listen().Both() / playing, 1.0, 0.05);
}

TEST_F(AudioLoopbackTest, ANonLoopingClipStopsAtItsEndAndALoopingOneGoesOn) {
    auto shortClip = std::make_shared<AudioClip>(Sine(0.1f, "short"));
    AudioSource& once = MakeSource({}, "Once");
    once.clip = {"short", shortClip};
    AudioSource& looped = MakeSource({}, "Looped");
    looped.clip = {"short", shortClip};
    looped.loop = true;
    once.Play();
    looped.Play();
    // 0.05 s into a clip of 0.1 s: both sources are half way.
    audio_->RenderLoopback(kRate / 20);
    EXPECT_TRUE(once.IsPlaying());
    EXPECT_NEAR(once.Time(), 0.05f, 0.01f);
    // Now 0.15 s in all. The single play ended at 0.1 s, and the loop is 0.15 - 0.1 = 0.05 s into
    // its second round.
    audio_->RenderLoopback(kRate / 10);
    EXPECT_FALSE(once.IsPlaying());
    EXPECT_FALSE(once.HasVoice());
    EXPECT_TRUE(looped.IsPlaying());
    EXPECT_NEAR(looped.Time(), 0.05f, 0.01f);
    // After a frame the finished source no longer counts as a voice in use; the one left belongs
    // to the loop.
    Frame();
    EXPECT_EQ(audio_->VoicesInUse(), 1);

    // Seeking moves the device's voice: 20 ms before the end, 30 ms more finish it.
    once.Play();
    once.SetTime(0.08f);
    audio_->RenderLoopback(kRate / 100);
    // 0.08 + 0.01 = 0.09 s; the next 0.02 s crosses the end at 0.1 s.
    EXPECT_NEAR(once.Time(), 0.09f, 0.005f);
    audio_->RenderLoopback(kRate / 50);
    EXPECT_FALSE(once.IsPlaying());
}

TEST_F(AudioLoopbackTest, OneShotsPlayOverTheClipAndAreRetiredWhenDone) {
    auto blip = std::make_shared<AudioClip>(Sine(0.05f, "blip"));
    AudioSource& s = MakeSource();
    s.PlayOneShot(*blip, 0.5f);
    EXPECT_TRUE(s.IsPlaying());
    EXPECT_FALSE(s.HasVoice());  // the main clip is not playing
    EXPECT_EQ(audio_->VoicesInUse(), 1);
    // Listen doesn't suit a blip of 50 ms: it would drop the first 23 ms and then average mostly
    // silence. This measures the first 20 ms directly.
    double half = Rms(audio_->RenderLoopback(kRate / 50)).Both();
    EXPECT_GT(half, 1500);
    // 20 + 100 ms is past the blip's end, so IsPlaying turns false, and the voice is counted as
    // free after the next frame.
    audio_->RenderLoopback(kRate / 10);
    EXPECT_FALSE(s.IsPlaying());
    Frame();
    EXPECT_EQ(audio_->VoicesInUse(), 0);
}

TEST_F(AudioLoopbackTest, AOneShotSoundObjectLastsAsLongAsItsClip) {
    auto crack = std::make_shared<AudioClip>(Sine(0.5f, "crack.wav"));
    // A Ref tests false once its object is destroyed, so the test can watch the object's end
    // without touching a dead reference.
    Ref<SceneObject> made(&PlayClipAt(*scene_, *crack, {0, 0, 2}, "Break sound", 0.8f));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Name(), "Break sound");
    EXPECT_EQ(made->GetTransform().Position(), Vec3(0, 0, 2));
    auto* source = made->GetBehaviour<AudioSource>();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->clip.data.get(), crack.get());  // shared, not copied
    EXPECT_EQ(source->spatialBlend, 1.0f);
    EXPECT_EQ(source->rolloffMode, AudioRolloff::Linear);
    EXPECT_FLOAT_EQ(source->volume, 0.8f);
    EXPECT_FALSE(source->loop);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_GT(Rms(audio_->RenderLoopback(kRate / 10)).Both(), 1000);

    // Frames, not further rendering, bring the object to its end: 27 / 60 = 0.45 s is short of the
    // 0.5 s clip, and six more make 33 / 60 = 0.55 s.
    for (int i = 0; i < 27; ++i)  // 0.45 s
        Frame();
    EXPECT_TRUE(made);
    EXPECT_EQ(scene_->Find("Break sound"), made.Get());
    for (int i = 0; i < 6; ++i)  // 0.55 s
        Frame();
    EXPECT_FALSE(made);
    EXPECT_EQ(scene_->Find("Break sound"), nullptr);
    EXPECT_EQ(audio_->VoicesInUse(), 0);

    // A clip nobody shares is copied and outlives the caller's.
    {
        // This clip lives on the stack and is gone at the closing brace, while the sound is
        // rendered after it. Sharing it would leave the source reading dead memory.
        AudioClip local = Sine(0.1f, "local");
        PlayClipAt(*scene_, local, {}, "Button sound");
    }
    EXPECT_GT(Rms(audio_->RenderLoopback(kRate / 20)).Both(), 1000);
}

class AudioFewVoicesTest : public AudioLoopbackTest {
protected:
    void SetUp() override {
        // Set before the base SetUp, which passes it to the audio options. Two voices are few
        // enough for four sources to compete.
        voices_ = 2;
        AudioLoopbackTest::SetUp();
    }
};

TEST_F(AudioFewVoicesTest, TheLeastImportantSoundLosesItsVoiceAndGetsOneBackLater) {
    ASSERT_EQ(audio_->VoiceCount(), 2);
    AudioSource& important = MakeSource({}, "Important");
    AudioSource& minor = MakeSource({}, "Minor");
    AudioSource& middle = MakeSource({}, "Middle");
    AudioSource& equal = MakeSource({}, "Equal");
    // A lower number means more important: 10 outranks 50, and 50 outranks 200.
    important.priority = 10;
    minor.priority = 200;
    middle.priority = 50;
    equal.priority = 50;
    for (AudioSource* s : {&important, &minor, &middle, &equal})
        s->loop = true;
    important.Play();
    minor.Play();
    EXPECT_TRUE(important.HasVoice() && minor.HasVoice());

    // Both voices are taken, so 50 pushes out the source at 200, the least important holder.
    middle.Play();
    EXPECT_TRUE(middle.HasVoice());
    EXPECT_FALSE(minor.HasVoice());
    EXPECT_TRUE(minor.IsPlaying());  // keeps time without a voice
    equal.Play();                    // not more important than anyone left: no voice
    // It ties with middle at 50, and a tie doesn't take a voice from its holder.
    EXPECT_FALSE(equal.HasVoice());

    for (int i = 0; i < 30; ++i)
        Frame();
    // 30 frames give 29 / 60, about 0.48 s, because the frame in which a source starts doesn't
    // count.
    EXPECT_NEAR(minor.Time(), 29.0f / 60, 0.01f);
    // Stopping frees a voice, and the frame gives it to a waiting source: equal at 50 goes before
    // minor at 200.
    important.Stop();
    Frame();
    EXPECT_TRUE(equal.HasVoice() || minor.HasVoice());
    EXPECT_TRUE(equal.HasVoice());  // the more important of the two waiting
    EXPECT_FALSE(minor.HasVoice());
}

TEST_F(AudioLoopbackTest, TheListenerSwitchedOnLastIsTheOneHeard) {
    SceneObject& a = scene_->CreateObject("A");
    SceneObject& b = scene_->CreateObject("B");
    auto& first = a.AddBehaviour<AudioListener>();
    auto& second = b.AddBehaviour<AudioListener>();
    Frame();
    EXPECT_EQ(audio_->ActiveListener(), &second);
    b.SetActive(false);
    Frame();
    // With the newest listener off, the one switched on before it takes over.
    EXPECT_EQ(audio_->ActiveListener(), &first);
    b.SetActive(true);
    Frame();
    EXPECT_EQ(audio_->ActiveListener(), &second);
    // Off and on again makes first the most recent, although it was added before second.
    first.SetEnabled(false);
    Frame();
    first.SetEnabled(true);
    Frame();
    EXPECT_EQ(audio_->ActiveListener(), &first);
    // Destroying the active listener's object also falls back to the one that remains.
    scene_->Destroy(a);
    Frame();
    EXPECT_EQ(audio_->ActiveListener(), &second);
}

TEST_F(AudioLoopbackTest, PlayOnAwakeStartsWithTheBehaviourAndSwitchingOffStops) {
    SceneObject& o = scene_->CreateObject("Motor");
    // MakeSource isn't used here because it turns playOnAwake off, which is the setting under
    // test.
    auto& s = o.AddBehaviour<AudioSource>();
    s.clip = {clip_->name, clip_};
    s.loop = true;
    // Adding the behaviour isn't enough; it starts in the next frame.
    EXPECT_FALSE(s.IsPlaying());
    Frame();
    EXPECT_TRUE(s.IsPlaying());
    o.SetActive(false);
    Frame();
    EXPECT_FALSE(s.IsPlaying());
    EXPECT_LT(Listen().Both(), 1.0);
    o.SetActive(true);
    Frame();
    // Switching the object on again starts the sound anew, with no call to Play.
    EXPECT_TRUE(s.IsPlaying());

    // A clone copies the settings and plays on its own once started.
    Ref<SceneObject> copy(&scene_->Instantiate(o));
    auto* copied = copy->GetBehaviour<AudioSource>();
    EXPECT_FALSE(copied->IsPlaying());
    // The clone points at the same sample data; its play state is its own, so it waits for a frame
    // to start.
    EXPECT_EQ(copied->clip.data, clip_);
    Frame();
    EXPECT_TRUE(copied->IsPlaying());
    // One voice for the original and one for its clone.
    EXPECT_EQ(audio_->VoicesInUse(), 2);
    scene_->Destroy(*copy);

    // Destroying the object silences it at once.
    scene_->Destroy(o);
    Frame();
    EXPECT_EQ(audio_->VoicesInUse(), 0);
    EXPECT_LT(Listen().Both(), 1.0);
}

// Without a device, sources keep their play state and timing frame by frame.
class AudioSilentTest : public testing::Test {
protected:
    void SetUp() override {
        // scene_ is a member and already exists when SetUp runs, so the options must be in place
        // before the first Service call asks for the AudioSystem.
        AudioSystem::SetDefaultOptions({AudioBackend::Silent});
        audio_ = &scene_.Service<AudioSystem>();
    }
    void TearDown() override { AudioSystem::SetDefaultOptions({}); }
    AudioSource& MakeSource(float seconds) {
        auto clip = std::make_shared<AudioClip>(Sine(seconds));
        auto& s = scene_.CreateObject("Speaker").AddBehaviour<AudioSource>();
        s.playOnAwake = false;
        // The source holds a share of the clip, which keeps it alive after this function's own
        // pointer is gone.
        s.clip = {"sine", clip};
        return s;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            scene_.RunFrame(0.1f);
    }

    Scene scene_;
    AudioSystem* audio_ = nullptr;
};

TEST_F(AudioSilentTest, SourcesKeepTimeAndStopAtTheEndOfTheClip) {
    EXPECT_EQ(audio_->Backend(), AudioBackend::Silent);
    EXPECT_EQ(audio_->VoiceCount(), 0);
    AudioSource& s = MakeSource(1.0f);
    AudioSource& fast = MakeSource(1.0f);
    AudioSource& looped = MakeSource(1.0f);
    fast.pitch = 2;
    looped.loop = true;
    s.Play();
    fast.Play();
    looped.Play();
    Frames(1);  // the frame it started in
    EXPECT_FLOAT_EQ(s.Time(), 0.0f);
    Frames(4);
    // Four counted frames of 0.1 s. At pitch 2 the position moves twice as fast, to 0.8 s.
    EXPECT_NEAR(s.Time(), 0.4f, 1e-4f);
    EXPECT_NEAR(fast.Time(), 0.8f, 1e-4f);
    EXPECT_FALSE(s.HasVoice());

    // s is now held twice, by its own pause and by the system's; the looped source is held by the
    // system alone.
    s.Pause();
    audio_->SetPaused(true);
    Frames(3);
    EXPECT_NEAR(s.Time(), 0.4f, 1e-4f);
    EXPECT_NEAR(looped.Time(), 0.4f, 1e-4f);  // the whole system held
    EXPECT_TRUE(looped.IsPlaying());
    audio_->SetPaused(false);
    s.UnPause();
    // For s this frame is like a start and adds nothing, so the next five take it from 0.4 to 0.9
    // s. The looped source was never paused itself and counts all six.
    Frames(1);
    Frames(5);
    EXPECT_NEAR(s.Time(), 0.9f, 1e-4f);
    EXPECT_FALSE(fast.IsPlaying());
    EXPECT_TRUE(s.IsPlaying());
    // s reaches 1.0 s, stops and rewinds. The looped source has counted seven frames since the
    // hold: 0.4 + 0.7 = 1.1 s, which wraps to 0.1 s.
    Frames(1);
    EXPECT_FALSE(s.IsPlaying());
    EXPECT_EQ(s.Time(), 0.0f);
    EXPECT_TRUE(looped.IsPlaying());
    EXPECT_NEAR(looped.Time(), 0.1f, 1e-3f);  // 1.1 s into a 1 s loop

    // Game time does not slow sound down.
    scene_.SetTimeScale(0.5f);
    s.Play();
    Frames(3);
    // Three frames, of which the first doesn't count, give 0.2 s. Scaled by 0.5 it would be 0.1 s.
    EXPECT_NEAR(s.Time(), 0.2f, 1e-4f);
    s.SetTime(0.75f);
    Frames(1);
    // A seek while playing, unlike a start, loses no frame: 0.75 + 0.1 = 0.85 s.
    EXPECT_NEAR(s.Time(), 0.85f, 1e-4f);
}

TEST_F(AudioSilentTest, BadClipsAndSwitchedOffSourcesAreRefusedWithALine) {
    // Unlike the clip tests' fixture, this one leaves the log alone, so the test silences and
    // clears it, and turns the echo on again at its end.
    Log::SetEcho(false);
    Log::Clear();
    auto& s = scene_.CreateObject("Empty").AddBehaviour<AudioSource>();
    s.Play();
    EXPECT_EQ(Log::Count("/Empty: AudioSource has no clip to play", true), 1u);
    AudioClip broken;
    broken.name = "broken";
    // Five samples in five channels make one whole frame, so the clip isn't empty; it is the
    // channel count that makes it unplayable.
    broken.channels = 5;
    broken.samples = {1, 2, 3, 4, 5};
    s.PlayOneShot(broken);
    EXPECT_EQ(Log::Count("sound \"broken\" has no playable samples", true), 1u);
    EXPECT_FALSE(s.IsPlaying());
    AudioSource& off = MakeSource(1.0f);
    off.SetEnabled(false);
    off.Play();
    EXPECT_FALSE(off.IsPlaying());
    Log::SetEcho(true);
}

TEST(AudioDevice, WithoutADeviceItRunsSilentAndSaysSoOnce) {
    Log::SetEcho(false);
    Log::Clear();
    // Default options ask for a real device, so what follows depends on the machine running the
    // test.
    AudioSystem::SetDefaultOptions({});
    Scene scene;
    AudioSystem& audio = scene.Service<AudioSystem>();
    if (audio.Backend() == AudioBackend::Device) {
        // GTEST_SKIP returns from the test, so the echo has to be restored before it.
        Log::SetEcho(true);
        GTEST_SKIP() << "this machine has a sound device";
    }
    EXPECT_EQ(audio.Backend(), AudioBackend::Silent);
    EXPECT_EQ(Log::Count("no audio device could be opened"), 1u);
    // The notice about the missing device is logged, but it must not count as an error.
    EXPECT_EQ(Log::Count("", true), 0u);
    Log::SetEcho(true);
}

}  // namespace
}  // namespace tf

// Sound: positional sources, the listener and the one-shot sound helper, played through
// OpenAL (a real device, or a loopback device that tests mix by hand) or, when no device
// opens, through a silent backend where sources keep their play state and timing.
//
// Distance gain, spatial blend and spread are worked out here, not by OpenAL, so that every
// backend agrees on them. Play state lives with the source: the device has a fixed pool of
// voices, handed out by priority, and a playing source without a voice keeps time silently
// until one frees up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/scene/scene.h"

namespace tf {

class AudioListener;
class AudioSource;
class OpenAlOutput;

// How a 3D source fades with distance. Linear: full volume up to minDistance, falling in a
// straight line to silence at maxDistance. Logarithmic: minDistance / distance, held at its
// maxDistance level beyond.
enum class AudioRolloff { Logarithmic, Linear };
template <>
struct EnumNames<AudioRolloff> {
    static constexpr std::string_view names[] = {"Logarithmic", "Linear"};
};

enum class AudioBackend {
    Device,    // the default playback device
    Loopback,  // mixes only in RenderLoopback (tests)
    Silent,    // no output; play state and timing only
};

struct AudioOptions {
    AudioBackend backend = AudioBackend::Device;  // falls back to Silent when it cannot open
    int sampleRate = 44100;                       // of the loopback mix
    int voices = 32;                              // at most this many sounds at once
};

namespace audio_detail {

// One sound a source plays: its main clip, or one of its one-shots.
struct Playback {
    enum class State { Stopped, Playing, Paused };
    std::shared_ptr<const AudioClip> clip;
    float volumeScale = 1;
    bool oneShot = false;
    State state = State::Stopped;
    double time = 0;     // seconds into the clip
    int voice = -1;      // index into the device's voices, -1 for none
    bool fresh = false;  // started this frame: its clock runs from the next one
};

}  // namespace audio_detail

// The scene's sound service: scene.Service<AudioSystem>(). Made with the default options
// (see SetDefaultOptions) the first time anything asks for it; closes its device with the
// scene. Every frame, after the after-update hooks, it follows the listener and the sources
// to their objects' world poses and retires finished one-shots.
class AudioSystem : public SceneService {
public:
    explicit AudioSystem(Scene& scene);
    AudioSystem(Scene& scene, const AudioOptions& options);
    ~AudioSystem() override;
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // The options of systems made from now on (an engine setting, not per scene).
    static void SetDefaultOptions(const AudioOptions& options);
    static AudioOptions DefaultOptions();
    // Shorthand: systems made from now on mix into a loopback device at `sampleRate`.
    static void UseLoopback(int sampleRate = 44100);

    // What actually runs: a device or loopback that failed to open runs Silent.
    AudioBackend Backend() const { return backend_; }
    int VoiceCount() const;
    int VoicesInUse() const;

    // Holds every sound where it is (the game does this while its window is out of focus);
    // sources keep their own play state.
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    // Linear gain over everything, in [0, 1].
    void SetMasterVolume(float volume);
    float MasterVolume() const { return masterVolume_; }

    // The speaker layout the output driver mixes for ("Stereo" for the loopback and silent
    // backends), and the one set last.
    std::string DriverSpeakerMode() const;
    const std::string& SpeakerMode() const { return speakerMode_; }
    // Takes the layout and resets the device for it; sounds that play go on playing. False
    // when the device refused (it runs on as before).
    bool SetSpeakerMode(const std::string& mode);

    // Mixes the next `frames` frames of a loopback device: interleaved stereo (left, right),
    // 16 bits. Empty, with an error line, for any other backend.
    std::vector<std::int16_t> RenderLoopback(int frames);
    int LoopbackSampleRate() const { return backend_ == AudioBackend::Loopback ? sampleRate_ : 0; }

    // The listener sounds are heard from: the enabled one switched on last; null for none
    // (sounds are then heard from the world origin, looking along +z).
    AudioListener* ActiveListener() const { return activeListener_; }
    // The linear gain the source's main clip plays at now (volume, distance, spatial blend),
    // before the master volume.
    float GainOf(const AudioSource& source) const;

private:
    friend class AudioSource;
    friend class AudioListener;
    using Playback = audio_detail::Playback;

    struct Slot {
        AudioSource* source = nullptr;
        Playback* playback = nullptr;
    };

    void Add(AudioSource& source);
    void Remove(AudioSource& source);
    void Add(AudioListener& listener);
    void Remove(AudioListener& listener);

    void Update();
    void PickListener();
    void Follow(AudioSource& source);
    // Reads the device's state of a voiced playback: an ended one stops and lets go.
    void Refresh(Playback& playback) const;
    void Advance(const AudioSource& source, Playback& playback, float seconds);
    void AssignVoices();

    void Begin(AudioSource& source, Playback& playback);
    bool Acquire(AudioSource& source, Playback& playback);
    void Release(Playback& playback) const;
    void Finish(Playback& playback) const;
    void Pause(Playback& playback);
    void Resume(Playback& playback);
    void Seek(AudioSource& source, Playback& playback, double seconds);
    void Push(const AudioSource& source, const Playback& playback);
    float Gain(const AudioSource& source, const Playback& playback) const;
    Vec3 Pan(const AudioSource& source) const;
    bool Loops(const AudioSource& source, const Playback& playback) const;

    Scene& scene_;
    AudioBackend backend_ = AudioBackend::Silent;
    int sampleRate_ = 0;
    std::unique_ptr<OpenAlOutput> output_;
    std::string speakerMode_ = "Stereo";
    // Voices are handed out from here; refreshing a playback may free its slot.
    mutable std::vector<Slot> slots_;
    std::vector<AudioSource*> sources_;
    std::vector<AudioListener*> listeners_;
    AudioListener* activeListener_ = nullptr;
    std::uint64_t enableCount_ = 0;
    Vec3 listenerPosition_{0};
    Quat listenerRotation_ = Identity();
    bool paused_ = false;
    float masterVolume_ = 1;
};

// A sound on a scene object. Settings are level data, read again every frame; play state
// starts fresh in clones. Sound runs in real time (the game's time scale does not slow it)
// at `pitch`. Switching the source or its object off stops it, and a switched-off source
// does not play.
class AudioSource : public Behaviour {
public:
    AssetRef<AudioClip> clip;
    float volume = 1;        // linear, [0, 1]
    float pitch = 1;         // playback speed; also scales timing; at least 0.01
    bool loop = false;       // the main clip repeats (one-shots never do)
    int priority = 128;      // 0 is the most important, 256 the least; the least loses a voice
    float spatialBlend = 0;  // 0: 2D (no distance, centred), 1: fully 3D
    float spread = 0;        // degrees, 0 to 360: 0 pans fully, 180 not at all, 360 reversed
    AudioRolloff rolloffMode = AudioRolloff::Logarithmic;
    float minDistance = 1;    // metres at full volume
    float maxDistance = 500;  // metres where the fade ends
    bool playOnAwake = true;  // plays the clip when started, and when switched on again

    AudioSource() = default;
    ~AudioSource() override;

    // The clip from its start (or from SetTime when stopped); restarts a playing one.
    void Play();
    // The clip once over whatever plays, with its own voice, at this volume scale; Stop,
    // Pause and UnPause apply to it too.
    void PlayOneShot(const AudioClip& clip, float volumeScale = 1);
    void Pause();
    void UnPause();
    // Stops everything and goes back to the start.
    void Stop();
    // True from Play (or UnPause) until Pause, Stop or the end of a non-looping clip; any
    // one-shot still playing counts. Pausing the whole system leaves it true.
    bool IsPlaying() const;
    // Seconds into the main clip; setting it while stopped picks where Play starts.
    float Time() const;
    void SetTime(float seconds);
    // Whether the main clip holds one of the device's voices (the silent backend has none).
    bool HasVoice() const;

    void Created() override;
    void Start() override;

    static void Reflect(TypeBuilder& t);

private:
    friend class AudioSystem;
    using Playback = audio_detail::Playback;
    AudioSystem* System();

    AudioSystem* system_ = nullptr;
    // Refreshed from the device when read.
    mutable Playback main_;
    mutable std::vector<std::unique_ptr<Playback>> oneShots_;  // stable addresses for voices
    bool started_ = false;
    bool wasActive_ = false;
};

// Where sounds are heard from: follows its object. With several, the one switched on last.
class AudioListener : public Behaviour {
public:
    AudioListener() = default;
    ~AudioListener() override;
    void Created() override;

private:
    friend class AudioSystem;
    AudioSystem* system_ = nullptr;
    std::uint64_t enabledAt_ = 0;  // when it was last switched on, in switch-ons counted
    bool wasActive_ = false;
};

// Makes an object named `objectName` at `position` with a 3D, linearly fading AudioSource
// playing `clip` once at `volume`, and destroys it after the clip's length in game time.
// The clip is shared when it is owned by a shared_ptr (every loaded clip), copied otherwise.
SceneObject& PlayClipAt(Scene& scene, const AudioClip& clip, Vec3 position,
                        std::string_view objectName, float volume = 1);

}  // namespace tf

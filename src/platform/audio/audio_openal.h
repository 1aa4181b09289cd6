// The OpenAL output behind AudioSystem: one device and context, a fixed pool of voices
// (OpenAL sources) and one buffer per clip in use. Engine-internal; the game uses audio.h.
// This header names no OpenAL type, so that only audio_openal.cpp sees the library.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/scene/math.h"

namespace tf {

class OpenAlOutput {
public:
    // The default playback device; null with one trace line when none opens.
    static std::unique_ptr<OpenAlOutput> OpenDevice(int voices);
    // A device that mixes only when asked (ALC_SOFT_loopback), stereo 16-bit at `sampleRate`;
    // null with one trace line when the extension is missing.
    static std::unique_ptr<OpenAlOutput> OpenLoopback(int sampleRate, int voices);
    ~OpenAlOutput();
    OpenAlOutput(const OpenAlOutput&) = delete;
    OpenAlOutput& operator=(const OpenAlOutput&) = delete;

    // Made only by the two functions above.
    OpenAlOutput() = default;
    bool IsLoopback() const { return render_ != nullptr; }
    // Voices the device granted: at most what was asked for.
    int VoiceCount() const { return static_cast<int>(voices_.size()); }
    void SetMasterGain(float gain);

    // Starts `clip` on a voice `offsetSeconds` in; with `paused` it waits for Resume. False,
    // with an error line, when the device refuses the clip.
    bool Start(int voice, const std::shared_ptr<const AudioClip>& clip, double offsetSeconds,
               bool loop, bool paused);
    // `position` is the source relative to the listener, in the game's axes (x right, y up,
    // z forward); a zero vector is straight ahead. Gain is linear.
    void Set(int voice, float gain, float pitch, Vec3 position, bool loop);
    void Pause(int voice);
    void Resume(int voice);
    // Silences the voice and lets go of its clip.
    void Stop(int voice);
    // Whether the device still plays (or holds paused) the voice, and how far in it is.
    struct State {
        bool running = false;
        double seconds = 0;
    };
    State Query(int voice);

    // The speaker layout the device mixes for: "Mono", "Stereo", "Quad", "Surround 5.1",
    // "Surround 6.1" or "Surround 7.1" ("Stereo" when the driver does not say).
    std::string SupportedSpeakerMode();
    // Resets the device for that layout (alcResetDeviceSOFT): sounds keep playing, with their
    // voices, buffers and positions. False when the device refused; it then runs as before.
    bool ResetSpeakerMode(const std::string& mode);

    // Mixes `frames` stereo frames (loopback only); interleaved left, right.
    std::vector<std::int16_t> Render(int frames);

private:
    void Init(void* device, void* context, int voices);
    void MakeCurrent() const;
    unsigned BufferFor(const std::shared_ptr<const AudioClip>& clip);

    struct Buffer {
        std::weak_ptr<const AudioClip> clip;
        unsigned id = 0;
    };
    struct Voice {
        unsigned id = 0;
        int sampleRate = 0;  // of the clip it plays
    };
    void* device_ = nullptr;      // ALCdevice
    void* context_ = nullptr;     // ALCcontext
    void (*render_)() = nullptr;  // alcRenderSamplesSOFT, loopback only
    int sampleRate_ = 0;          // of the loopback mix
    std::vector<Voice> voices_;
    std::map<const AudioClip*, Buffer> buffers_;
};

}  // namespace tf

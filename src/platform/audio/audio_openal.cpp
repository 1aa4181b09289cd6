/*
 * Plays clips on a set of OpenAL sources, one per voice, either on the default device or on a
 * loopback device whose mix Render reads back. OpenDevice and OpenLoopback create device and
 * context, and Init makes the sources; after that a voice is an index into voices_. Start attaches
 * a clip's buffer, Set feeds the voice gain, pitch and position, and Query tells where it stands.
 * Voices playing the same clip share one buffer through buffers_. OpenAL calls act on the
 * process-wide current context, so work on sources and buffers has to follow a MakeCurrent.
 */
#include "platform/audio/audio_openal.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <string>

#include "platform/scene/log.h"

namespace tf {

namespace {

// The game is left-handed (x right, y up, +z forward); OpenAL is right-handed with the
// listener looking down -z. Sources are placed relative to a listener left at OpenAL's
// default orientation, so flipping z here is the whole conversion.
Vec3 ToOpenAl(Vec3 v) {
    return {v.x, v.y, -v.z};
}

ALCdevice* Device(void* d) {
    return static_cast<ALCdevice*>(d);
}
ALCcontext* Context(void* c) {
    return static_cast<ALCcontext*>(c);
}

}  // namespace

std::unique_ptr<OpenAlOutput> OpenAlOutput::OpenDevice(int voices) {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        Log::Trace("Sound: no audio device could be opened; running silent");
        return nullptr;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context) {
        alcCloseDevice(device);
        Log::Trace("Sound: the audio device refused a context; running silent");
        return nullptr;
    }
    auto out = std::make_unique<OpenAlOutput>();
    out->Init(device, context, voices);
    return out;
}

std::unique_ptr<OpenAlOutput> OpenAlOutput::OpenLoopback(int sampleRate, int voices) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        Log::Trace("Sound: the loopback device is not available; running silent");
        return nullptr;
    }
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    // A missing entry point leaves device null, and the test below then stops before calling
    // `supported`.
    ALCdevice* device = open && supported && render ? open(nullptr) : nullptr;
    if (!device || !supported(device, sampleRate, ALC_STEREO_SOFT, ALC_SHORT_SOFT)) {
        if (device) alcCloseDevice(device);
        Log::Trace("Sound: the loopback device cannot mix 16-bit stereo at " +
                   std::to_string(sampleRate) + " Hz; running silent");
        return nullptr;
    }
    std::vector<ALCint> attributes = {
        ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
        ALC_SHORT_SOFT,           ALC_FREQUENCY,   sampleRate};
    // Plain panning without a limiter, so that what tests measure is the gain alone.
    if (alcIsExtensionPresent(device, "ALC_SOFT_HRTF")) {
        attributes.insert(attributes.end(), {ALC_HRTF_SOFT, ALC_FALSE});
    }
    if (alcIsExtensionPresent(device, "ALC_SOFT_output_limiter")) {
        attributes.insert(attributes.end(), {ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    }
    attributes.push_back(0);
    ALCcontext* context = alcCreateContext(device, attributes.data());
    if (!context) {
        alcCloseDevice(device);
        Log::Trace("Sound: the loopback device refused a context; running silent");
        return nullptr;
    }
    auto out = std::make_unique<OpenAlOutput>();
    out->Init(device, context, voices);
    // Kept under a generic function pointer type, which Render casts back before calling.
    // OpenDevice doesn't set it, so its outputs have nothing to render with.
    out->render_ = reinterpret_cast<void (*)()>(render);
    out->sampleRate_ = sampleRate;
    return out;
}

namespace {

struct SpeakerLayout {
    const char* name;
    ALCint channels;
};
constexpr SpeakerLayout kLayouts[] = {
    {"Mono", ALC_MONO_SOFT},
    {"Stereo", ALC_STEREO_SOFT},
    {"Quad", ALC_QUAD_SOFT},
    {"Surround 5.1", ALC_5POINT1_SOFT},
    {"Surround 6.1", ALC_6POINT1_SOFT},
    {"Surround 7.1", ALC_7POINT1_SOFT},
};

}  // namespace

// Asks the device for its current layout and looks the answer up in kLayouts. A refused query and
// an unlisted layout both come out as "Stereo".
std::string OpenAlOutput::SupportedSpeakerMode() {
    ALCint channels = 0;
    alcGetError(Device(device_));
    alcGetIntegerv(Device(device_), ALC_FORMAT_CHANNELS_SOFT, 1, &channels);
    if (alcGetError(Device(device_)) == ALC_NO_ERROR) {
        for (const SpeakerLayout& l : kLayouts) {
            if (l.channels == channels) return l.name;
        }
    }
    return "Stereo";
}

bool OpenAlOutput::ResetSpeakerMode(const std::string& mode) {
    if (!alcIsExtensionPresent(Device(device_), "ALC_SOFT_HRTF")) return false;
    auto reset = reinterpret_cast<LPALCRESETDEVICESOFT>(
        alcGetProcAddress(Device(device_), "alcResetDeviceSOFT"));
    if (!reset) return false;
    std::vector<ALCint> attributes;
    if (IsLoopback()) {
        // A loopback device keeps mixing the 16-bit stereo the engine reads back.
        (void)mode;
        attributes = {ALC_FORMAT_CHANNELS_SOFT,
                      ALC_STEREO_SOFT,
                      ALC_FORMAT_TYPE_SOFT,
                      ALC_SHORT_SOFT,
                      ALC_FREQUENCY,
                      sampleRate_,
                      ALC_HRTF_SOFT,
                      ALC_FALSE};
        if (alcIsExtensionPresent(Device(device_), "ALC_SOFT_output_limiter"))
            attributes.insert(attributes.end(), {ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    }
    // On a normal device this zero is the whole list, so the reset asks for no particular layout.
    attributes.push_back(0);
    return reset(Device(device_), attributes.data()) == ALC_TRUE;
}

// Takes over device and context, which the destructor destroys. Getting fewer sources than asked
// for is not an error: voices_ ends up as long as the device allows, and its size is the real
// limit for voice indexes.
void OpenAlOutput::Init(void* device, void* context, int voices) {
    device_ = device;
    context_ = context;
    MakeCurrent();
    alDistanceModel(AL_NONE);  // the engine works out distance gain itself
    alDopplerFactor(0);
    voices_.reserve(static_cast<std::size_t>(std::max(voices, 0)));
    for (int i = 0; i < voices; ++i) {
        ALuint id = 0;
        alGetError();
        alGenSources(1, &id);
        if (alGetError() != AL_NO_ERROR) break;  // the device's limit
        alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
        // The default of 1 would cap a voice's gain there.
        alSourcef(id, AL_MAX_GAIN, 16.0f);
        voices_.push_back({id, 0});
    }
}

// The order matters: a buffer can't be deleted while a source uses it, and the context has to stop
// being current before it is destroyed, with the device closed last. A null context_ means there
// is nothing to release.
OpenAlOutput::~OpenAlOutput() {
    if (!context_) return;
    MakeCurrent();
    for (Voice& v : voices_) {
        alSourceStop(v.id);
        alSourcei(v.id, AL_BUFFER, 0);
        alDeleteSources(1, &v.id);
    }
    for (auto& [clip, buffer] : buffers_)
        alDeleteBuffers(1, &buffer.id);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(Context(context_));
    alcCloseDevice(Device(device_));
}

void OpenAlOutput::MakeCurrent() const {
    // Every scene has its own context; the current one is process-wide.
    if (alcGetCurrentContext() != Context(context_)) alcMakeContextCurrent(Context(context_));
}

void OpenAlOutput::SetMasterGain(float gain) {
    MakeCurrent();
    alListenerf(AL_GAIN, gain);
}

// Returns the buffer with the clip's samples, uploading them on first use, or 0 on failure.
// Entries are keyed by the clip's address, so dead ones go before the lookup; otherwise a new clip
// at a reused address could be given old samples. The caller has already made the context current.
unsigned OpenAlOutput::BufferFor(const std::shared_ptr<const AudioClip>& clip) {
    // Buffers of clips nobody holds any more are unused (voices let go of theirs on Stop).
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        if (it->second.clip.expired()) {
            alDeleteBuffers(1, &it->second.id);
            it = buffers_.erase(it);
        } else {
            ++it;
        }
    }
    if (auto it = buffers_.find(clip.get()); it != buffers_.end()) return it->second.id;
    ALuint id = 0;
    alGetError();
    alGenBuffers(1, &id);
    if (alGetError() != AL_NO_ERROR) {
        Log::Error("Sound: out of sound buffers for " + clip->name);
        return 0;
    }
    ALenum format = clip->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    alBufferData(id, format, clip->samples.data(),
                 static_cast<ALsizei>(clip->Frames() * clip->channels * sizeof(std::int16_t)),
                 clip->sampleRate);
    if (alGetError() != AL_NO_ERROR) {
        Log::Error("Sound: the device refused the samples of " + clip->name);
        alDeleteBuffers(1, &id);
        return 0;
    }
    // alBufferData has copied the samples, so the entry only watches the clip and doesn't keep it
    // alive.
    buffers_[clip.get()] = Buffer{clip, id};
    return id;
}

// Sets the voice up from scratch, whatever it was doing. With `paused` the source stays in its
// initial state with the offset waiting, and Resume starts it from there. False means no buffer
// could be had, and the voice is left empty. `voice` must be a valid index into voices_.
bool OpenAlOutput::Start(int voice, const std::shared_ptr<const AudioClip>& clip,
                         double offsetSeconds, bool loop, bool paused) {
    MakeCurrent();
    Voice& v = voices_[voice];
    alSourceStop(v.id);
    alSourceRewind(v.id);  // back to the initial state, where an offset waits for play
    // The old buffer is let go before BufferFor runs, which may want to delete it; OpenAL refuses
    // that while it is attached.
    alSourcei(v.id, AL_BUFFER, 0);
    ALuint buffer = BufferFor(clip);
    if (!buffer) return false;
    alSourcei(v.id, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(v.id, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    v.sampleRate = clip->sampleRate;
    // 1.5 seconds at 44100 Hz is frame 66150; offsets below zero or past the end are pulled to the
    // clip's limits.
    auto frame = static_cast<ALint>(std::clamp<double>(offsetSeconds * clip->sampleRate, 0,
                                                       static_cast<double>(clip->Frames())));
    alSourcei(v.id, AL_SAMPLE_OFFSET, frame);
    if (!paused) alSourcePlay(v.id);
    return true;
}

void OpenAlOutput::Set(int voice, float gain, float pitch, Vec3 position, bool loop) {
    MakeCurrent();
    ALuint id = voices_[voice].id;
    alSourcef(id, AL_GAIN, gain);
    alSourcef(id, AL_PITCH, pitch);
    Vec3 p = ToOpenAl(position);
    alSource3f(id, AL_POSITION, p.x, p.y, p.z);
    alSourcei(id, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void OpenAlOutput::Pause(int voice) {
    MakeCurrent();
    ALint state = 0;
    alGetSourcei(voices_[voice].id, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) alSourcePause(voices_[voice].id);
}

void OpenAlOutput::Resume(int voice) {
    MakeCurrent();
    ALint state = 0;
    alGetSourcei(voices_[voice].id, AL_SOURCE_STATE, &state);
    // AL_INITIAL covers a voice started paused. A stopped one is left out, since playing it would
    // begin the sound again.
    if (state == AL_PAUSED || state == AL_INITIAL) alSourcePlay(voices_[voice].id);
}

void OpenAlOutput::Stop(int voice) {
    MakeCurrent();
    alSourceStop(voices_[voice].id);
    alSourcei(voices_[voice].id, AL_BUFFER, 0);
}

OpenAlOutput::State OpenAlOutput::Query(int voice) {
    MakeCurrent();
    const Voice& v = voices_[voice];
    ALint state = 0;
    alGetSourcei(v.id, AL_SOURCE_STATE, &state);
    State out;
    // A voice started paused counts as running though nothing has been heard yet; AL_STOPPED, the
    // end of a sound, does not.
    out.running = state == AL_PLAYING || state == AL_PAUSED || state == AL_INITIAL;
    if (state == AL_PLAYING || state == AL_PAUSED) {
        ALint frame = 0;
        alGetSourcei(v.id, AL_SAMPLE_OFFSET, &frame);
        // Frame 22050 of a 44100 Hz clip is 0.5 seconds. The offset counts the clip's own frames,
        // so pitch needs no correction.
        out.seconds = v.sampleRate > 0 ? static_cast<double>(frame) / v.sampleRate : 0;
    } else {
        out.seconds = -1;  // not started yet: the engine's own count stands
    }
    return out;
}

// Advances the loopback mix by `frames` and returns it as interleaved stereo, two samples per
// frame: 480 frames give 960. Without a render function the result is silence of the same length,
// and a count of zero or less gives an empty vector.
std::vector<std::int16_t> OpenAlOutput::Render(int frames) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(std::max(frames, 0)) * 2);
    if (!render_ || frames <= 0) return out;
    MakeCurrent();
    reinterpret_cast<LPALCRENDERSAMPLESSOFT>(render_)(Device(device_), out.data(), frames);
    return out;
}

}  // namespace tf

/*
 * Keeps the play state of the scene's sounds and maps them onto a limited set of output voices. A
 * source registers with the system and hands it playbacks; the system tries to give each a voice
 * and otherwise runs its clock itself. Each update picks the listener, pushes gain, pitch and pan
 * to voiced sounds, advances or retires playbacks, then offers voices to those still waiting.
 * Slots and playbacks point at each other, so a playback must be released before it is destroyed
 * or its slot is reused.
 */
#include "platform/audio/audio.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/audio/audio_openal.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(AudioSource);
TF_BEHAVIOUR(AudioListener);

namespace {

using State = audio_detail::Playback::State;

// The local static is built on first use, so it is ready however early an option is set.
AudioOptions& Defaults() {
    static AudioOptions options;
    return options;
}

// What a source's clip can be: anything else is refused before it reaches a device.
bool Playable(const AudioClip& clip, std::string_view who) {
    if ((clip.channels == 1 || clip.channels == 2) && clip.sampleRate > 0 && clip.Frames() > 0) {
        return true;
    }
    Log::Error(std::string(who) + ": sound \"" + clip.name + "\" has no playable samples");
    return false;
}

// A clip not owned by a shared_ptr yields an empty lock and is copied, so a playback can outlive
// the caller's clip.
std::shared_ptr<const AudioClip> Shared(const AudioClip& clip) {
    if (auto owned = clip.weak_from_this().lock()) return owned;
    return std::make_shared<const AudioClip>(clip);
}

// The floor keeps a zero or negative pitch from stopping or reversing a clip's clock; a non-finite
// pitch counts as 1.
float Pitch(const AudioSource& s) {
    return std::isfinite(s.pitch) ? std::max(s.pitch, 0.01f) : 1.0f;
}

int Priority(const AudioSource& s) {
    return std::clamp(s.priority, 0, 256);
}

// With minDistance 1, the logarithmic fade at 4 m is 0.25, and with maxDistance 500 it stays at
// 0.002 from there on. The linear fade from 1 to 11 m gives 0.5 at 6 m. The small floor on
// minDistance avoids 0/0 when both limits are 0.
float Rolloff(AudioRolloff mode, float distance, float minDistance, float maxDistance) {
    minDistance = std::max(minDistance, 1e-4f);
    if (distance <= minDistance) return 1;
    if (mode == AudioRolloff::Linear) {
        if (maxDistance <= minDistance) return 0;
        return Clamp01(1 - (distance - minDistance) / (maxDistance - minDistance));
    }
    return minDistance / std::min(distance, std::max(maxDistance, minDistance));
}

}  // namespace

// ---- the system

AudioSystem::AudioSystem(Scene& scene) : AudioSystem(scene, DefaultOptions()) {}

AudioSystem::AudioSystem(Scene& scene, const AudioOptions& options) : scene_(scene) {
    int voices = std::max(options.voices, 0);
    switch (options.backend) {
        case AudioBackend::Device:
            output_ = OpenAlOutput::OpenDevice(voices);
            if (output_) backend_ = AudioBackend::Device;
            break;
        case AudioBackend::Loopback: {
            int rate = options.sampleRate;
            if (rate <= 0) {
                Log::Error("Sound: loopback sample rate " + std::to_string(rate) +
                           " is not positive; using 44100");
                rate = 44100;
            }
            output_ = OpenAlOutput::OpenLoopback(rate, voices);
            if (output_) {
                backend_ = AudioBackend::Loopback;
                sampleRate_ = rate;
            }
            break;
        }
        case AudioBackend::Silent:
            break;
    }
    // Sized by the voices the output reports, which need not be the number asked for. Without an
    // output there are no slots, and `backend_` is still Silent.
    if (output_) slots_.resize(static_cast<std::size_t>(output_->VoiceCount()));
    scene.AddStage(Scene::Stage::AfterUpdate, [this](float) { Update(); });
}

AudioSystem::~AudioSystem() {
    // The scene's objects go before its services, so these lists are normally empty.
    for (AudioSource* s : sources_)
        s->system_ = nullptr;
    // Clearing the back pointers keeps a source or listener destroyed later from calling into a
    // system that is gone.
    for (AudioListener* l : listeners_)
        l->system_ = nullptr;
}

void AudioSystem::SetDefaultOptions(const AudioOptions& options) {
    Defaults() = options;
}

AudioOptions AudioSystem::DefaultOptions() {
    return Defaults();
}

void AudioSystem::UseLoopback(int sampleRate) {
    Defaults().backend = AudioBackend::Loopback;
    Defaults().sampleRate = sampleRate;
}

int AudioSystem::VoiceCount() const {
    return static_cast<int>(slots_.size());
}

int AudioSystem::VoicesInUse() const {
    return static_cast<int>(
        std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.playback; }));
}

// Only voices whose playback is Playing are touched, so a sound paused by its own source stays
// paused when the system resumes. Sounds without a voice are held by the `paused_` test in
// Advance.
void AudioSystem::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Playback* p = slots_[i].playback;
        if (!p || p->state != State::Playing) continue;
        if (paused) {
            output_->Pause(static_cast<int>(i));
        } else {
            output_->Resume(static_cast<int>(i));
        }
    }
}

void AudioSystem::SetMasterVolume(float volume) {
    masterVolume_ = std::isfinite(volume) ? Clamp01(volume) : 1.0f;
    if (output_) output_->SetMasterGain(masterVolume_);
}

std::string AudioSystem::DriverSpeakerMode() const {
    return output_ ? output_->SupportedSpeakerMode() : std::string("Stereo");
}

bool AudioSystem::SetSpeakerMode(const std::string& mode) {
    // Without an output every mode is accepted and just remembered; a refusal leaves the
    // remembered mode unchanged.
    if (output_ && !output_->ResetSpeakerMode(mode)) return false;
    speakerMode_ = mode;
    return true;
}

std::vector<std::int16_t> AudioSystem::RenderLoopback(int frames) {
    if (backend_ != AudioBackend::Loopback) {
        Log::Error("Sound: only the loopback backend renders on request");
        return {};
    }
    return output_->Render(frames);
}

float AudioSystem::GainOf(const AudioSource& source) const {
    return Gain(source, source.main_);
}

void AudioSystem::Add(AudioSource& source) {
    sources_.push_back(&source);
}

// The slots hold raw pointers to the source and its playbacks, so all its voices go back before
// the source disappears.
void AudioSystem::Remove(AudioSource& source) {
    Release(source.main_);
    for (auto& p : source.oneShots_)
        Release(*p);
    std::erase(sources_, &source);
}

void AudioSystem::Add(AudioListener& listener) {
    listeners_.push_back(&listener);
}

void AudioSystem::Remove(AudioListener& listener) {
    std::erase(listeners_, &listener);
    if (activeListener_ == &listener) activeListener_ = nullptr;
}

// ---- the frame

void AudioSystem::Update() {
    // The listener comes first because gain and pan are worked out from its pose. Voices are
    // assigned last, when finished sounds have already given theirs back.
    PickListener();
    const float seconds = scene_.GetTime().unscaledDeltaTime;  // sound runs in real time
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        AudioSource& s = *sources_[i];
        if (!s.IsAlive() || !s.IsActiveAndEnabled()) {
            s.Stop();
            s.wasActive_ = false;
            continue;
        }
        if (!s.wasActive_) {
            s.wasActive_ = true;
            // A source not yet started is only marked active here; its Start plays the clip, so
            // the clip does not begin twice.
            if (s.started_ && s.playOnAwake && s.clip) s.Play();  // switched on again
        }
        Follow(s);
        Advance(s, s.main_, seconds);
        for (auto& p : s.oneShots_)
            Advance(s, *p, seconds);
        // A playback stopped by Advance has already given up its voice, so erasing it leaves no
        // slot pointing at freed memory.
        std::erase_if(s.oneShots_, [](const std::unique_ptr<Playback>& p) {
            return p->state == State::Stopped;
        });
    }
    AssignVoices();
}

void AudioSystem::PickListener() {
    AudioListener* best = nullptr;
    for (AudioListener* l : listeners_) {
        bool active = l->IsAlive() && l->IsActiveAndEnabled();
        // The counter orders switch-ons. If A gets 1 and B gets 2, B is heard; switching A off and
        // on again across updates gives it 3, and A takes over.
        if (active && !l->wasActive_) l->enabledAt_ = ++enableCount_;
        l->wasActive_ = active;
        if (active && (!best || l->enabledAt_ > best->enabledAt_)) best = l;
    }
    activeListener_ = best;
    if (best) {
        listenerPosition_ = best->GetTransform().Position();
        listenerRotation_ = best->GetTransform().Rotation();
    }
}

void AudioSystem::Follow(AudioSource& source) {
    Push(source, source.main_);
    for (auto& p : source.oneShots_)
        Push(source, *p);
}

// An ended sound is finished here and its slot freed, even when a const query such as IsPlaying
// asks between updates. A negative device position leaves the last known time alone.
void AudioSystem::Refresh(Playback& p) const {
    if (p.voice < 0) return;
    OpenAlOutput::State state = output_->Query(p.voice);
    if (!state.running) {
        if (p.state == State::Playing) Finish(p);
        return;
    }
    if (state.seconds >= 0) p.time = state.seconds;
}

void AudioSystem::Advance(const AudioSource& source, Playback& p, float seconds) {
    if (p.state != State::Playing) return;
    if (p.voice >= 0) {
        p.fresh = false;
        Refresh(p);
        return;
    }
    // Without a voice the clip's clock runs here, as the device's would.
    if (paused_ || p.fresh) {
        p.fresh = false;
        return;
    }
    double length = p.clip ? p.clip->Length() : 0;
    p.time += static_cast<double>(seconds) * Pitch(source);
    if (p.time < length) return;
    if (Loops(source, p) && length > 0) {
        // The overshoot is kept: a 2 s loop at 1.9 s that advances 0.3 s lands at 0.2 s, not at 0.
        p.time = std::fmod(p.time, length);
    } else {
        Finish(p);
    }
}

void AudioSystem::AssignVoices() {
    if (!output_) return;
    std::vector<std::pair<AudioSource*, Playback*>> waiting;
    for (AudioSource* s : sources_) {
        if (!s->IsAlive() || !s->IsActiveAndEnabled()) continue;
        // Paused sounds without a voice are left out; they compete again once resumed.
        if (s->main_.state == State::Playing && s->main_.voice < 0)
            waiting.push_back({s, &s->main_});
        for (auto& p : s->oneShots_) {
            if (p->state == State::Playing && p->voice < 0) waiting.push_back({s, p.get()});
        }
    }
    // A stable sort keeps equal priorities in source order, with a source's main clip ahead of its
    // one-shots.
    std::stable_sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
        return Priority(*a.first) < Priority(*b.first);
    });
    for (auto& [s, p] : waiting) {
        if (!Acquire(*s, *p)) break;  // the rest are no more important
    }
}

// ---- playbacks and voices

void AudioSystem::Begin(AudioSource& source, Playback& p) {
    p.state = State::Playing;
    p.fresh = true;
    // Failure is not an error: the playback stays Playing without a voice, and AssignVoices tries
    // again on later updates.
    Acquire(source, p);
}

// Takes the first free slot, or else evicts. On false, `p` has no voice but keeps its state and
// time.
bool AudioSystem::Acquire(AudioSource& source, Playback& p) {
    if (!output_ || !p.clip) return false;
    int voice = -1;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i].playback) {
            voice = static_cast<int>(i);
            break;
        }
    }
    if (voice < 0) {
        // Take the voice of the least important sound, if it is less important than this.
        int worst = Priority(source);
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            int priority = Priority(*slots_[i].source);
            if (priority > worst) {
                worst = priority;
                voice = static_cast<int>(i);
            }
        }
        if (voice < 0) return false;
        Playback& loser = *slots_[voice].playback;
        OpenAlOutput::State state = output_->Query(voice);
        // The device's position is saved before the voice is lost, so the silent clock carries on
        // from where the sound was.
        if (state.seconds >= 0) loser.time = state.seconds;
        Release(loser);  // plays on without a voice
    }
    bool held = paused_ || p.state == State::Paused;
    if (!output_->Start(voice, p.clip, p.time, Loops(source, p), held)) return false;
    // Slot and playback are linked only after the output has started, so a failed start leaves `p`
    // without a voice.
    slots_[voice] = Slot{&source, &p};
    p.voice = voice;
    Push(source, p);
    return true;
}

// Gives up the voice but leaves state and time alone, so an evicted sound can go on; Finish also
// resets both. Without a voice it does nothing.
void AudioSystem::Release(Playback& p) const {
    if (p.voice < 0) return;
    output_->Stop(p.voice);
    slots_[p.voice] = Slot{};
    p.voice = -1;
}

void AudioSystem::Finish(Playback& p) const {
    Release(p);
    p.state = State::Stopped;
    p.time = 0;
    p.fresh = false;
}

// A paused sound keeps its voice, though a more important one may still take it.
void AudioSystem::Pause(Playback& p) {
    if (p.state != State::Playing) return;
    p.state = State::Paused;
    if (p.voice >= 0) output_->Pause(p.voice);
}

void AudioSystem::Resume(Playback& p) {
    if (p.state != State::Paused) return;
    p.state = State::Playing;
    p.fresh = true;
    // While the whole system is paused only the state changes; SetPaused(false) then resumes the
    // voice because it finds it Playing.
    if (p.voice >= 0 && !paused_) output_->Resume(p.voice);
}

// A voiced sound is restarted at the new position, and held there if it or the system is paused.
// Without a voice the stored time is enough.
void AudioSystem::Seek(AudioSource& source, Playback& p, double seconds) {
    p.time = seconds;
    if (p.voice < 0) return;
    output_->Start(p.voice, p.clip, seconds, Loops(source, p),
                   paused_ || p.state != State::Playing);
    Push(source, p);
}

void AudioSystem::Push(const AudioSource& source, const Playback& p) {
    if (p.voice < 0) return;
    output_->Set(p.voice, Gain(source, p), Pitch(source), Pan(source), Loops(source, p));
}

float AudioSystem::Gain(const AudioSource& source, const Playback& p) const {
    Vec3 offset = source.GetTransform().Position() - listenerPosition_;
    float distance = glm::length(offset);
    float fade = Rolloff(source.rolloffMode, distance, source.minDistance, source.maxDistance);
    float blend = Clamp01(source.spatialBlend);
    float volume = std::isfinite(source.volume) ? Clamp01(source.volume) : 0.0f;
    return volume * std::max(p.volumeScale, 0.0f) * (1 + (fade - 1) * blend);
}

Vec3 AudioSystem::Pan(const AudioSource& source) const {
    // The direction of the source as the listener faces, pulled towards straight ahead by a
    // 2D blend or a wide spread (past 180 degrees it turns to the other side).
    Vec3 toSource =
        glm::inverse(listenerRotation_) * (source.GetTransform().Position() - listenerPosition_);
    Vec3 direction = Normalized(toSource);
    // Blend 1 with spread 90 gives weight 0.5, so a source directly to the right is panned 45
    // degrees right. Spread 360 gives -1, the opposite direction.
    float weight = Clamp01(source.spatialBlend) * (1 - Clamp(source.spread, 0, 360) / 180);
    Vec3 pan = Normalized(direction * weight + kForward * (1 - std::abs(weight)));
    // At weight 0.5 a source directly behind cancels the forward part exactly, leaving no
    // direction, so straight ahead is used.
    return pan == Vec3(0) ? kForward : pan;
}

bool AudioSystem::Loops(const AudioSource& source, const Playback& p) const {
    return !p.oneShot && source.loop;
}

// ---- the source

AudioSource::~AudioSource() {
    if (system_) system_->Remove(*this);
}

// Registers on first use and only once, so a call that needs the system works whether or not
// Created has run.
AudioSystem* AudioSource::System() {
    if (!system_) {
        system_ = &GetScene().Service<AudioSystem>();
        system_->Add(*this);
    }
    return system_;
}

void AudioSource::Created() {
    System();
}

void AudioSource::Start() {
    started_ = true;
    // Marks the source as already on, so the next update does not take it for newly switched on
    // and play the clip again.
    wasActive_ = true;
    if (playOnAwake && clip) Play();
}

void AudioSource::Play() {
    if (!IsActiveAndEnabled()) {
        Log::Trace(Owner().Path() + ": AudioSource is switched off; not playing");
        return;
    }
    if (!clip) {
        Log::Error(Owner().Path() + ": AudioSource has no clip to play");
        return;
    }
    if (!Playable(*clip.data, Owner().Path())) return;
    AudioSystem& sys = *System();
    // Only a stopped source keeps its stored time, which SetTime may have set; a playing or paused
    // one restarts at 0. A finished clip has its time reset, so playing it again starts from the
    // beginning.
    double from = main_.state == Playback::State::Stopped ? main_.time : 0;
    // The old voice goes back before the clip changes; otherwise Begin could take a second slot
    // while the first still pointed at `main_`.
    sys.Release(main_);
    main_.clip = clip.data;
    main_.volumeScale = 1;
    // The clip may have changed since SetTime, so the start is limited again: 8 s becomes 5 s for
    // a 5 s clip.
    main_.time = std::clamp<double>(from, 0, clip.data->Length());
    sys.Begin(*this, main_);
}

void AudioSource::PlayOneShot(const AudioClip& oneShot, float volumeScale) {
    if (!IsActiveAndEnabled()) {
        Log::Trace(Owner().Path() + ": AudioSource is switched off; not playing");
        return;
    }
    if (!Playable(oneShot, Owner().Path())) return;
    auto p = std::make_unique<Playback>();
    p->clip = Shared(oneShot);
    p->oneShot = true;
    p->volumeScale = std::isfinite(volumeScale) ? volumeScale : 0.0f;
    // Taken before the move, which leaves `p` empty.
    Playback& ref = *p;
    oneShots_.push_back(std::move(p));
    System()->Begin(*this, ref);
}

void AudioSource::Pause() {
    if (!system_) return;
    system_->Pause(main_);
    for (auto& p : oneShots_)
        system_->Pause(*p);
}

void AudioSource::UnPause() {
    if (!system_) return;
    system_->Resume(main_);
    for (auto& p : oneShots_)
        system_->Resume(*p);
}

void AudioSource::Stop() {
    if (!system_) return;
    system_->Finish(main_);
    // One-shots are discarded, so they need only give back their voices, and must do so before the
    // list is cleared.
    for (auto& p : oneShots_)
        system_->Release(*p);
    oneShots_.clear();
}

bool AudioSource::IsPlaying() const {
    if (!system_) return false;
    // Refreshing first means a sound that ended since the last update is not reported as playing.
    system_->Refresh(main_);
    bool playing = main_.state == Playback::State::Playing;
    for (auto& p : oneShots_) {
        system_->Refresh(*p);
        playing = playing || p->state == Playback::State::Playing;
    }
    return playing;
}

float AudioSource::Time() const {
    if (system_) system_->Refresh(main_);
    return static_cast<float>(main_.time);
}

void AudioSource::SetTime(float seconds) {
    // The clip played last sets the limit, even after it stops; the assigned clip counts only
    // before the first Play. With neither, the length is 0 and so is the time.
    const AudioClip* playing = main_.clip ? main_.clip.get() : clip.data.get();
    double length = playing ? playing->Length() : 0;
    double to = std::isfinite(seconds) ? std::clamp<double>(seconds, 0, length) : 0;
    if (main_.state == Playback::State::Stopped || !system_) {
        main_.time = to;
        return;
    }
    system_->Seek(*this, main_, to);
}

bool AudioSource::HasVoice() const {
    return main_.voice >= 0;
}

void AudioSource::Reflect(TypeBuilder& t) {
    t.Field<&AudioSource::clip>("clip");
    t.Field<&AudioSource::volume>("volume");
    t.Field<&AudioSource::pitch>("pitch");
    t.Field<&AudioSource::loop>("loop");
    t.Field<&AudioSource::priority>("priority");
    t.Field<&AudioSource::spatialBlend>("spatialBlend");
    t.Field<&AudioSource::spread>("spread");
    t.Field<&AudioSource::rolloffMode>("rolloffMode");
    t.Field<&AudioSource::minDistance>("minDistance");
    t.Field<&AudioSource::maxDistance>("maxDistance");
    t.Field<&AudioSource::playOnAwake>("playOnAwake");
    t.Handler<&AudioSource::Play>("Play");
    t.Handler<&AudioSource::Pause>("Pause");
    t.Handler<&AudioSource::UnPause>("UnPause");
    t.Handler<&AudioSource::Stop>("Stop");
}

// ---- the listener

AudioListener::~AudioListener() {
    if (system_) system_->Remove(*this);
}

void AudioListener::Created() {
    system_ = &GetScene().Service<AudioSystem>();
    system_->Add(*this);
}

// ---- one-shot sound objects

SceneObject& PlayClipAt(Scene& scene, const AudioClip& clip, Vec3 position,
                        std::string_view objectName, float volume) {
    SceneObject& object = scene.CreateObject(std::string(objectName));
    object.GetTransform().SetPosition(position);
    AudioSource& source = object.AddBehaviour<AudioSource>();
    source.clip = AssetRef<AudioClip>{clip.name, Shared(clip)};
    source.volume = volume;
    // Play is called directly below; left on, this flag would make Start restart the sound.
    source.playOnAwake = false;
    source.spatialBlend = 1;
    source.rolloffMode = AudioRolloff::Linear;
    source.Play();
    scene.Destroy(object, clip.Length());
    return object;
}

}  // namespace tf

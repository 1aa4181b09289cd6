// The espresso machine: three touch buttons (espresso, hot water, steam) that run the pump
// with a blinking light and let coffee, water or steam flow from the outlet still in place,
// one button at a time; the power light; the portafilter that turns and then pulls out;
// the steam wand; and the cup that fills under the flow and spills when turned over.
#pragma once

#include <string>
#include <vector>

#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/render/texture.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class AudioSource;
class Disassemble;

// What the three buttons share: their outlets, the parts that disable them, the other
// buttons they lock while they run, the blinking light and the pump.
class EspressoButton : public Behaviour {
public:
    // ---- settings (level data)
    std::vector<Ref<Disassemble>> portafilterTargets;  // outlets from the innermost out
    std::vector<Ref<Disassemble>> prereqEspressos;     // removing one disables it for good
    std::vector<Ref<SceneObject>> otherButtons;
    float extractionTime = 18;  // seconds of a run, one blink a second
    AssetRef<Texture> offButtons;
    AssetRef<Texture> onButtons;
    AssetRef<AudioClip> onSoundClip;
    AssetRef<AudioClip> pumpSoundClip;
    AssetRef<AudioClip> offSoundClip;
    std::string emitterName;  // the outlets' particle systems it drives; empty: all

    // ---- run-time state (fresh in clones)
    float currentTime = 0;  // seconds run so far
    bool isOn = false;
    bool canOn = true;
    bool disassembled = false;  // disabled for good by a removed part
    bool running = false;       // a run's sequence is going

    // The outlet the flow comes from now: the first whose next one is off, else the last;
    // null without outlets.
    Disassemble* CurrentOutlet() const;
    AudioSource* PumpAudioSource() const { return pumpAudioSrc.Get(); }

    void OnButtonEnable(bool enable);

    void Start() override;
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

protected:
    void SetTexture(const AssetRef<Texture>& texture);
    bool AnyPrerequisiteOff() const;
    // Stops the named systems of every outlet, then plays the current outlet's when `flow`.
    void RouteFlow(bool flow);
    void TellOthers(bool enable);
    // Whether the run goes on for another blink; logs the blink (`label` and the time).
    bool KeepBlinking(const char* label) const;
    // A run of the pump with the blinking light, unless one is going; `label` starts the
    // blinks' log lines. It ends by stopping the flow and unlocking the other buttons.
    Sequence Run(const char* label);
    void PlayPump(bool play);

    Ref<AudioSource> pumpAudioSrc;
    bool enableShowsLight_ = true;
};

class EspressoShot : public EspressoButton {
public:
    void OnTouch();
    void OnLinkedDisassemble(DisassembleState state);
    static void Reflect(TypeBuilder& t);
};

class WaterShot : public EspressoButton {
public:
    WaterShot() { emitterName = "Water"; }
    bool shootWater = false;  // run-time: the valve is open

    void OnTouch();
    void OnLinkedRotation(float valveAngle);
    void OnLinkedDisassemble();
    static void Reflect(TypeBuilder& t);

private:
    void UpdateWater();
};

class SteamShot : public EspressoButton {
public:
    bool shootWater = false;  // run-time: the valve is open
    float knobAngle = 0;

    SteamShot() {
        emitterName = "Steam";
        enableShowsLight_ = false;  // locking leaves the steam light as it is
    }
    void OnTouch();
    void OnLinkedRotation(float valveAngle);
    void OnLinkedDisassemble();
    static void Reflect(TypeBuilder& t);

private:
    void UpdateSteam();
    Sequence Light();
};

// The power light: out for good when the machine comes apart.
class EspressoPower : public Behaviour {
public:
    AssetRef<Texture> offButtons;
    void OnLinkedDisassemble(DisassembleState state);
    static void Reflect(TypeBuilder& t);
};

// Turned 45 degrees or more, the portafilter is unlocked and pulls down out of the head.
class PortaFilter : public Behaviour {
public:
    float pullDistance = 0.35f;  // metres it then slides down to come out
    void OnLinkedRotation(float angle);
    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    Ref<Disassemble> dis;
};

// Once the part that holds it is off, the steam wand pulls down and off.
class SteamWand : public Behaviour {
public:
    float pullDistance = 0.35f;  // metres it slides down to come off
    void OnLinkedDisassemble(DisassembleState state);
    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    Ref<Disassemble> dis;
};

class CoffeeCup : public Behaviour {
public:
    Ref<EspressoShot> singleShotButton;
    Ref<EspressoShot> doubleShotButton;
    Ref<SceneObject> coffee;          // the coffee surface, hidden while the cup is empty
    Ref<SceneObject> targetCollider;  // the pouring zone under the outlet
    Vec3 cupUpAxis{0, 1, 0};          // own frame
    Ref<SceneObject> coffeeSplash;    // particle template
    AssetRef<AudioClip> splashSoundClip;
    float riseScale = 1;  // metres the surface rises per unit of volume

    float volume = 0;  // run-time

    static constexpr float kMaxVolume = 0.485f;
    static constexpr float kSingleStep = 0.0005f;  // per physics step
    static constexpr float kDoubleStep = 0.00025f;

    void Start() override;
    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    void ShowCoffee(bool show);
    Vec3 oriCoffeePosition{0};
};

}  // namespace tf

// The kitchen appliances that work before they are taken apart: the toaster (its logic,
// the bread that browns and smokes, the elements that glow), the blender (knob-driven
// motor and blade, and the apple that is blended in the jar) and the rice cooker (the lid
// that opens, shuts and starts the cooker, and the pot whose rice cooks once).
#pragma once

#include <cstdint>

#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class AudioSource;
class ButtonSwitch;
class Disassemble;
class Material;
class ParticleLinked;
class TouchAnim;

// The logic of one toaster slot: the lever held down by its slide switch toasts for a time
// the browning knob sets, then the toast pops and the lever eases back up.
class Toaster : public Behaviour {
public:
    // ---- settings (level data)
    float offTimer = 0;            // base toasting time, game seconds
    Ref<SceneObject> buttonLogic;  // hears OnLinkedMovement 0 when the toast pops
    Ref<Disassemble> slideSwitch;  // the lever
    Ref<Disassemble> slideSpring;  // told the lever's travel while it rises
    Ref<Disassemble> slideRod;     // the rod that carries the lever
    float transitionTime = 0;      // seconds for the lever to rise; 0: at once
    bool canOn = true;
    Ref<Toaster> toaster;  // the other slot's logic

    // ---- run-time state (fresh in clones)
    double offTime = 0;           // game time at which the toast pops
    double popTime = 0;           // game time at which the lever started to rise
    float offTimeMultiplier = 0;  // browning setting: knob angle / 300
    bool isOn = false;

    void OnLinkedTouch(bool on);
    void OnLinkedRotation(float knobAngle);  // degrees
    void OnDragStart();
    void OnDragStop();
    void OnLinkedDisassemble(DisassembleState state);
    // Pops the toast now if it is toasting.
    void PopToaster();

    void Start() override;
    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    void Pop();

    Vec3 offPosition{0};
    Ref<Disassemble> dis;
    bool isDragging = false;
};

// A slice of bread in a slot: browns while its toaster is on (the material's "_Blend" and
// colour go from fresh to toast), then blackens towards `onTint` and smokes.
class ToasterBread : public Behaviour {
public:
    Color onTint{0.08f, 0.05f, 0.03f, 1};    // burnt
    Color toastTint{0.72f, 0.45f, 0.2f, 1};  // golden toast, at full browning
    float blendMultiplier = 0.1f;            // browning per second
    float blackDivisor = 1;                  // burn range after full browning
    Ref<SceneObject> toasterCollider;        // its collider is the toasting slot
    Ref<ParticleLinked> breadSmoke;
    bool canOn = true;

    // ---- run-time state
    bool isOn = false;
    float burnLevel = 0;

    void OnLinkedTouch(bool on);
    void OnLinkedDisassemble(DisassembleState state);

    void Start() override;
    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    Material* OwnMaterial();
    Color oriColor{1, 1, 1, 1};
};

// A heating element: its emission and the lights below it fade in when switched on and
// out when switched off, over `transitionTime`.
class ToasterElement : public Behaviour {
public:
    Color onTint{1, 0.35f, 0.05f, 1};  // glow
    float transitionTime = 1;          // seconds; 0: at once
    float lightIntensity = 1;          // full intensity of the lights below
    bool canOn = true;

    // ---- run-time state
    double onTime = 0;
    double offTime = 0;
    bool isOn = false;

    void OnLinkedTouch(bool on);
    void OnLinkedDisassemble(DisassembleState state);

    void Start() override;
    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    void Apply(Color emission, float lightFraction);
    Color oriColor{0, 0, 0, 1};
    bool settled_ = true;  // the last fade has applied its final value
};

// A blender's spinning piece (the drive, or the blade in the jar): the speed knob's angle
// sets its speed and its motor's pitch; below 30 degrees it switches off and coasts down.
class Blender : public Behaviour {
public:
    bool on = false;
    bool canOn = true;
    float speed = 200;                   // degrees per second
    Vec3 linkedRotationDirection{0};     // spin axis, own frame
    AssetRef<AudioClip> onSoundClip;     // knob click
    AssetRef<AudioClip> motorSoundClip;  // running loop
    Ref<Blender> jarBlade;               // stopped together with this one
    Ref<Disassemble> knob;               // made removable when the blender comes apart

    // ---- run-time state
    float velocity = 0;  // coasting speed

    void OnLinkedRotation(float knobAngle);
    void OnLinkedDisassemble(DisassembleState state);
    // Switches off for good.
    void Off();
    AudioSource* MotorAudioSource() const { return motorAudioSrc.Get(); }

    void Start() override;
    void Update() override;
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

private:
    Sequence Knob(float knobAngle);
    void Turn(float rate, float dt);

    Ref<Disassemble> dis;
    Ref<AudioSource> motorAudioSrc;
    std::uint32_t switches_ = 0;  // a motor step that waited goes on only if none came since
};

// An apple in the blender's jar: once the blade runs while the apple is in the blending
// zone, it bursts into its particles, vanishes and is gone a few seconds later.
class Apple : public Behaviour {
public:
    Ref<Blender> blenderBlade;
    Ref<SceneObject> targetCollider;  // the blending zone

    bool blending = false;  // run-time: the blend has started

    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    Sequence Blend();
};

// The rice cooker's inner pot: the lid's angle sets how far it may be lifted, and the
// cooker's switch cooks the rice once.
class RicePot : public Behaviour {
public:
    Ref<SceneObject> rawRice;
    Ref<SceneObject> cookedRice;
    Ref<SceneObject> riceWater;
    Ref<ButtonSwitch> riceSwitch;
    float riceCookTime = 15;  // game seconds
    Ref<ParticleLinked> riceSteam;
    float slideFactor = 0.5f;  // lift length per unit of tan(lid angle)
    float maxSlide = 2.2f;     // lift length at which the pot can be taken out

    bool isCooked = false;  // run-time

    void OnLinkedTouch(bool on);
    void OnLinkedRotation(float lidAngle);  // degrees

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    Sequence Cook();
    Sequence SwitchOffLater();
    void PressSwitchIfOn();

    Ref<Disassemble> dis;
    Ref<TouchAnim> touchanim;
};

// The rice cooker's lid: its button pops it open, lifted far enough and shut again it
// closes and starts the cooker.
class RiceCover : public Behaviour {
public:
    float closeThreshold = 10;  // degrees the lid must be lifted before it can snap shut
    Ref<ButtonSwitch> buttonSwitch;
    bool isClosed = true;
    AssetRef<AudioClip> onSoundClip;
    AssetRef<AudioClip> offSoundClip;
    Vec3 offRotate{0};  // Euler degrees, own frame, applied when it shuts
    Vec3 onRotate{0};   // ... when it pops open
    Vec3 closeRotate{0};

    bool initialOpen = false;  // run-time: opened and not yet lifted past closeThreshold

    void OnLinkedTouch(bool on);
    void OnLinkedRotation(float angle);
    void OnLinkedDisassemble(DisassembleState state);

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    Ref<Disassemble> dis;
};

}  // namespace tf

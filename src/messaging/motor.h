// A part that spins by itself once a switch turns it on: it ramps up to its speed, coasts
// down when switched off, plays a start, running and stop sound, and reports its angle
// every frame so that a shaft can move back and forth with it.
#pragma once

#include <cstdint>
#include <vector>

#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/scene.h"

namespace tf {

class AudioSource;
class Disassemble;

class Motor : public Behaviour {
public:
    bool on = false;       // the start state, as set in level data
    bool canOn = true;     // cleared for good when the part comes loose
    float speed = 200;     // top rate, degrees per second per unit of linkedRotationDirection
    float damping = 0.1f;  // coasting: the rate falls by damping * speed per second
    float ramping = 10;    // spin-up: the rate rises by speed * ramping per second
    Vec3 linkedRotationDirection{0};        // Euler-angle rates in own axes; also weighs the angle
    AssetRef<AudioClip> motorOnSoundClip;   // start sound
    AssetRef<AudioClip> motorSoundClip;     // running loop; none: the motor is silent
    AssetRef<AudioClip> motorOffSoundClip;  // stop sound
    std::vector<Ref<SceneObject>> motorListeners;  // hear OnLinkedMotor every frame

    // Run-time state, fresh in clones.
    float velocity = 0;  // current rate, degrees per second per unit of direction

    // Every message toggles; the value is ignored.
    void OnLinkedTouch();
    void OnLinkedDisassemble(DisassembleState state);
    // Pitch of the running loop; nothing without one.
    void SetPitch(float pitch);
    // The running-loop source on its own "Motor sound" object; null when silent.
    AudioSource* MotorAudioSource() const;

    void Start() override;
    void Update() override;
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

private:
    Sequence On();
    Sequence Off();
    void Turn(float dt);

    Ref<Disassemble> dis;
    Ref<AudioSource> motorAudioSrc;
    // Bumped by every switch: a sound step that waited goes on only if no switch came since.
    std::uint32_t switches_ = 0;
};

// Moves its object back and forth along a line with a motor's angle: radius * sin(angle)
// from where it started.
class MotorLinearShaft : public Behaviour {
public:
    Vec3 linkedTranslationDirection{0};  // in the parent's axes
    float radius = 1;

    void OnLinkedMotor(float angle);  // degrees

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    Ref<Disassemble> dis;
    Vec3 oriPosition{0};
    bool started_ = false;
};

}  // namespace tf

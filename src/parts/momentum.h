// A flywheel and its brake. Momentum sits on a turning part (whose listener list includes
// its own object): it measures how fast the player turns the part and, once let go, keeps
// turning it on with a speed that falls by `drag` every second, reporting the angle to its
// listeners. It only coasts in the positive turning direction. Brake, on a lever, sets the
// flywheel's drag from how far the lever is turned.
#pragma once

#include <vector>

#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/scene.h"

namespace tf {

class Momentum : public Behaviour {
public:
    float speedMultiplier = 1;                // scales the measured turning speed
    float drag = 0;                           // degrees per second lost per second while coasting
    AssetRef<AudioClip> momentumSoundClip;    // looping coasting sound; none for silence
    std::vector<Ref<SceneObject>> listeners;  // hear "OnLinkedRotation" while it coasts

    // The turn position (degrees) reported by its part while the player turns it.
    void OnLinkedRotation(float angle);
    void OnDragStart();
    void OnDragStop();
    void OnLinkedDisassemble(DisassembleState partState);
    // Something crashed into it: it stops at once.
    void OnLinkedCrash(SceneObject* other);

    // Coasting speed in degrees per game second; 0 at rest.
    float Velocity() const { return velocity; }
    // The looping sound source, made at start when a clip is set; lives on a child object.
    AudioSource* SoundSource() const { return momentumAudioSrc.Get(); }

    void Start() override;
    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    bool PartOff() const;
    void StopSound();

    bool isInit = false;
    bool isDragging = false;
    float prevAngle = 0;
    double prevTime = 0;  // game seconds
    Vec3 rotationDirection{0};
    float velocity = 0;
    float initialVelocity = 0;
    Ref<Disassemble> dis;
    Ref<AudioSource> momentumAudioSrc;
};

class Brake : public Behaviour {
public:
    Ref<Momentum> wheel;
    float maxAngle = 90;  // degrees of lever turn at which the drag reaches maxDrag
    float minDrag = 100;  // drag with the lever at rest
    float maxDrag = 1000;

    // Lever turn in degrees; the drag keeps growing beyond maxAngle.
    void OnLinkedRotation(float angle);

    static void Reflect(TypeBuilder& t);

private:
    bool reported = false;  // a zero maxAngle was logged
};

}  // namespace tf

// The shower, whose water comes out of whichever piece of its pipework is still connected,
// and the garden hose that comes off only once its clamps are open.
#pragma once

#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/scene/scene.h"

namespace tf {

class AudioSource;
class Disassemble;

class ShowerButton : public Behaviour {
public:
    // The pipework in the water's order (arm, hose, head...), each holding the particle
    // systems of its jet; at least four.
    std::vector<Ref<Disassemble>> showerTargets;
    std::vector<Ref<Disassemble>> prereqShowers;  // taking one off shuts it for good
    bool isOn = false;
    bool canOn = true;
    AssetRef<AudioClip> onSoundClip;
    AssetRef<AudioClip> pumpSoundClip;
    AssetRef<AudioClip> offSoundClip;

    // The piece the water comes out of now; null without targets.
    Disassemble* Outlet() const;
    AudioSource* Pump() const { return pump_.Get(); }
    const Disassemble* ShowerTarget() const { return showerTarget_.Get(); }

    void OnTouch();
    void OnLinkedDisassemble();
    void OnJointBreak(float breakForce);
    void Start() override;
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

private:
    Sequence Route();
    Sequence RouteAfterFrame();
    Ref<AudioSource> pump_;
    Ref<Disassemble> showerTarget_;
    // Whether targets 1 and 3 were held by fixed joints at the start: only a joint that
    // was there can break.
    bool jointed_[2] = {false, false};
};

// The hose: held while any clamp is closed, free to pull off once both are open; torn off
// when both its joints break.
class Hose : public Behaviour {
public:
    int count = 2;       // clamps still closed
    int jointCount = 2;  // joints still holding

    void OnClampOpen();
    void OnClampClose();
    void OnJointBreak(float breakForce);
    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    bool Loose() const;
    Ref<Disassemble> dis_;
};

// A clamp that slides along the hose: slid `clampDistance` or more it is open.
class HoseClamp : public Behaviour {
public:
    Ref<Disassemble> hose;
    float clampDistance = 0.15f;
    AssetRef<AudioClip> openSoundClip;
    AssetRef<AudioClip> closeSoundClip;
    bool isOpen = false;

    void OnLinkedMovement(float distance);
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

// A switch worked by sliding its part: it hears the part's slide distance, turns on above
// onDistance and off below offDistance, and passes every distance on to its touch
// listeners, with OnLinkedTouch right after the distance that changed its state.
#pragma once

#include <vector>

#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/scene.h"

namespace tf {

class Disassemble;

class ButtonSlideSwitch : public Behaviour {
public:
    // ---- settings (level data)
    bool isOn = false;  // current state; the level's value is the start state
    bool canOn = true;  // cleared for good when its part comes off
    AssetRef<AudioClip> onSoundClip;
    AssetRef<AudioClip> offSoundClip;
    std::vector<Ref<SceneObject>> touchListeners;
    float onDistance = 0;   // turns on above this slide distance
    float offDistance = 0;  // turns off below it; onDistance above it gives a hold band

    // ---- run-time state (fresh in clones)
    Ref<Disassemble> dis;

    void OnLinkedMovement(float distance);
    void OnLinkedDisassemble(DisassembleState state);

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    bool refusing_ = false;
};

}  // namespace tf

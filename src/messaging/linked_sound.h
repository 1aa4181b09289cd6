// Effects that a switch turns on and off after a delay: LinkedSound drives the sound
// sources on its object and below, ParticleLinked the particle systems. When their part
// comes loose they switch off for good (or on, with negateTinkerfall).
#pragma once

#include "parts/disassemble_state.h"
#include "platform/scene/scene.h"

namespace tf {

// What LinkedSound and ParticleLinked share: the on state and its two timed sequences.
// Emitters are looked up when a delay ends, on switched-on objects only.
class LinkedEmitter : public Behaviour {
public:
    bool on = false;                // the start state, as set in level data
    bool canOn = true;              // cleared for good when the part comes loose
    float emitterOnDelay = 0;       // game seconds from switching on to starting the emitters
    float emitterOffDelay = 0;      // game seconds from switching off to stopping them
    bool negateTinkerfall = false;  // switch on instead of off when the part comes loose

    // A message that repeats the current state does nothing.
    void OnLinkedTouch(bool s);
    void OnLinkedDisassemble(DisassembleState state);

    static void Reflect(TypeBuilder& t);

protected:
    virtual void StartEmitters() = 0;
    virtual void StopEmitters() = 0;

private:
    Sequence On();
    Sequence Off();
};

class LinkedSound : public LinkedEmitter {
protected:
    void StartEmitters() override;
    void StopEmitters() override;
};

class ParticleLinked : public LinkedEmitter {
protected:
    void StartEmitters() override;
    void StopEmitters() override;
};

}  // namespace tf

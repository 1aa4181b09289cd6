// Switches worked by the player's finger or by another switch: each keeps an on/off state,
// moves its own button when it changes, clicks, and tells its touch listeners with
// OnLinkedTouch. ButtonSwitch toggles at each touch (optionally releasing itself after a
// while); ButtonSwitchLinked follows the switch messages it hears and passes them on.
#pragma once

#include <vector>

#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Disassemble;

// The click of a switch: a one-shot "Button sound" at the switch playing the clip of the
// new state; silent unless both clips are set.
void PlayButtonClick(const Behaviour& button, bool on, const AssetRef<AudioClip>& onSoundClip,
                     const AssetRef<AudioClip>& offSoundClip);

class ButtonSwitch : public Behaviour {
public:
    // ---- settings (level data)
    bool isOn = false;         // current state; the level's value is the start state
    bool canOn = true;         // reacts; cleared for good by singleShot or a loose part
    bool singleShot = false;   // works once
    bool singleState = false;  // a touch re-applies and re-sends the state instead of toggling
    AssetRef<AudioClip> onSoundClip;
    AssetRef<AudioClip> offSoundClip;
    std::vector<Ref<SceneObject>> touchListeners;
    Vec3 onTranslate{0};   // button displacement when switched on, own axes
    Vec3 offTranslate{0};  // ... when switched off
    Vec3 onRotate{0};      // turn by |onRotate| degrees about onRotate when switched on
    Vec3 offRotate{0};     // ... when switched off
    float offTimer = 0;    // when > 0: game seconds after which an on button switches off

    // ---- run-time state (fresh in clones)
    Ref<Disassemble> dis;

    // A touch of the hand tool, or the button's own delayed release.
    void OnTouch();
    void OnLinkedDisassemble(DisassembleState state);

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    bool releasePending_ = false;  // the delayed OnTouch has been asked for
};

class ButtonSwitchLinked : public Behaviour {
public:
    // ---- settings (level data)
    bool isOn = false;
    bool canOn = true;
    bool singleShot = false;
    AssetRef<AudioClip> onSoundClip;
    AssetRef<AudioClip> offSoundClip;
    std::vector<Ref<SceneObject>> touchListeners;
    Vec3 onTranslate{0};  // own axes
    Vec3 offTranslate{0};
    Vec3 onRotate{0};  // Euler degrees in own axes, applied z, x, then y
    Vec3 offRotate{0};

    // ---- run-time state (fresh in clones)
    Ref<Disassemble> dis;

    // Follows a change of the heard switch; a repeat of the current state does nothing.
    void OnLinkedTouch(bool on);
    void OnLinkedDisassemble(DisassembleState state);

    void Start() override;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

/*
 * Keeps the on/off state of buttons and passes it on to listeners. A touch or another switch's
 * message must first get past canOn and the check for a loose part; then isOn is settled, the
 * button moves, the click plays and the state is sent. ButtonSwitch can also ask for a later
 * OnTouch that releases it, while ButtonSwitchLinked takes its state from the message and so can
 * be chained behind other switches. Both look up their part in Start, and a button without one is
 * limited by canOn alone.
 */
#include "messaging/button_switch.h"

#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"

namespace tf {

TF_BEHAVIOUR(ButtonSwitch);
TF_BEHAVIOUR(ButtonSwitchLinked);

namespace {

// By index, with a handle per step: a listener may change the list.
void SendTouch(const std::vector<Ref<SceneObject>>& listeners, bool on) {
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        Ref<SceneObject> target = listeners[i];
        if (target) Send(target, msg::OnLinkedTouch, on);
    }
}

bool PartOff(const Ref<Disassemble>& dis) {
    return dis && dis->GetDisassembled();
}

}  // namespace

void PlayButtonClick(const Behaviour& button, bool on, const AssetRef<AudioClip>& onSoundClip,
                     const AssetRef<AudioClip>& offSoundClip) {
    if (!onSoundClip || !offSoundClip) return;
    const AudioClip& clip = on ? *onSoundClip.data : *offSoundClip.data;
    PlayClipAt(button.GetScene(), clip, button.GetTransform().Position(), "Button sound");
}

// ---- ButtonSwitch

void ButtonSwitch::Reflect(TypeBuilder& t) {
    t.Field<&ButtonSwitch::isOn>("isOn");
    t.Field<&ButtonSwitch::canOn>("canOn");
    t.Field<&ButtonSwitch::singleShot>("singleShot");
    t.Field<&ButtonSwitch::singleState>("singleState");
    t.Field<&ButtonSwitch::onSoundClip>("onSoundClip");
    t.Field<&ButtonSwitch::offSoundClip>("offSoundClip");
    t.Field<&ButtonSwitch::touchListeners>("touchListeners");
    t.Field<&ButtonSwitch::onTranslate>("onTranslate");
    t.Field<&ButtonSwitch::offTranslate>("offTranslate");
    t.Field<&ButtonSwitch::onRotate>("onRotate");
    t.Field<&ButtonSwitch::offRotate>("offRotate");
    t.Field<&ButtonSwitch::offTimer>("offTimer");
    t.Handler<&ButtonSwitch::OnTouch>(msg::OnTouch);
    t.Handler<&ButtonSwitch::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void ButtonSwitch::Start() {
    dis = GetBehaviour<Disassemble>();
}

// With offTimer 2 and no singleState, a touch at 0 s turns the button on and the delayed call at 2
// s turns it off. Another touch at 1 s turns it off at once and cancels that call, which would
// otherwise turn it on again at 2 s.
void ButtonSwitch::OnTouch() {
    // A release asked for earlier that is no longer pending is this very call.
    const bool release = releasePending_ && !IsInvoking(msg::OnTouch.Text());
    if (release) releasePending_ = false;
    if (PartOff(dis) || !canOn) return;
    if (!singleState) isOn = !isOn;
    if (singleShot) canOn = false;  // this touch still completes
    Transform& tr = GetTransform();
    if (isOn) {
        tr.Translate(onTranslate, Space::Self);
        // The vector's length is the angle and its direction the axis: (30, 40, 0) is a single
        // turn of 50 degrees. ButtonSwitchLinked reads such a vector as Euler angles, so values do
        // not carry over between the two. The move above comes first and so follows the axes as
        // they were before the turn.
        tr.SetLocalRotation(tr.LocalRotation() * AngleAxis(glm::length(onRotate), onRotate));
        // One release pending at a time, and none asked for by a release: a button that
        // stays on (singleState) would otherwise press itself again every offTimer seconds
        // for the rest of the level, moving by onTranslate each time.
        if (offTimer > 0 && !release && !releasePending_) {
            Invoke(msg::OnTouch.Text(), offTimer);
            releasePending_ = true;
        }
    } else {
        tr.Translate(offTranslate, Space::Self);
        tr.SetLocalRotation(tr.LocalRotation() * AngleAxis(glm::length(offRotate), offRotate));
        if (offTimer > 0) {
            CancelInvoke(msg::OnTouch.Text());
            releasePending_ = false;
        }
    }
    PlayButtonClick(*this, isOn, onSoundClip, offSoundClip);
    // Sent even when singleState left isOn as it was; a ButtonSwitchLinked that hears such a
    // repeat ignores it.
    SendTouch(touchListeners, isOn);
}

void ButtonSwitch::OnLinkedDisassemble(DisassembleState state) {
    // Blocks at the first state other than Assembled. isOn keeps its value and the listeners are
    // not told.
    if (state != DisassembleState::Assembled) canOn = false;
}

// ---- ButtonSwitchLinked

void ButtonSwitchLinked::Reflect(TypeBuilder& t) {
    t.Field<&ButtonSwitchLinked::isOn>("isOn");
    t.Field<&ButtonSwitchLinked::canOn>("canOn");
    t.Field<&ButtonSwitchLinked::singleShot>("singleShot");
    t.Field<&ButtonSwitchLinked::onSoundClip>("onSoundClip");
    t.Field<&ButtonSwitchLinked::offSoundClip>("offSoundClip");
    t.Field<&ButtonSwitchLinked::touchListeners>("touchListeners");
    t.Field<&ButtonSwitchLinked::onTranslate>("onTranslate");
    t.Field<&ButtonSwitchLinked::offTranslate>("offTranslate");
    t.Field<&ButtonSwitchLinked::onRotate>("onRotate");
    t.Field<&ButtonSwitchLinked::offRotate>("offRotate");
    t.Handler<&ButtonSwitchLinked::OnLinkedTouch>(msg::OnLinkedTouch);
    t.Handler<&ButtonSwitchLinked::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void ButtonSwitchLinked::Start() {
    dis = GetBehaviour<Disassemble>();
}

void ButtonSwitchLinked::OnLinkedTouch(bool on) {
    if (PartOff(dis) || !canOn) return;
    // This also ends a ring of linked switches: isOn is set before the state is sent, so a message
    // that comes back round finds its own state here and stops.
    if (on == isOn) return;  // a repeat of the current state is not passed on
    isOn = on;
    Transform& tr = GetTransform();
    tr.Translate(isOn ? onTranslate : offTranslate, Space::Self);
    tr.Rotate(isOn ? onRotate : offRotate, Space::Self);
    if (singleShot) canOn = false;
    PlayButtonClick(*this, isOn, onSoundClip, offSoundClip);
    SendTouch(touchListeners, isOn);
}

void ButtonSwitchLinked::OnLinkedDisassemble(DisassembleState state) {
    if (state != DisassembleState::Assembled) canOn = false;
}

}  // namespace tf

/*
 * Adds each touched key to a buffer in the scene's KeypadMemory, so separate key objects build one
 * number together. The telephone keeps text and copies it to the screen; the safe keeps an integer
 * and compares it with the key's own combination after each digit. A match unlocks the handle and
 * the parts under the keypad's parent, then plays the unlock sound after a pause.
 */
#include <string>

#include "devices/device_sound.h"
#include "devices/electronics.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/scene/log.h"
#include "platform/ui/ui_graphics.h"

namespace tf {

TF_BEHAVIOUR(PhoneKeypad);
TF_BEHAVIOUR(SafeKeypad);

namespace {

constexpr float kUnlockSoundDelay = 0.5f;  // game seconds after the last beep
constexpr int kSafeCodes = 10000;          // four decimal digits

}  // namespace

// ---- PhoneKeypad -------------------------------------------------------------------------

void PhoneKeypad::Reflect(TypeBuilder& t) {
    t.Field<&PhoneKeypad::screenText>("screenText");
    t.Field<&PhoneKeypad::myNumber>("myNumber");
    t.Field<&PhoneKeypad::beepSoundClip>("beepSoundClip");
    t.Field<&PhoneKeypad::canOn>("canOn");
    t.Field<&PhoneKeypad::digitLimit>("digitLimit");
    t.Field<&PhoneKeypad::clearScreenOnDisassemble>("clearScreenOnDisassemble");
    t.Field<&PhoneKeypad::listeners>("listeners");
    t.Handler<&PhoneKeypad::OnTouch>(msg::OnTouch);
    t.Handler<&PhoneKeypad::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

const std::string& PhoneKeypad::currentCombination() const {
    return GetScene().Service<KeypadMemory>().phone;
}

void PhoneKeypad::Start() {
    dis = GetBehaviour<Disassemble>();
    if (digitLimit <= 0) {
        Log::Error("PhoneKeypad " + Owner().Path() + ": digitLimit " + std::to_string(digitLimit) +
                   " refused; " + std::to_string(kDefaultDigitLimit) + " kept");
        digitLimit = kDefaultDigitLimit;
    }
}

void PhoneKeypad::OnTouch() {
    if (!canOn || (dis && dis->GetDisassembled())) return;
    std::string& typed = GetScene().Service<KeypadMemory>().phone;
    typed += myNumber;
    // The limit is checked again because a negative value would become a huge size in the cast.
    const std::size_t keep =
        static_cast<std::size_t>(digitLimit > 0 ? digitLimit : kDefaultDigitLimit);
    // Drops the oldest characters: with a limit of 8, "12345678" and then "9" leave "23456789".
    if (typed.size() > keep) typed.erase(0, typed.size() - keep);
    Log::Trace("currentCombination: " + typed);
    if (TextMesh* screen = screenText.Get()) screen->text = typed;
    PlayOnceAt(*this, beepSoundClip, "Beep sound");
}

// Every state but Assembled turns the key off, and nothing here turns it on again. Just the screen
// text is cleared; the typed digits stay in KeypadMemory.
void PhoneKeypad::OnLinkedDisassemble(DisassembleState state) {
    if (state == DisassembleState::Assembled) return;
    canOn = false;
    if (clearScreenOnDisassemble) {
        if (TextMesh* screen = screenText.Get()) screen->text.clear();
    }
    for (const Ref<SceneObject>& l : listeners)
        Send(l, msg::OnLinkedDisassemble, state);
}

// ---- SafeKeypad --------------------------------------------------------------------------

void SafeKeypad::Reflect(TypeBuilder& t) {
    t.Field<&SafeKeypad::safeDoorHandle>("safeDoorHandle");
    t.Field<&SafeKeypad::combination>("combination");
    t.Field<&SafeKeypad::myNumber>("myNumber");
    t.Field<&SafeKeypad::beepSoundClip>("beepSoundClip");
    t.Field<&SafeKeypad::unlockSoundClip>("unlockSoundClip");
    t.Handler<&SafeKeypad::OnTouch>(msg::OnTouch);
}

int SafeKeypad::currentCombination() const {
    return GetScene().Service<KeypadMemory>().safe;
}

void SafeKeypad::Start() {
    dis = GetBehaviour<Disassemble>();
    const std::string at = "SafeKeypad " + Owner().Path() + ": ";
    if (myNumber < 0 || myNumber > 9)
        Log::Error(at + "myNumber " + std::to_string(myNumber) +
                   " is not a digit; the key types nothing");
    // Such a code is only logged, and it can never match because the typed number stays within 0
    // to 9999.
    if (combination < 0 || combination >= kSafeCodes)
        Log::Error(at + "combination " + std::to_string(combination) + " is not a four-digit code");
}

void SafeKeypad::OnTouch() {
    StartSequence(Press());
}

Sequence SafeKeypad::Press() {
    // The unlocking below also sets canDisassemble on a key that has a Disassemble, so that key
    // types nothing more afterwards.
    if ((dis && dis->canDisassemble) || myNumber < 0 || myNumber > 9) co_return;
    int& typed = GetScene().Service<KeypadMemory>().safe;
    // Shifts the digit in and drops the oldest: 1234 and then 5 gives 12345 % 10000 = 2345. The
    // largest intermediate value is 99999. Leading zeros are not kept, so the code 0042 is 42.
    typed = (myNumber + typed * 10) % kSafeCodes;
    Log::Trace("currentCombination: " + std::to_string(typed));
    PlayOnceAt(*this, beepSoundClip, "Beep sound");
    if (typed != combination) co_return;
    Log::Trace("unlocked combination");
    if (Disassemble* handle = safeDoorHandle.Get()) {
        handle->canDisassemble = true;
        handle->disassembleOnExceedConstraint = false;
    }
    // The search starts at the parent so that it reaches the neighbouring keys as well as this
    // one.
    if (SceneObject* parent = Owner().Parent()) {
        for (Disassemble* part : parent->GetBehavioursInChildren<Disassemble>(true))
            part->canDisassemble = true;
    }
    // The unlocking is already done at this point, so a missing clip costs only the sound.
    if (!unlockSoundClip) co_return;
    co_await seconds(kUnlockSoundDelay);
    PlayOnceAt(*this, unlockSoundClip, "Unlock sound");
}

}  // namespace tf

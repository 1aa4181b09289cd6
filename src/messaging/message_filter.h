// Forwards a chosen set of messages that reach its object to other objects, optionally
// under another name. Level data wires mechanisms together with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parts/disassemble_state.h"
#include "platform/scene/scene.h"

namespace tf {

class MessageFilter : public Behaviour {
public:
    std::vector<std::string> allowMessages;      // names that pass; all others are dropped
    std::vector<std::string> translateMessages;  // element i renames allowMessages[i]
    std::vector<Ref<SceneObject>> listeners;     // forwarded to, in order

    // True when `msg` is one of allowMessages (exact, case-sensitive).
    bool CheckFilter(std::string_view msg) const;
    // The name `msg` is forwarded under: the translation of the first matching entry
    // that has one, else `msg` itself.
    std::string_view CheckTranslate(std::string_view msg) const;

    void OnLinkedDisassemble(DisassembleState state);
    void OnLinkedTouch(bool on);
    void OnLinkedRotation(float angle);
    void OnLinkedRotationFree(Quat rotation);
    void OnLinkedAnimate(float value);
    void OnDragStop();
    void OnBreak(float speed);
    void OnLaunchBegin();
    void OnLaunchComplete();
    void OnTouch();
    void OnContactBegin(const CollisionRecord& collision);
    void OnTriggerEnter(Ref<Collider> other);
    void OnTriggerStay(Ref<Collider> other);
    void OnJointBreak(float breakForce);

    static void Reflect(TypeBuilder& t);

private:
    void Forward(MessageName name, const MessageValue& value);
};

}  // namespace tf

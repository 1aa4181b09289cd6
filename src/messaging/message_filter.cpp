/*
 * Relays messages that reach its object to a list of listeners, as level data chooses. The
 * handlers only wrap their argument and call Forward, which checks the name against the allowed
 * ones, applies a translation, resolves the result to an interned name and sends it to the
 * listeners in order. A renamed message still carries the value of the original one.
 */
#include "messaging/message_filter.h"

#include "messaging/messages.h"
#include "platform/physics/collider.h"

namespace tf {

TF_BEHAVIOUR(MessageFilter);

void MessageFilter::Reflect(TypeBuilder& t) {
    t.Field<&MessageFilter::allowMessages>("allowMessages");
    t.Field<&MessageFilter::translateMessages>("translateMessages");
    t.Field<&MessageFilter::listeners>("listeners");
    // Only messages bound in this function can reach Forward. Allowing a further name in level
    // data has no effect until it has a handler and a line here.
    t.Handler<&MessageFilter::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&MessageFilter::OnLinkedTouch>(msg::OnLinkedTouch);
    t.Handler<&MessageFilter::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&MessageFilter::OnLinkedRotationFree>(msg::OnLinkedRotationFree);
    t.Handler<&MessageFilter::OnLinkedAnimate>(msg::OnLinkedAnimate);
    t.Handler<&MessageFilter::OnDragStop>(msg::OnDragStop);
    t.Handler<&MessageFilter::OnBreak>(msg::OnBreak);
    t.Handler<&MessageFilter::OnLaunchBegin>(msg::OnLaunchBegin);
    t.Handler<&MessageFilter::OnLaunchComplete>(msg::OnLaunchComplete);
    t.Handler<&MessageFilter::OnTouch>(msg::OnTouch);
    // The engine events pass through the same filter, so allowMessages must hold the text of their
    // own names.
    t.Handler<&MessageFilter::OnContactBegin>(events::ContactBegin);
    t.Handler<&MessageFilter::OnTriggerEnter>(events::TriggerEnter);
    t.Handler<&MessageFilter::OnTriggerStay>(events::TriggerStay);
    t.Handler<&MessageFilter::OnJointBreak>(events::JointBreak);
}

bool MessageFilter::CheckFilter(std::string_view msg) const {
    for (const std::string& allowed : allowMessages) {
        if (allowed == msg) return true;
    }
    // An empty list ends here for every name, so a filter that has not been set up forwards
    // nothing.
    return false;
}

// The returned view points into translateMessages or at the caller's text, so it is good only
// while that list is unchanged. Forward has finished with it before the first send.
std::string_view MessageFilter::CheckTranslate(std::string_view msg) const {
    // The lists pair up by index and the second may be shorter. With OnTouch and OnDragStop
    // allowed and OnOpen as the only translation, OnTouch goes out as OnOpen and OnDragStop keeps
    // its name.
    for (std::size_t i = 0; i < allowMessages.size(); ++i) {
        // A match without a translation of its own lets a later entry of the same name
        // carry one.
        if (allowMessages[i] == msg && i < translateMessages.size()) return translateMessages[i];
    }
    return msg;
}

void MessageFilter::Forward(MessageName name, const MessageValue& value) {
    if (!CheckFilter(name.Text())) return;
    std::string_view to = CheckTranslate(name.Text());
    // An unchanged name is already interned and is used as it is; only a translation, which is
    // free text from level data, needs the lookup and can fail it.
    std::optional<MessageName> renamed =
        to == name.Text() ? std::optional<MessageName>(name) : MessageName::Lookup(to);
    if (!renamed) return;  // a name no behaviour handles
    // By index, with a handle per step: a listener may change this filter's lists.
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        Ref<SceneObject> target = listeners[i];
        if (target) Send(target, *renamed, value);
    }
}

void MessageFilter::OnLinkedDisassemble(DisassembleState state) {
    // The state converts to a temporary MessageValue that lives until Forward returns, so it
    // outlasts the whole loop over the listeners.
    Forward(msg::OnLinkedDisassemble, state);
}
void MessageFilter::OnLinkedTouch(bool on) {
    Forward(msg::OnLinkedTouch, on);
}
void MessageFilter::OnLinkedRotation(float angle) {
    Forward(msg::OnLinkedRotation, angle);
}
void MessageFilter::OnLinkedRotationFree(Quat rotation) {
    Forward(msg::OnLinkedRotationFree, rotation);
}
void MessageFilter::OnLinkedAnimate(float value) {
    Forward(msg::OnLinkedAnimate, value);
}
void MessageFilter::OnDragStop() {
    // The empty braces make a default value, because this message carries none; the other handlers
    // without an argument do the same.
    Forward(msg::OnDragStop, {});
}
void MessageFilter::OnBreak(float speed) {
    Forward(msg::OnBreak, speed);
}
void MessageFilter::OnLaunchBegin() {
    Forward(msg::OnLaunchBegin, {});
}
void MessageFilter::OnLaunchComplete() {
    Forward(msg::OnLaunchComplete, {});
}
void MessageFilter::OnTouch() {
    Forward(msg::OnTouch, {});
}
void MessageFilter::OnContactBegin(const CollisionRecord& collision) {
    Forward(events::ContactBegin, collision);
}
void MessageFilter::OnTriggerEnter(Ref<Collider> other) {
    Forward(events::TriggerEnter, MessageValue(other));
}
void MessageFilter::OnTriggerStay(Ref<Collider> other) {
    Forward(events::TriggerStay, MessageValue(other));
}
void MessageFilter::OnJointBreak(float breakForce) {
    Forward(events::JointBreak, breakForce);
}

}  // namespace tf

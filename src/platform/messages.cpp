// Delivery of named messages:
// 1. synchronous and re-entrant: every handler runs before Send returns, and handlers may
//    send further messages;
// 2. only the behaviours of the target object receive it, never its parent or children;
// 3. every behaviour with a handler of the name runs it, in the order on the object;
//    behaviours added during the delivery do not receive it, destroyed ones stop at once;
// 4. a handler without a parameter runs for any value and ignores it; a handler whose
//    parameter does not fit the value's kind is skipped with an error line;
// 5. a switched-off object receives nothing; a switched-off behaviour still receives;
// 6. listener lists are walked in order, skipping empty and destroyed entries;
// 7. no receiver is required unless the sender asks for one (then a missing one is an
//    error line). A chain of nested sends deeper than kMaxMessageDepth is cut with an
//    error line, and the rest of that chain is dropped.
#include "platform/log.h"
#include "platform/scene.h"

namespace tf {
namespace {

void ReportMissingReceiver(const SceneObject* target, MessageName name) {
    Log::Error("Message " + std::string(name.Text()) + " has no receiver on " +
               (target ? target->Path() : std::string("a missing object")));
}

void ReportKindMismatch(const SceneObject& target, const Behaviour& b, MessageName name,
                        const HandlerInfo& h, const MessageValue& value) {
    Log::Error("Message " + std::string(name.Text()) + " to " + target.Path() + " carries " +
               std::string(KindName(value.Kind())) + " but " + b.Type().Name() + "." +
               std::string(name.Text()) + " takes " + std::string(KindName(h.param)) +
               "; handler skipped");
}

}  // namespace

int Send(SceneObject* target, MessageName name, const MessageValue& value, Receiver receiver) {
    if (!target || !target->IsAlive() || !target->ActiveInHierarchy()) {
        if (receiver == Receiver::Required) ReportMissingReceiver(target, name);
        return 0;
    }
    Scene& scene = target->GetScene();
    if (scene.chainCut_) return 0;
    if (scene.messageDepth_ >= kMaxMessageDepth) {
        scene.chainCut_ = true;
        Log::Error("Message chain deeper than " + std::to_string(kMaxMessageDepth) +
                   " sends (a loop of listeners?) cut at " + std::string(name.Text()) + " to " +
                   target->Path());
        return 0;
    }
    ++scene.messageDepth_;
    int ran = 0;
    const std::size_t count = target->Behaviours().size();
    for (std::size_t i = 0; i < count; ++i) {
        // Indexed each time: a handler may add behaviours and move the list.
        Behaviour& b = *target->Behaviours()[i];
        if (!b.IsAlive()) continue;
        const HandlerInfo* h = b.Type().FindHandler(name);
        if (!h) continue;
        if (h->takesValue && h->param != value.Kind()) {
            ReportKindMismatch(*target, b, name, *h, value);
            continue;
        }
        h->call(b, value);
        ++ran;
        if (!target->IsAlive() || !target->ActiveInHierarchy()) break;
    }
    if (--scene.messageDepth_ == 0) scene.chainCut_ = false;
    if (ran == 0 && receiver == Receiver::Required) ReportMissingReceiver(target, name);
    return ran;
}

int Send(Behaviour* target, MessageName name, const MessageValue& value, Receiver receiver) {
    if (!target || !target->IsAlive()) {
        if (receiver == Receiver::Required) ReportMissingReceiver(nullptr, name);
        return 0;
    }
    return Send(&target->Owner(), name, value, receiver);
}

int Send(SceneObject* target, std::string_view name, const MessageValue& value,
         Receiver receiver) {
    std::optional<MessageName> known = MessageName::Lookup(name);
    if (!known) {
        // Never interned: no handler anywhere has this name.
        if (receiver == Receiver::Required) ReportMissingReceiver(target, MessageName(name));
        return 0;
    }
    return Send(target, *known, value, receiver);
}

void SendToListeners(std::span<const Ref<SceneObject>> listeners, MessageName name,
                     const MessageValue& value) {
    for (const Ref<SceneObject>& l : listeners) {
        if (SceneObject* o = l.Get()) Send(o, name, value);
    }
}

}  // namespace tf

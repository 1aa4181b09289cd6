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
#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {
namespace {

// Error paths stay out of line so that the delivery loop keeps its registers.
[[gnu::cold, gnu::noinline]] void ReportMissingReceiver(const SceneObject* target,
                                                        MessageName name) {
    Log::Error("Message " + std::string(name.Text()) + " has no receiver on " +
               (target ? target->Path() : std::string("a missing object")));
}

[[gnu::cold, gnu::noinline]] void ReportKindMismatch(const SceneObject& target, const Behaviour& b,
                                                     MessageName name, const HandlerInfo& h,
                                                     const MessageValue& value) {
    Log::Error("Message " + std::string(name.Text()) + " to " + target.Path() + " carries " +
               std::string(KindName(value.Kind())) + " but " + b.Type().Name() + "." +
               std::string(name.Text()) + " takes " + std::string(KindName(h.param)) +
               "; handler skipped");
}

[[gnu::cold, gnu::noinline]] void ReportChainCut(const SceneObject& target, MessageName name) {
    Log::Error("Message chain deeper than " + std::to_string(kMaxMessageDepth) +
               " sends (a loop of listeners?) cut at " + std::string(name.Text()) + " to " +
               target.Path());
}

}  // namespace

int Send(SceneObject* target, MessageName name, const MessageValue& value, Receiver receiver) {
    if (!target || !target->ActiveInHierarchy()) [[unlikely]] {
        if (receiver == Receiver::Required) ReportMissingReceiver(target, name);
        return 0;
    }
    Scene& scene = target->GetScene();
    // Once a chain is cut the limit drops to 0, so the rest of it fails here at once.
    if (scene.messageDepth_ >= scene.messageDepthLimit_) [[unlikely]] {
        if (scene.messageDepthLimit_ > 0) ReportChainCut(*target, name);
        scene.messageDepthLimit_ = 0;
        return 0;
    }
    ++scene.messageDepth_;
    int ran = 0;
    const std::uint32_t id = name.Id();
    const std::size_t count = target->dispatch_.size();
    // Runs the handler of behaviour i, if it has one; false once the object stops
    // receiving. Indexed each time: a handler may add behaviours and move the list.
    auto deliver = [&](std::size_t i) {
        const SceneObject::Dispatch& d = target->dispatch_[i];
        if (id >= d.slotCount) return true;
        const std::uint16_t slot = d.slots[id];
        if (!slot) return true;
        Behaviour& b = *d.behaviour;
        if (!b.IsAlive()) return true;
        const HandlerInfo* h = d.handlers + (slot - 1);
        if (h->takesValue && h->param != value.Kind()) [[unlikely]] {
            ReportKindMismatch(*target, b, name, *h, value);
            return true;
        }
        h->call(b, value);
        ++ran;
        return target->ActiveInHierarchy();  // destroyed or switched off by the handler
    };
    // The first 64 behaviours go by the object's cached mask of those that handle the
    // message; any further ones are scanned.
    std::uint64_t mask = target->HandlerMask(id);
    bool receiving = true;
    while (mask && receiving) {
        std::size_t i = static_cast<std::size_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        receiving = deliver(i);
    }
    for (std::size_t i = 64; i < count && receiving; ++i)
        receiving = deliver(i);
    if (--scene.messageDepth_ == 0) scene.messageDepthLimit_ = kMaxMessageDepth;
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

int Send(SceneObject* target, std::string_view name, const MessageValue& value, Receiver receiver) {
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

/*
 * Counts release reports down in `state` and, on the last, hands loose children up one level and
 * lets its own part go. Handed-on children are recorded as attached by a Reparenter on the parent,
 * so a later detach there leaves them in place.
 */
#include "parts/reparenter.h"

#include <algorithm>

#include "messaging/messages.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(Reparenter);

void Reparenter::Reflect(TypeBuilder& t) {
    t.Field<&Reparenter::attachedObjects>("attachedObjects");
    t.Field<&Reparenter::state>("state");
    t.Field<&Reparenter::disassembleOnDetach>("disassembleOnDetach");
    t.Handler<&Reparenter::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
    t.Handler<&Reparenter::Detach>("Detach");
    t.Handler<&Reparenter::AddAttached>("AddAttached");
}

void Reparenter::Start() {
    dis = Ref<Disassemble>(GetBehaviour<Disassemble>());
}

// A message may arrive before the start hook (a fastener released in the first frame).
Disassemble* Reparenter::Part() {
    if (!dis) dis = Ref<Disassemble>(GetBehaviour<Disassemble>());
    return dis.Get();
}

// Reports are ignored once its own part has exploded. Starting from 4, the fourth release finds
// `before` at 1 and detaches; later ones take the count to 0 and below without detaching again.
void Reparenter::OnLinkedDisassemble(DisassembleState partState) {
    Disassemble* part = Part();
    if (part && part->isExploded) return;
    Log::Trace(Owner().Name() + " reparenter recv");
    if (partState != DisassembleState::Disassembled) return;
    int before = state--;
    if (before == 1) Detach();
}

void Reparenter::Detach() {
    if (SceneObject* parent = Owner().Parent()) {
        Reparenter* next = parent->GetBehaviour<Reparenter>();
        // A snapshot: reparenting changes the child list.
        std::vector<SceneObject*> children = Owner().Children();
        for (SceneObject* child : children) {
            if (IsAttached(*child)) continue;
            Log::Trace("reparent " + child->Name() + " to " + parent->Name());
            child->SetParent(parent, true);
            if (next) next->AddAttached(child);
        }
    }
    if (Disassemble* part = Part(); part && disassembleOnDetach) {
        part->OnDisassemble();
        part->OnDisassemble();
    }
    // Sent last, so handlers find the children already moved and the part already released.
    Send(Owner(), msg::OnDetach);
}

void Reparenter::AddAttached(SceneObject* object) {
    if (object) attachedObjects.emplace_back(object);
}

// Compares object addresses, so an empty reference in the list matches no child.
bool Reparenter::IsAttached(const SceneObject& object) const {
    return std::any_of(attachedObjects.begin(), attachedObjects.end(),
                       [&](const Ref<SceneObject>& r) { return r.Get() == &object; });
}

}  // namespace tf

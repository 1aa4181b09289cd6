#include "parts/breakable.h"

#include <string>

#include "camera/touch_anim.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "weapons/bomb.h"

namespace tf {

TF_BEHAVIOUR(Breakable);
TF_BEHAVIOUR(Demolish);

namespace {

// Takes a part off completely.
void TakeOff(Disassemble& part) {
    const Ref<Disassemble> keep(&part);
    part.OnDisassemble();
    if (keep) part.OnDisassemble();
}

// The renderers and colliders of the piece's own object.
void Reveal(SceneObject& piece) {
    for (MeshRenderer* r : piece.GetBehaviours<MeshRenderer>())
        r->SetEnabled(true);
    for (Collider* c : piece.GetBehaviours<Collider>())
        c->SetEnabled(true);
}

}  // namespace

// ---- Breakable

void Breakable::Reflect(TypeBuilder& t) {
    t.Field<&Breakable::breakSound>("breakSound");
    t.Field<&Breakable::breakThreshold>("breakThreshold");
    t.Field<&Breakable::breakListeners>("breakListeners");
    t.Field<&Breakable::selfDestruct>("selfDestruct");
    t.Field<&Breakable::breakOnDisassemble>("breakOnDisassemble");
    t.Field<&Breakable::disassembleChildren>("disassembleChildren");
    t.Handler<&Breakable::OnContactBegin>(events::ContactBegin);
    t.Handler<&Breakable::OnExplode>(msg::OnExplode);
    t.Handler<&Breakable::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void Breakable::Start() {
    CollectPieces();
}

void Breakable::CollectPieces() {
    if (collected_) return;
    collected_ = true;
    pieces.clear();
    for (SceneObject* child : Owner().Children()) {
        if (!child->GetBehaviour<Disassemble>()) pieces.emplace_back(child);
    }
}

void Breakable::OnContactBegin(const CollisionRecord& collision) {
    if (broken) return;
    const float speed = glm::length(collision.relativeVelocity);
    if (!(speed > breakThreshold)) return;
    Break(nullptr);
    Tell(speed);
}

void Breakable::OnExplode(Bomb* bomb) {
    if (broken) return;
    Log::Trace("breakable explode");
    Break(bomb);
    Tell(0);
}

void Breakable::OnLinkedDisassemble(DisassembleState) {
    if (broken || !breakOnDisassemble) return;
    Break(nullptr);
    Tell(0);
}

void Breakable::Tell(float speed) {
    // A copy: a listener may change the list.
    const std::vector<Ref<SceneObject>> hearers = breakListeners;
    SendToListeners(hearers, msg::OnBreak, speed);
}

void Breakable::Break(Bomb* bomb) {
    CollectPieces();
    broken = true;
    const Ref<Bomb> blast(bomb);
    std::vector<Ref<SceneObject>> freed;
    for (const Ref<SceneObject>& entry : pieces) {
        SceneObject* piece = entry.Get();
        if (!piece || !piece->GetBehaviour<PrepRigidbody>()) continue;
        Reveal(*piece);
        Disassemble* part = piece->GetBehaviour<Disassemble>();
        if (!part) {
            part = &piece->AddBehaviour<Disassemble>();
            part->isOptional = true;
            piece->AddBehaviour<TouchAnim>();
            if (blast) part->OnExplode(blast.Get());
        }
        if (TouchAnimLinked* linked = piece->GetBehaviour<TouchAnimLinked>()) {
            linked->OnLinkedDeselected();
            GetScene().Destroy(*linked);
        }
        TakeOff(*part);
        freed.push_back(entry);
    }

    if (breakSound) {
        PlayClipAt(GetScene(), *breakSound.data, GetTransform().Position(), "Break sound");
    }

    for (const Ref<SceneObject>& entry : std::vector<Ref<SceneObject>>(disassembleChildren)) {
        SceneObject* child = entry.Get();
        if (Disassemble* part = child ? child->GetBehaviour<Disassemble>() : nullptr)
            TakeOff(*part);
    }

    if (selfDestruct && IsAlive()) {
        // The pieces that came off stay in the world when the breakable goes.
        for (const Ref<SceneObject>& entry : freed) {
            SceneObject* piece = entry.Get();
            if (piece && piece->IsChildOf(Owner())) piece->SetParent(nullptr, true);
        }
        GetScene().Destroy(Owner());
    }
}

// ---- Demolish

void SupportBeam::Reflect(RecordBuilder& r) {
    r.Field<&SupportBeam::weightage>("weightage");
    r.Field<&SupportBeam::dis>("dis");
}

void Demolish::Reflect(TypeBuilder& t) {
    t.Field<&Demolish::supportThreshold>("supportThreshold");
    t.Field<&Demolish::supports>("supports");
    t.Field<&Demolish::demolishState>("demolishState");
}

void Demolish::Start() {
    dis0 = Ref<Disassemble>(GetBehaviour<Disassemble>());
}

bool Demolish::Holds(const Disassemble& support) const {
    if (support.GetDisassembleState() != DisassembleState::Assembled) return false;
    const SceneObject* structure = dis0 ? &dis0->Owner() : nullptr;
    for (const SceneObject* o = support.Owner().Parent(); o; o = o->Parent()) {
        const Disassemble* part = o->GetBehaviour<Disassemble>();
        if (!part) return true;
        if (part->GetDisassembleState() == DisassembleState::Assembled) continue;
        // A loose ancestor still carries the support when it carries the structure too.
        if (!structure || !structure->IsChildOf(*o) || o == structure) return false;
    }
    return true;
}

float Demolish::HoldingWeight() const {
    float sum = 0;
    for (const SupportBeam& beam : supports) {
        const Disassemble* support = beam.dis.Get();
        if (support && Holds(*support)) sum += beam.weightage;
    }
    return sum;
}

void Demolish::FixedUpdate() {
    if (supports.empty() || demolishState == DemolishState::Demolished) return;
    Disassemble* structure = dis0.Get();
    if (!structure) return;
    if (HoldingWeight() > supportThreshold) return;
    Log::Trace(Owner().Path() + " collapse");
    demolishState = DemolishState::Demolished;
    TakeOff(*structure);
}

}  // namespace tf

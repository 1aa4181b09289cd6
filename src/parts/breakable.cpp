/*
 * Breaks an object once, after a hard contact, a blast or a linked disassemble message. Each
 * trigger tests broken, runs Break and then Tell, so listeners hear of it after the pieces have
 * been taken off. Break works through the list that CollectPieces fills a single time, and gives
 * pieces the components they need to behave as loose parts.
 */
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

namespace {

// Takes a part off completely.
void TakeOff(Disassemble& part) {
    // The first call loosens and the second releases. Listeners told in between may destroy the
    // part, so the handle is tested before the second call.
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
    // Break can come before Start, so both call this and the first one wins. A later pass would
    // miss pieces that Break has already given a Disassemble.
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
    // An impact at exactly the threshold does not break it, and written this way a speed that is
    // not a number does not either.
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
    // Set before any part comes off, because the messages sent while taking parts off can lead
    // back to these handlers.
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
            // Must be set before the blast or TakeOff, since both report the part as off and the
            // report depends on it.
            part->isOptional = true;
            piece->AddBehaviour<TouchAnim>();
            // A blast that takes effect leaves the part Disassembled, and TakeOff below then does
            // nothing. If the part ignores the blast, TakeOff still releases it.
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

    // Walks a copy, as listeners told by TakeOff may change the list.
    for (const Ref<SceneObject>& entry : std::vector<Ref<SceneObject>>(disassembleChildren)) {
        SceneObject* child = entry.Get();
        if (Disassemble* part = child ? child->GetBehaviour<Disassemble>() : nullptr)
            TakeOff(*part);
    }

    // A listener may already have destroyed this breakable during the steps above.
    if (selfDestruct && IsAlive()) {
        // The pieces that came off stay in the world when the breakable goes.
        for (const Ref<SceneObject>& entry : freed) {
            SceneObject* piece = entry.Get();
            // A piece can still be a child here, because Release detaches a part only from a
            // parent with a body or a prepared one.
            if (piece && piece->IsChildOf(Owner())) piece->SetParent(nullptr, true);
        }
        GetScene().Destroy(Owner());
    }
}

}  // namespace tf

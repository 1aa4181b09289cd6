/*
 * Turns an arrival at a zone into a crash. Trigger events, contact events and the bounds test in
 * FixedUpdate all end in Arrival, which filters by onCollisionWith, collects the parts still
 * assembled, has Crash loosen and blast them, and then switches objects on. Messages sent on the
 * way can change or destroy this object, so the code works on copied lists and checks IsAlive
 * before it goes on. Two small behaviours pass an explosion on and delete an object whose part has
 * come loose.
 */
#include "messaging/linked_crash.h"

#include <algorithm>

#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "weapons/bomb.h"

namespace tf {

TF_BEHAVIOUR(LinkedCrash);
TF_BEHAVIOUR(LinkedExplode);
TF_BEHAVIOUR(LinkedDestroy);

namespace {
// The part component recognises this name: a crash knocks parts off without counting as
// an explosion.
constexpr const char* kDummyName = "LinkedCrash Dummy";
}  // namespace

void LinkedCrash::Reflect(TypeBuilder& t) {
    t.Field<&LinkedCrash::onCollisionWith>("onCollisionWith");
    t.Field<&LinkedCrash::disassembleThese>("disassembleThese");
    t.Field<&LinkedCrash::enableThese>("enableThese");
    t.Field<&LinkedCrash::crashSound>("crashSound");
    t.Field<&LinkedCrash::listeners>("listeners");
    t.Handler<&LinkedCrash::OnTriggerEnter>(events::TriggerEnter);
    t.Handler<&LinkedCrash::OnContactBegin>(events::ContactBegin);
}

void LinkedCrash::FixedUpdate() {
    if (GetBehaviour<Rigidbody>()) return;
    const Collider* own = GetBehaviour<Collider>();
    if (!own) return;
    // A snapshot: an arrival may switch objects on and change the list's objects.
    const std::vector<Ref<SceneObject>> watched = onCollisionWith;
    for (const Ref<SceneObject>& entry : watched) {
        SceneObject* x = entry.Get();
        if (!x || x->GetBehaviour<Rigidbody>()) continue;
        const Collider* theirs = x->GetBehaviour<Collider>();
        if (!theirs || !Intersects(own->Bounds(), theirs->Bounds())) continue;
        // Runs again on every physics step while the bounds overlap. A part no longer Assembled is
        // not knocked off again, but enableThese is switched on each time.
        Arrival(*theirs, GetTransform().Position());
        // The arrival's messages may have ended this object's life, and own must not be used after
        // that.
        if (!IsAlive()) return;
    }
}

void LinkedCrash::OnTriggerEnter(Ref<Collider> other) {
    if (const Collider* c = other.Get()) Arrival(*c, GetTransform().Position());
}

void LinkedCrash::OnContactBegin(const CollisionRecord& collision) {
    const Collider* c = collision.collider.Get();
    if (!c) return;
    // Only the first contact counts. The empty case needs its own answer because front() on an
    // empty vector is undefined.
    const Vec3 point =
        collision.contacts.empty() ? GetTransform().Position() : collision.contacts.front().point;
    Arrival(*c, point);
}

void LinkedCrash::Arrival(const Collider& other, Vec3 point) {
    const SceneObject* arrived = &other.Owner();
    // Matches by object identity. An entry whose object is gone reads as null and cannot match,
    // since arrived is the address of a live owner.
    const auto it =
        std::find_if(onCollisionWith.begin(), onCollisionWith.end(),
                     [arrived](const Ref<SceneObject>& r) { return r.Get() == arrived; });
    if (it == onCollisionWith.end()) return;
    // Copied out of the list because the crash may change onCollisionWith and leave the iterator
    // invalid before x is sent to the listeners.
    const Ref<SceneObject> x = *it;

    std::vector<Disassemble*> parts;
    for (const Ref<SceneObject>& entry : disassembleThese) {
        SceneObject* o = entry.Get();
        Disassemble* part = o ? o->GetBehaviour<Disassemble>() : nullptr;
        if (part && part->GetDisassembleState() == DisassembleState::Assembled)
            parts.push_back(part);
    }
    // With no assembled part left there is no sound and no OnLinkedCrash, but the switching on
    // below still happens.
    if (!parts.empty()) {
        // Copies: the crash may reach this zone again through the parts' listeners.
        const std::vector<Ref<SceneObject>> hearers = listeners;
        const AssetRef<AudioClip> sound = crashSound;
        const Vec3 at = GetTransform().Position();
        Crash(parts, point);
        if (sound) PlayClipAt(GetScene(), *sound.data, at, "Crash sound");
        SendToListeners(hearers, msg::OnLinkedCrash, MessageValue(x));
        if (!IsAlive()) return;
    }
    const std::vector<Ref<SceneObject>> switched = enableThese;
    for (const Ref<SceneObject>& entry : switched) {
        if (SceneObject* o = entry.Get()) o->SetActive(true);
    }
}

void LinkedCrash::Crash(const std::vector<Disassemble*>& parts, Vec3 point) {
    // Handles: knocking one part off may destroy another.
    std::vector<Ref<Disassemble>> held(parts.begin(), parts.end());
    for (const Ref<Disassemble>& ref : held) {
        Disassemble* part = ref.Get();
        if (!part) continue;
        part->OnDisassemble();
        part->OnDisassemble();
        // A stand-in bomb at the crash point, so the blast pushes away from the crash.
        SceneObject& dummy = GetScene().CreateObject(kDummyName);
        dummy.GetTransform().SetPosition(point);
        Bomb& bomb = dummy.AddBehaviour<Bomb>();
        bomb.explosionPos = point;
        // The handle is read again because loosening the part may have destroyed it. The bomb is
        // filled in before this point, as the hearers receive the bomb itself.
        if (Disassemble* still = ref.Get()) Send(still->Owner(), msg::OnExplode, Ref<Bomb>(&bomb));
        // Each part gets its own dummy, removed only after the message has been sent.
        GetScene().Destroy(dummy);
    }
}

void LinkedExplode::Reflect(TypeBuilder& t) {
    t.Field<&LinkedExplode::listeners>("listeners");
    t.Handler<&LinkedExplode::OnExplode>(msg::OnExplode);
}

void LinkedExplode::OnExplode(Bomb* bomb) {
    if (!bomb) return;
    const Ref<Bomb> held(bomb);
    const std::vector<Ref<SceneObject>> targets = listeners;
    for (const Ref<SceneObject>& entry : targets) {
        SceneObject* o = entry.Get();
        // A listener may bring about the end of the bomb. From then on the remaining objects are
        // neither switched on nor told.
        if (!o || !held) continue;
        o->SetActive(true);
        Send(o, msg::OnExplode, held);
    }
}

void LinkedDestroy::Reflect(TypeBuilder& t) {
    t.Field<&LinkedDestroy::destroyDelay>("destroyDelay");
    t.Handler<&LinkedDestroy::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void LinkedDestroy::OnLinkedDisassemble(DisassembleState state) {
    // Any state other than Assembled starts the delay, so it need not be Disassembled yet.
    if (state == DisassembleState::Assembled) return;
    GetScene().Destroy(Owner(), destroyDelay);
}

}  // namespace tf

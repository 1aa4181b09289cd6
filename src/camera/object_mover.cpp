/*
 * Moves objects along with another one by setting their transforms each frame. Start records the
 * offsets and Update applies them, so both behaviours depend on the arrangement found at Start.
 * ObjectMover touches only objects whose position lies inside its own collider's bounds.
 */
#include "camera/object_mover.h"

#include "parts/disassemble.h"
#include "platform/physics/collider.h"

namespace tf {

TF_BEHAVIOUR(ObjectMover);
TF_BEHAVIOUR(LensFlareMover);

void ObjectMover::Reflect(TypeBuilder& t) {
    t.Field<&ObjectMover::allowMovement>("allowMovement");
    t.Field<&ObjectMover::carriedObjects>("carriedObjects");
}

void ObjectMover::Start() {
    const Transform& own = GetTransform();
    prevPos = own.Position();
    relativePos.clear();
    for (const Ref<SceneObject>& o : carriedObjects) {
        // An empty reference still gets an entry, so that relativePos[i] goes on matching
        // carriedObjects[i].
        const Vec3 offset = o ? o->GetTransform().Position() - prevPos : Vec3(0);
        relativePos.push_back(glm::inverse(own.Rotation()) * offset);
    }
}

void ObjectMover::Update() {
    const Transform& own = GetTransform();
    const Vec3 pos = own.Position();
    const Collider* zone = GetBehaviour<Collider>();
    if (zone) {
        const Bounds bounds = zone->Bounds();
        for (std::size_t i = 0; i < carriedObjects.size() && i < relativePos.size(); ++i) {
            SceneObject* o = carriedObjects[i].Get();
            if (!o) continue;
            Transform& tr = o->GetTransform();
            if (!bounds.Contains(tr.Position())) continue;
            if (const Disassemble* d = o->GetBehaviour<Disassemble>(); d && d->GetDisassembled())
                continue;
            // Moving from x = 2 to x = 5 adds 3 to the object's x; the other branch overwrites its
            // position, dropping any other movement.
            if (allowMovement)
                tr.Translate(pos - prevPos, Space::World);
            else
                tr.SetPosition(pos + own.Rotation() * relativePos[i]);
        }
    }
    // Updated even without a collider, so a zone gained later does not apply old motion at once.
    prevPos = pos;
}

void LensFlareMover::Reflect(TypeBuilder& t) {
    t.Field<&LensFlareMover::moveCamera>("moveCamera");
}

void LensFlareMover::Start() {
    if (moveCamera)
        lensFlareDirection = GetTransform().Position() - moveCamera->GetTransform().Position();
}

void LensFlareMover::Update() {
    if (moveCamera)
        GetTransform().SetPosition(moveCamera->GetTransform().Position() + lensFlareDirection);
}

}  // namespace tf

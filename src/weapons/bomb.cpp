#include "weapons/bomb.h"

#include "parts/disassemble.h"

namespace tf {

TF_BEHAVIOUR(Bomb);

void Bomb::Reflect(TypeBuilder& t) {
    t.Field<&Bomb::radius>("radius");
    t.Field<&Bomb::power>("power");
    t.Field<&Bomb::under>("under");
    t.Field<&Bomb::explosionPos>("explosionPos");
}

SceneObject* Bomb::FindHitTargetTransform(SceneObject* colliderObject) {
    if (!colliderObject) return nullptr;
    if (colliderObject->GetBehaviour<Disassemble>()) return colliderObject;
    return colliderObject->Parent();
}

}  // namespace tf

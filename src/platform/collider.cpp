/*
 * Exposes a collider's trigger flag to reflection under the name isTrigger.
 */
#include "platform/collider.h"

namespace tf {

TF_BEHAVIOUR(Collider);

void Collider::Reflect(TypeBuilder& t) {
    t.Field<&Collider::isTrigger>("isTrigger");
}

}  // namespace tf

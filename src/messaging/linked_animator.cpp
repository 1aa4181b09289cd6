/*
 * Sends the current var1 to the listeners on every frame update, whether or not the number has
 * changed.
 */
#include "messaging/linked_animator.h"

#include "messaging/messages.h"

namespace tf {

TF_BEHAVIOUR(LinkedAnimator);

void LinkedAnimator::Reflect(TypeBuilder& t) {
    t.Field<&LinkedAnimator::var1>("var1");
    t.Field<&LinkedAnimator::listeners>("listeners");
}

void LinkedAnimator::Update() {
    SendToListeners(listeners, msg::OnLinkedAnimate, var1);
}

}  // namespace tf

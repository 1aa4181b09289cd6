// Broadcasts an animated number every frame: the object's animation writes var1 (for
// example through an AnimationPlayer curve "LinkedAnimator.var1") and the listeners hear it
// as OnLinkedAnimate, usually through a MessageFilter that renames it.
#pragma once

#include <vector>

#include "platform/scene/scene.h"

namespace tf {

class LinkedAnimator : public Behaviour {
public:
    float var1 = 0;                           // written by the object's animation
    std::vector<Ref<SceneObject>> listeners;  // hear OnLinkedAnimate (var1) every frame

    void Update() override;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

// A glass pane: a hard enough hit or a blast bursts it into the particle effects it carries
// (shards, dust). The collision sound on the same object hides the pane while the crash
// plays and removes it afterwards.
#pragma once

#include "platform/scene/scene.h"

namespace tf {

class Bomb;

class Glass : public Behaviour {
public:
    Ref<SceneObject> glass;  // the pane; may be none
    float hitthreshold = 1;  // impact speed (m/s) above which it bursts; 1000 or more: never
    bool broken = false;

    void OnContactBegin(const CollisionRecord& collision);
    void OnExplode(Bomb* bomb);
    // Every renderer of the pane off, but those of its effects.
    void HideGlass();
    // The pane goes, and is forgotten.
    void DestroyGlass();

    static void Reflect(TypeBuilder& t);

private:
    void Burst();
};

}  // namespace tf

// A zone that reacts when one of the listed objects arrives (a falling shelf hits the
// floor, a cart reaches the wall): it knocks the listed parts off and blows them away,
// switches objects on, plays its sound and tells its listeners. LinkedExplode passes an
// explosion on to other objects; LinkedDestroy removes its object once its part is loose.
#pragma once

#include <vector>

#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/scene.h"

namespace tf {

class Bomb;
class Collider;
class Disassemble;

class LinkedCrash : public Behaviour {
public:
    std::vector<Ref<SceneObject>> onCollisionWith;   // whose arrival sets off the crash
    std::vector<Ref<SceneObject>> disassembleThese;  // knocked off and exploded
    std::vector<Ref<SceneObject>> enableThese;       // switched on at every arrival
    AssetRef<AudioClip> crashSound;                  // played at the zone
    std::vector<Ref<SceneObject>> listeners;         // hear "OnLinkedCrash" (the arrival)

    void OnTriggerEnter(Ref<Collider> other);
    void OnContactBegin(const CollisionRecord& collision);
    // Without bodies no trigger events arise: the bounds stand in for them.
    void FixedUpdate() override;

    static void Reflect(TypeBuilder& t);

private:
    void Arrival(const Collider& other, Vec3 point);
    void Crash(const std::vector<Disassemble*>& parts, Vec3 point);
};

class LinkedExplode : public Behaviour {
public:
    std::vector<Ref<SceneObject>> listeners;  // switched on, then exploded, in order

    void OnExplode(Bomb* bomb);
    static void Reflect(TypeBuilder& t);
};

class LinkedDestroy : public Behaviour {
public:
    float destroyDelay = 0;  // game seconds after the part comes loose

    void OnLinkedDisassemble(DisassembleState state);
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

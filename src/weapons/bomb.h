// An explosive weapon. On "OnBomb" it waits its delay, finds every collider in reach,
// starts its effects and sound, hides itself and then tells the objects hit, one per
// frame, with "OnPreExplode" (the colliders caught) and "OnExplode" (the bomb itself);
// receivers read the blast from the fields below. The bomb object goes when it is done;
// its effects live on.
#pragma once

#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Collider;

// One effect of a blast: a copy of `explosion` (an inactive template inside the bomb's own
// template, carrying a particle system) is made and switched on after `delay` game seconds
// (0 or less: at once).
struct BombExplosion {
    float delay = 0;
    Ref<SceneObject> explosion;
    static void Reflect(RecordBuilder& r);
};

class Bomb : public Behaviour {
public:
    float radius = 5;          // metres searched for colliders; receivers' reach of the force
    float power = 10;          // receivers derive force and damage from it
    float slowMotion = 0.05f;  // above 0: the blast switches to the player's slow motion
    float under = 2;           // metres the force's origin is lowered, so that objects are lifted
    Vec3 explosionPos{0};      // world point of the blast, set when the bomb goes off
    AssetRef<AudioClip> bombSoundClip;
    std::vector<BombExplosion> bombExplosions;  // started in order; at least one expected
    float bombDelay = 0;                        // game seconds between "OnBomb" and the blast
    float explosionGroundOffset = 0;            // least height of the effects above the ground
    bool bombTrigger = false;    // armed: "OnBomb" does nothing, the middle mouse button fires
    bool syncExplosion = false;  // the last effect keeps pace with the objects processed
    std::vector<Ref<Collider>> explodingObjects;  // caught by the blast; gone ones are skipped

    // "OnBomb": the blast after bombDelay (nothing while armed). A bomb goes off once.
    void OnBomb();
    // The object a collider's blast is addressed to: the collider's own object when it
    // carries a part component, else that object's parent (null for a root).
    static SceneObject* FindHitTargetTransform(SceneObject* colliderObject);
    // Where an effect copy starts, relative to the bomb: raised so that it clears the
    // ground by explosionGroundOffset, plus the template's distance from the bomb.
    Vec3 GetGroundOffset(const SceneObject& effectTemplate) const;
    bool Exploding() const { return exploding_; }

    void Update() override;
    static void Reflect(TypeBuilder& t);

private:
    Sequence Explosion();
    void StartEffects(Ref<SceneObject>& lastCopy);
    bool exploding_ = false;
};

// The bomb travels as a message value of its own kind.
template <>
struct BehaviourMessageKind<Bomb> {
    static constexpr MessageKind kind = MessageKind::Bomb;
};

}  // namespace tf

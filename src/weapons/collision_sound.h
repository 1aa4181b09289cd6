// Impact sounds. Objects that clatter carry a CollisionSound; all of them share one pool of
// eight positional emitters per scene, so that a collapse is a rattle, not hundreds of
// sounds at once: an impact sounds only when it is hard enough, against something heavy
// enough, while fewer than two emitters play the same clip and the object is not sounding
// already. The same behaviour hides and removes the glass panes of its object around the
// crash, and can move on to other clips as its part comes off.
#pragma once

#include <vector>

#include "parts/disassemble_state.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/scene.h"

namespace tf {

// One emitter of the pool: its object (which carries the AudioSource) and the object whose
// sound it plays (none while free).
struct CollisionInfo {
    Ref<SceneObject> audioSource;
    Ref<SceneObject> source;
};

// The pool, kept by the scene. Its emitters belong to the level: when a level goes they go
// with it, and the first CollisionSound to start in the next level makes them again.
class CollisionSoundPool : public SceneService {
public:
    explicit CollisionSoundPool(Scene& scene) : scene_(scene) {}
    // Makes the emitters that do not exist (never made, or gone with a level).
    void Fill();
    std::vector<CollisionInfo> audioSources;

private:
    Scene& scene_;
};

class CollisionSound : public Behaviour {
public:
    static constexpr int maxSounds = 8;    // emitters in the pool
    static constexpr int maxPerSound = 2;  // emitters that may play one clip at once

    AssetRef<AudioClip> collisionSound;  // played on impact; none: silent
    AudioRolloff collisionRolloffMode = AudioRolloff::Linear;
    float colliderSizeThreshold = 0.1f;  // the other's mass, as a share of this one's, at least
    std::vector<AssetRef<AudioClip>> collisionSounds;  // replace collisionSound in turn
    int collisionIndex = 0;                            // the next of collisionSounds
    bool isColliding = false;                          // a sound of this one is on

    void OnContactBegin(const CollisionRecord& collision);
    // The impact sequence with the other object and the impact speed.
    void PerformCollision(SceneObject* other, float hitmag);
    void OnLinkedDisassemble(DisassembleState state);
    // A part that is off moves on to the next clip.
    void OnChangeCollisionSound(DisassembleState state);
    // The mass that an impact of `g` carries: that of the part it belongs to, the topmost of
    // the parts it hangs under; its body's mass, else its prepared mass, else 1.
    static float CalculateMass(const SceneObject* g);

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    // The sound itself, once the impact has passed the gates.
    Sequence Impact(float hitmag);
    void AdvanceClip();
};

}  // namespace tf

// Objects that break: a Breakable shatters into its prepared child pieces when it is hit
// hard, when a blast reaches it or when a linked part comes loose; the pieces are hidden and
// without collision until then, and come off as optional parts.
#pragma once

#include <vector>

#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/scene.h"

namespace tf {

class Bomb;

class Breakable : public Behaviour {
public:
    AssetRef<AudioClip> breakSound;                     // played once where it breaks
    float breakThreshold = 1;                           // impact speed (m/s) above which it breaks
    std::vector<Ref<SceneObject>> breakListeners;       // hear "OnBreak"
    bool selfDestruct = false;                          // its own object goes once broken
    bool breakOnDisassemble = false;                    // breaks on "OnLinkedDisassemble"
    std::vector<Ref<SceneObject>> disassembleChildren;  // parts taken off when it breaks

    bool IsBroken() const { return broken; }
    // The pieces: its direct children that carried no part component when it started.
    const std::vector<Ref<SceneObject>>& Pieces() const { return pieces; }

    void OnContactBegin(const CollisionRecord& collision);
    // Also called directly by an exploding parent part.
    void OnExplode(Bomb* bomb);
    void OnLinkedDisassemble(DisassembleState state);

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    void CollectPieces();
    // Breaks once, the pieces taking the blast when there is one.
    void Break(Bomb* bomb);
    void Tell(float speed);

    bool broken = false;
    bool collected_ = false;
    std::vector<Ref<SceneObject>> pieces;
};

}  // namespace tf

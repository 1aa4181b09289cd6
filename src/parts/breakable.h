// Objects that break and structures that collapse. A Breakable shatters into its prepared
// child pieces when it is hit hard, when a blast reaches it or when a linked part comes
// loose; the pieces are hidden and without collision until then, and come off as optional
// parts. Demolish takes a structure down when too few of its supports still hold it.
#pragma once

#include <vector>

#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/scene.h"

namespace tf {

class Bomb;
class Disassemble;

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

enum class DemolishState : std::int32_t { Standing = 0, Demolished = 1 };

template <>
struct EnumNames<DemolishState> {
    static constexpr std::string_view names[] = {"Standing", "Demolished"};
};

// One support of a structure and how much of it the support carries.
struct SupportBeam {
    float weightage = 1;
    Ref<Disassemble> dis;  // the support's part component
    static void Reflect(RecordBuilder& r);
};

class Demolish : public Behaviour {
public:
    float supportThreshold = 0.5f;  // collapses when the supports holding weigh this or less
    std::vector<SupportBeam> supports;
    DemolishState demolishState = DemolishState::Standing;

    // The weight of the supports that hold the structure now.
    float HoldingWeight() const;

    void Start() override;
    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    bool Holds(const Disassemble& support) const;
    Ref<Disassemble> dis0;  // the structure's own part component
};

}  // namespace tf

// A sequence of constraints for one part: a bulb that is first turned and then pulled out,
// a drawer that slides and then lifts. When the present constraint has been worked to an
// end, or the object is detached, or a part reports itself off, the next entry replaces the
// part's constraint. The object carrying it is one of its part's listeners.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "parts/disassemble_state.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Disassemble;

// What must happen for an entry to be applied.
enum class ConstraintCondition : std::int32_t {
    Disassembled = 0,       // the present constraint has been worked to one of its ends
    Detach = 1,             // the object received "OnDetach"
    LinkedDisassemble = 2,  // a part reported that it is now Disassembled
};

template <>
struct EnumNames<ConstraintCondition> {
    static constexpr std::string_view names[] = {"Disassembled", "Detach", "LinkedDisassemble"};
};

// One entry: the constraint fields it copies onto the part (as given, the slide axis is
// not normalised); the state and the loosening sound only when their set flags are on.
struct Constraint {
    ConstraintCondition constrainCondition = ConstraintCondition::Disassembled;
    Vec3 constrainDirection{0};
    bool constrainMandatory = false;
    float constrainMinDistance = 0;
    float constrainDistance = 0;
    Vec3 rotationDirection{0};
    bool rotationMandatory = false;
    float rotationMinAngle = 0;
    float rotationAngle = 0;
    bool freeRotation = false;
    bool setDisassembleState = false;
    DisassembleState disassembleState = DisassembleState::Assembled;
    bool disassembleOnExceedMinConstraint = false;
    bool disassembleOnExceedConstraint = true;
    bool renableCollisionsOnDisassemble = true;
    bool canDisassemble = true;
    bool setDisassembleSound = false;
    AssetRef<AudioClip> disassembleSound;

    static void Reflect(RecordBuilder& r);
};

class Reconstrain : public Behaviour {
public:
    std::vector<Constraint> constraints;  // applied in order, each at most once

    // The entry applied next; null when the list is empty or used up.
    const Constraint* GetCurrentConstraint() const;
    int GetConstraintIndex() const { return constraintIndex; }
    // Puts the entry's constraint on the part; its slide and turn restart at 0 in the
    // part's present frame, and a drag in progress carries on under it.
    void SetDisassemble(const Constraint& entry);

    void OnLinkedMovement(float distance);
    void OnLinkedRotation(float degrees);
    void OnLinkedDisassemble(DisassembleState state);
    void OnDetach();

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    Disassemble* Part();
    void ReachedEnd();
    // Applies the entry `index` at the end of the frame if it is still the next one and
    // waits for `trigger`.
    void Trigger(ConstraintCondition trigger);
    Sequence Apply(ConstraintCondition trigger, int index);

    int constraintIndex = 0;
    Ref<Disassemble> dis;
};

}  // namespace tf

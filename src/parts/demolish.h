// A structure that stands on weighted supports and collapses, coming off whole, once the
// supports that still hold it weigh too little.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/scene/scene.h"

namespace tf {

class Disassemble;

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

/*
 * Adds up the weights of the supports that still hold on each physics step, and takes the
 * structure's own part off once the sum is too small. Holds judges a support by its own state and
 * then by its ancestors. The Demolished state ends the checks.
 */
#include "parts/demolish.h"

#include "parts/disassemble.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(Demolish);

namespace {
// Takes a part off completely.
void TakeOff(Disassemble& part) {
    const Ref<Disassemble> keep(&part);
    part.OnDisassemble();
    if (keep) part.OnDisassemble();
}
}  // namespace

void SupportBeam::Reflect(RecordBuilder& r) {
    r.Field<&SupportBeam::weightage>("weightage");
    r.Field<&SupportBeam::dis>("dis");
}

void Demolish::Reflect(TypeBuilder& t) {
    t.Field<&Demolish::supportThreshold>("supportThreshold");
    t.Field<&Demolish::supports>("supports");
    t.Field<&Demolish::demolishState>("demolishState");
}

void Demolish::Start() {
    dis0 = Ref<Disassemble>(GetBehaviour<Disassemble>());
}

bool Demolish::Holds(const Disassemble& support) const {
    if (support.GetDisassembleState() != DisassembleState::Assembled) return false;
    const SceneObject* structure = dis0 ? &dis0->Owner() : nullptr;
    for (const SceneObject* o = support.Owner().Parent(); o; o = o->Parent()) {
        const Disassemble* part = o->GetBehaviour<Disassemble>();
        // An ancestor without a part component cannot come loose, so the walk ends here with the
        // support holding.
        if (!part) return true;
        if (part->GetDisassembleState() == DisassembleState::Assembled) continue;
        // A loose ancestor still carries the support when it carries the structure too.
        if (!structure || !structure->IsChildOf(*o) || o == structure) return false;
    }
    return true;
}

float Demolish::HoldingWeight() const {
    float sum = 0;
    for (const SupportBeam& beam : supports) {
        const Disassemble* support = beam.dis.Get();
        // A destroyed support adds nothing.
        if (support && Holds(*support)) sum += beam.weightage;
    }
    return sum;
}

void Demolish::FixedUpdate() {
    // A structure with no supports listed stays up, although its sum would be 0.
    if (supports.empty() || demolishState == DemolishState::Demolished) return;
    Disassemble* structure = dis0.Get();
    if (!structure) return;
    // With two beams of 0.5 and a threshold of 0.5, losing one leaves 0.5, which is not above the
    // threshold, so it collapses.
    if (HoldingWeight() > supportThreshold) return;
    Log::Trace(Owner().Path() + " collapse");
    demolishState = DemolishState::Demolished;
    TakeOff(*structure);
}

}  // namespace tf

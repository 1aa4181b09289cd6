// Small helpers shared by the behaviours that turn linked values into motion: the sign rule
// they agree on, splitting a rotation into angle and axis, and refusing values that would
// leave a pose or a field not finite for good.
#pragma once

#include <string>
#include <string_view>

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

// +1 for v >= 0, -1 otherwise.
inline float LinkedSign(float v) {
    return v >= 0 ? 1.0f : -1.0f;
}

// Writes one error line for a refused value, "<Type> on <path>: <what> refused: <why>",
// once per run of refusals: `refusing` is set here and cleared by the caller's next
// accepted value, so a sender stuck on a bad value does not flood the log.
void RefuseLinkedValue(const Behaviour& self, bool& refusing, std::string_view what,
                       std::string_view why);

// A number as the log shows it ("nan", "inf", "0.5").
std::string LinkedNumberText(float v);

}  // namespace tf

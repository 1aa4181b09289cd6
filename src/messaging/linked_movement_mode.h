// Which linked value drives a linked behaviour. The mode selects the driving message only;
// what moves is chosen by the behaviour's direction vectors.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/scene/reflect.h"

namespace tf {

// Rotation: driven by OnLinkedRotation. Translation: by OnLinkedMovement. FreeRotation: by
// OnLinkedRotationFree (only LinkedMovement handles it).
enum class LinkedMovementMode : std::int32_t { Rotation = 0, Translation = 1, FreeRotation = 2 };

template <>
struct EnumNames<LinkedMovementMode> {
    static constexpr std::string_view names[] = {"Rotation", "Translation", "FreeRotation"};
};

}  // namespace tf

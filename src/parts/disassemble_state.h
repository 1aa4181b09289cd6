// The state of one part of a model.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/scene/message.h"
#include "platform/scene/reflect.h"

namespace tf {

enum class DisassembleState : std::int32_t { Assembled = 0, Disassembled = 1, InProgress = 2 };

template <>
struct EnumMessageKind<DisassembleState> {
    static constexpr MessageKind kind = MessageKind::PartState;
};

template <>
struct EnumNames<DisassembleState> {
    static constexpr std::string_view names[] = {"Assembled", "Disassembled", "InProgress"};
};

}  // namespace tf

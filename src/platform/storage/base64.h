// Base64 (RFC 4648, with padding), as the preference store's packed arrays and the glTF
// files the game writes keep their bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

std::string EncodeBase64(const std::vector<std::uint8_t>& bytes);
// Strict RFC 4648 with padding; nullopt for anything else (including an empty text).
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

}  // namespace tf

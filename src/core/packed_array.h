// The stored form of int, float and bool arrays in the preference store: Base64 of a typed
// byte block, little-endian whatever the host.
//
//   byte 0        type code: 0 float, 1 int, 2 bool
//   int / float   then 4 bytes per element; the count is (length - 1) / 4
//   bool          bytes 1-4 the element count n (32-bit signed), then (n + 7) / 8 bytes of
//                 bits, element i at bit (i mod 8) of byte 5 + i / 8, unused high bits 0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/base64.h"

namespace tf {

enum class PackedType : std::uint8_t { Float = 0, Int = 1, Bool = 2 };

std::string PackInts(const std::vector<int>& values);
std::string PackFloats(const std::vector<float>& values);
std::string PackBools(const std::vector<bool>& values);

// Reading a stored value under `key`; a value that cannot be used gives an empty array and
// logs one error line naming the key (unless `report` is false).
std::vector<int> UnpackInts(std::string_view stored, std::string_view key, bool report = true);
std::vector<float> UnpackFloats(std::string_view stored, std::string_view key, bool report = true);
std::vector<bool> UnpackBools(std::string_view stored, std::string_view key, bool report = true);

}  // namespace tf

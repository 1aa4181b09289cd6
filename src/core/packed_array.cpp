/*
 * Converts arrays of ints, floats and bools to base64 text for the preference store and back. A
 * block starts with a type byte; ints and floats follow as 4-byte words, bools as a 4-byte count
 * and then one bit each. Unpacking decodes the text, checks the block's size and then its type
 * byte, and returns an empty vector if a check fails, so a caller can fall back to defaults. No
 * state is kept between calls.
 */
#include "core/packed_array.h"

#include <cstring>

#include "platform/scene/log.h"

namespace tf {
namespace {

// Lowest byte first on every machine, matching GetU32: 300 is stored as 44, 1, 0, 0.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t GetU32(const std::uint8_t* p) {
    // Each byte is widened before the shift; as a plain int, a top byte of 128 or more would shift
    // into the sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// The block of a 4-byte-element array, or nullopt after logging why not.
void Report(bool report, const std::string& line) {
    if (report) Log::Error(line);
}

std::optional<std::vector<std::uint8_t>> WordBlock(std::string_view stored, std::string_view key,
                                                   PackedType type, const char* typeName,
                                                   bool report) {
    std::optional<std::vector<std::uint8_t>> block = DecodeBase64(stored);
    // After the type byte only whole words may follow: 13 bytes hold 3 elements. A type byte alone
    // passes and unpacks to no elements, without an error.
    if (!block || block->empty() || (block->size() - 1) % 4 != 0) {
        Report(report, "Corrupt preference file for " + std::string(key));
        return std::nullopt;
    }
    if ((*block)[0] != static_cast<std::uint8_t>(type)) {
        Report(report, std::string(key) + " is not a " + typeName + " array");
        return std::nullopt;
    }
    return block;
}

}  // namespace

std::string PackInts(const std::vector<int>& values) {
    std::vector<std::uint8_t> block{static_cast<std::uint8_t>(PackedType::Int)};
    for (int v : values)
        PutU32(block, static_cast<std::uint32_t>(v));
    return EncodeBase64(block);
}

std::string PackFloats(const std::vector<float>& values) {
    std::vector<std::uint8_t> block{static_cast<std::uint8_t>(PackedType::Float)};
    for (float v : values) {
        std::uint32_t bits;
        // Copying the bit pattern keeps positive infinity, the mark for no best time, exact.
        std::memcpy(&bits, &v, 4);
        PutU32(block, bits);
    }
    return EncodeBase64(block);
}

std::string PackBools(const std::vector<bool>& values) {
    std::vector<std::uint8_t> block{static_cast<std::uint8_t>(PackedType::Bool)};
    PutU32(block, static_cast<std::uint32_t>(values.size()));
    // The header takes 5 bytes and the bits are rounded up to whole bytes: 36 values need 5 more,
    // 10 in all. The zero fill matters because the loop only sets bits.
    block.resize(5 + (values.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Value 10 goes to byte 6, bit 2.
        if (values[i]) block[5 + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    return EncodeBase64(block);
}

std::vector<int> UnpackInts(std::string_view stored, std::string_view key, bool report) {
    std::vector<int> out;
    auto block = WordBlock(stored, key, PackedType::Int, "Int32", report);
    if (!block) return out;
    for (std::size_t i = 1; i < block->size(); i += 4) {
        out.push_back(static_cast<int>(GetU32(block->data() + i)));
    }
    return out;
}

std::vector<float> UnpackFloats(std::string_view stored, std::string_view key, bool report) {
    std::vector<float> out;
    auto block = WordBlock(stored, key, PackedType::Float, "Float", report);
    if (!block) return out;
    for (std::size_t i = 1; i < block->size(); i += 4) {
        std::uint32_t bits = GetU32(block->data() + i);
        float v;
        std::memcpy(&v, &bits, 4);
        out.push_back(v);
    }
    return out;
}

std::vector<bool> UnpackBools(std::string_view stored, std::string_view key, bool report) {
    std::vector<bool> out;
    std::optional<std::vector<std::uint8_t>> block = DecodeBase64(stored);
    // Needs the header and at least one byte of bits, so a packed empty array is refused here.
    if (!block || block->size() < 6) {
        Report(report, "Corrupt preference file for " + std::string(key));
        return out;
    }
    if ((*block)[0] != static_cast<std::uint8_t>(PackedType::Bool)) {
        Report(report, std::string(key) + " is not a boolean array");
        return out;
    }
    auto count = static_cast<std::int32_t>(GetU32(block->data() + 1));
    // A count the block cannot hold (or a negative one) is as corrupt as a short block.
    if (count < 0 || static_cast<std::size_t>(count) > (block->size() - 5) * 8) {
        Report(report, "Corrupt preference file for " + std::string(key));
        return out;
    }
    // The stored count sets the length, since the last byte may have unused bits: 5 bytes could
    // hold 40 values where only 36 were packed.
    out.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = ((*block)[5 + i / 8] >> (i % 8)) & 1;
    return out;
}

}  // namespace tf

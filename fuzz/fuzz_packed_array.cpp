// Stored packed array values from a damaged or hand-edited preference file. The first byte
// picks the reader; the rest is the stored text. Whatever reads back must pack and read
// back to the same elements.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/packed_array.h"
#include "fuzz_setup.h"
#include "platform/scene/log.h"

namespace {

// Floats compare by bits: NaN payloads and -0 must come back as stored.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 4) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tf::fuzz::QuietGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    tf::Log::Clear();
    const std::string_view stored(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0: {
            const std::vector<int> ints = tf::UnpackInts(stored, "HiScores");
            if (!ints.empty() && tf::UnpackInts(tf::PackInts(ints), "HiScores") != ints)
                std::abort();
            break;
        }
        case 1: {
            const std::vector<float> floats = tf::UnpackFloats(stored, "BestTimes");
            if (!floats.empty() &&
                !SameBits(tf::UnpackFloats(tf::PackFloats(floats), "BestTimes"), floats))
                std::abort();
            break;
        }
        case 2: {
            const std::vector<bool> bools = tf::UnpackBools(stored, "LevelsCompleted");
            if (!bools.empty() && tf::UnpackBools(tf::PackBools(bools), "LevelsCompleted") != bools)
                std::abort();
            break;
        }
        default: {
            // Padding bits need not be zero, so the text may differ; the bytes may not.
            const auto bytes = tf::DecodeBase64(stored);
            if (bytes && tf::DecodeBase64(tf::EncodeBase64(*bytes)) != bytes) std::abort();
            break;
        }
    }
    return 0;
}

// Camera recordings: a line that is not a sample is logged and skipped, never more. Every
// sample read is written out and read again as the same sample, to the seven significant
// digits the format keeps.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture/movie_recording.h"
#include "fuzz_setup.h"
#include "platform/scene/log.h"

namespace {

bool Close(float a, float b) {
    return std::abs(a - b) <= 1e-6f * std::max(std::abs(a), std::abs(b)) ||
           std::abs(a - b) <= 1e-37f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tf::fuzz::QuietGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tf::Log::Clear();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<tf::MovieRecorderData> first = tf::ParseMovie(text, "fuzz.txt");
    std::string written;
    for (const tf::MovieRecorderData& s : first)
        written += tf::FormatMovieLine(s) + "\n";
    const std::vector<tf::MovieRecorderData> again = tf::ParseMovie(written, "again.txt");
    if (again.size() != first.size()) std::abort();
    for (std::size_t i = 0; i < first.size(); ++i) {
        const tf::MovieRecorderData &a = first[i], &b = again[i];
        bool same =
            a.keyCode == b.keyCode && Close(a.time, b.time) && Close(a.timeScale, b.timeScale);
        for (int k = 0; k < 3; ++k)
            same = same && Close(a.position[k], b.position[k]);
        for (int k = 0; k < 4; ++k)
            same = same && Close(a.rotation[k], b.rotation[k]);
        if (!same) std::abort();
    }
    return 0;
}

// Scripted input files: a malformed line is logged and skipped, never more. Every record
// read back is written out and read again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_setup.h"
#include "platform/input/input_script.h"
#include "platform/scene/log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tf::fuzz::QuietGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tf::Log::Clear();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<tf::InputRecord> records = tf::ParseInputScript(text, "fuzz.input");
    std::string again;
    for (const tf::InputRecord& r : records)
        again += tf::FormatInputRecord(r) + "\n";
    if (tf::ParseInputScript(again, "again.input") != records) std::abort();
    return 0;
}

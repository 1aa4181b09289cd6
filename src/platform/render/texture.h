// A picture in memory: RGBA, 8 bits per channel, rows from the top. The renderer uploads
// it on first use and again whenever `version` changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tf {

struct Texture {
    enum class Filter { Linear, Nearest };
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
    Filter filter = Filter::Linear;
    bool repeat = true;
    bool mipmaps = true;
    std::uint64_t version = 0;  // bump after writing pixels

    void Touch() { ++version; }
    static std::shared_ptr<Texture> Solid(int width, int height, std::uint32_t rgba);
};

}  // namespace tf

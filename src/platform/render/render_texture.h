// A picture that cameras draw into and materials read from, living on the graphics card.
// Made by the game with std::make_shared; the renderer creates its storage on first use
// and drops it once the last shared_ptr goes.
#pragma once

#include <cstdint>
#include <string>

namespace tf {

struct RenderTexture {
    std::string name;
    int width = 256;  // pixels; changing the size remakes the storage on the next frame
    int height = 256;
};

}  // namespace tf

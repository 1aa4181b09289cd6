// Runs the frame loop without a window: a fixed number of frames at a fixed frame time
// (deterministic, for tests and benchmarks) or following the wall clock.
#pragma once

#include <functional>

#include "platform/scene.h"

namespace tf {

struct DriverOptions {
    int frames = 300;
    float frameTime = 1.0f / 60.0f;  // real seconds per frame
    bool realTime = false;           // sleep so that frames follow the wall clock
    // Asked before every frame; returning false stops early.
    std::function<bool()> keepGoing;
};

// Returns the number of frames run.
int RunFrames(Scene& scene, const DriverOptions& options);

}  // namespace tf

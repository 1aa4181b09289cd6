// Runs the frame loop without a window: a fixed number of frames at a fixed frame time
// (deterministic, for tests and benchmarks) or following the wall clock.
#pragma once

#include <functional>

#include "platform/scene/scene.h"

namespace tf {

struct DriverOptions {
    int frames = 300;
    float frameTime = 1.0f / 60.0f;  // real seconds per frame
    bool realTime = false;           // frames follow the wall clock (measured lengths)
    // With realTime: sleep to keep to frameTime; off when something else paces the frames
    // (a window's vsync).
    bool pace = true;
    // Asked before every frame; returning false stops early.
    std::function<bool()> keepGoing;
};

// Returns the number of frames run.
int RunFrames(Scene& scene, const DriverOptions& options);

}  // namespace tf

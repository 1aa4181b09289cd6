// Game time runs at the time scale; real time does not. Physics runs in fixed steps of
// game time, so slow motion slows physics too.
#pragma once

#include <cstdint>

namespace tf {

struct Time {
    double time = 0;              // game seconds since the engine started, scaled
    double realTime = 0;          // real seconds since the engine started
    float deltaTime = 0;          // game seconds of this frame; the fixed step inside a step
    float unscaledDeltaTime = 0;  // real seconds of this frame, after clamping
    float timeScale = 1;          // 0 pauses game time; never negative
    float fixedDeltaTime = 0.02f;
    // A long frame (a load, a pause) counts as at most this many real seconds...
    float maximumDeltaTime = 1.0f / 3.0f;
    // ...and runs at most this many physics steps; the rest of the backlog is dropped.
    int maxPhysicsStepsPerFrame = 8;
    std::uint64_t frameCount = 0;        // the current frame, counted from 1; 0 before the first
    bool inFrame = false;                // between the start and the end of a frame
    std::uint64_t physicsStepCount = 0;  // physics steps completed so far
    bool inPhysicsStep = false;
};

}  // namespace tf

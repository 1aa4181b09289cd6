#include "platform/scene/driver.h"

#include <chrono>
#include <thread>

namespace tf {

int RunFrames(Scene& scene, const DriverOptions& options) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    auto next = last;
    int run = 0;
    for (; run < options.frames; ++run) {
        if (options.keepGoing && !options.keepGoing()) break;
        if (!options.realTime) {
            scene.RunFrame(options.frameTime);
            continue;
        }
        if (options.pace) {
            next += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(options.frameTime));
            std::this_thread::sleep_until(next);
        }
        auto now = Clock::now();
        if (next < now) next = now;  // fell behind: do not rush to catch up
        // The first frame has nothing to measure; the scene clamps long frames itself.
        scene.RunFrame(run == 0 && !options.pace
                           ? options.frameTime
                           : std::chrono::duration<float>(now - last).count());
        last = now;
    }
    return run;
}

}  // namespace tf

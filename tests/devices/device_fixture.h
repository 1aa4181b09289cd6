// What the appliance tests share: the part fixture's small model, clips of a given length,
// counting log lines and stepping the game by seconds.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "parts/part_fixture.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/log.h"

namespace tf::testing {

inline AssetRef<AudioClip> TestClip(std::string name, float seconds) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = name;
    clip->sampleRate = 8000;
    clip->samples.assign(static_cast<std::size_t>(seconds * 8000), 1000);
    return AssetRef<AudioClip>{std::move(name), clip};
}

class DeviceTest : public PartTest {
protected:
    void RunFor(double seconds) {
        const double until = scene.GetTime().time + seconds;
        while (scene.GetTime().time < until - 1e-6)
            Frame();
    }
    double Now() const { return scene.GetTime().time; }
    static int CountLines(std::string_view fragment, LogLevel level) {
        int n = 0;
        for (const LogLine& line : Log::Lines())
            if (line.level == level && line.text.find(fragment) != std::string::npos) ++n;
        return n;
    }
};

}  // namespace tf::testing

// Sounds the appliances share: the looping source of a motor or pump, kept on its own
// scene object where the appliance stands and destroyed with it.
#pragma once

#include <string_view>

#include "platform/audio/audio_clip.h"
#include "platform/scene/scene.h"

namespace tf {

class AudioSource;

// A looping, fully spatial source with linear roll-off holding `clip`, not playing, on a
// new scene object `name` at the behaviour's position; null without a clip.
AudioSource* MakeLoopSource(const Behaviour& at, const AssetRef<AudioClip>& clip,
                            std::string_view name);

// Plays `clip` once at the behaviour (a one-shot object `name`); nothing without a clip.
void PlayOnceAt(const Behaviour& at, const AssetRef<AudioClip>& clip, std::string_view name);

}  // namespace tf

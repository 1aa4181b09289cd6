/*
 * Makes sounds at an appliance's position but apart from its own scene object: a looping source
 * that the caller has to start and destroy, and one-shot clips handed to PlayClipAt.
 */
#include "devices/device_sound.h"

#include <string>

#include "platform/audio/audio.h"

namespace tf {

AudioSource* MakeLoopSource(const Behaviour& at, const AssetRef<AudioClip>& clip,
                            std::string_view name) {
    if (!clip) return nullptr;
    // Not a child: the sound stays where the appliance stood.
    SceneObject& holder = at.GetScene().CreateObject(std::string(name));
    holder.GetTransform().SetPosition(at.GetTransform().Position());
    AudioSource& source = holder.AddBehaviour<AudioSource>();
    // Keeps the source silent until the caller starts it.
    source.playOnAwake = false;
    source.loop = true;
    source.clip = clip;
    source.spatialBlend = 1;
    source.rolloffMode = AudioRolloff::Linear;
    return &source;
}

void PlayOnceAt(const Behaviour& at, const AssetRef<AudioClip>& clip, std::string_view name) {
    if (clip) PlayClipAt(at.GetScene(), *clip.data, at.GetTransform().Position(), name);
}

}  // namespace tf

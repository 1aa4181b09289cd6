// The selection glow as the game drives it: GlowController (on the main camera) keeps the
// renderers that the selection highlights register and hands them, in their highlights'
// current colours, to the renderer's glow every frame; GlowComposite (beside it) switches
// the halo on over the camera's picture and sets how bright it is.
#pragma once

#include <vector>

#include "platform/scene/scene.h"

namespace tf {

class MeshRenderer;
class TouchHighlight;

// The renderers that glow, in registration order; one registered twice is listed twice.
// One list per scene, shared by every controller in it.
class GlowList : public SceneService {
public:
    explicit GlowList(Scene&) {}
    struct Entry {
        Ref<MeshRenderer> renderer;
        Ref<TouchHighlight> highlight;  // whose colour it glows in; may be none
    };
    std::vector<Entry> entries;
};

class GlowController : public Behaviour {
public:
    // Adds the renderer to the end of its scene's list / removes its first occurrence.
    static void RegisterObject(MeshRenderer& renderer, TouchHighlight* highlight = nullptr);
    static void DeregisterObject(MeshRenderer& renderer);

    // Fills in the highlights' glow hook, so that they stop tinting their materials.
    void Created() override;
    // Rebuilds the renderer's glow from the list (after the highlights have pulsed).
    void LateUpdate() override;
    void Destroyed() override;
};

class GlowComposite : public Behaviour {
public:
    float Intensity = 2;

    static void Reflect(TypeBuilder& t);
};

}  // namespace tf

// The way out of the selected part, drawn over the scene: an arrow along its slide or an
// arc round its turn, from where the part is now to the end of its way. It shows while the
// part is selected or dragged and fades once the part comes off.
#pragma once

#include <vector>

#include "parts/disassemble.h"
#include "platform/render/ui_draw.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Camera;

class PullGuide {
public:
    // Once a frame, after the drag step: `part` is the selected part (or none). Real time
    // in seconds, for the fade.
    void Update(Scene& scene, const Camera* camera, const Disassemble* part, float realTime);
    // Drawn this frame (not yet faded out).
    bool Showing() const { return alpha_ > 0; }

    static constexpr float kFadeSeconds = 0.6f;

private:
    void Build(const Camera& camera, float screenHeight, const Disassemble& part);
    void Line(Vec2 a, Vec2 b, float width, Color color);
    void Head(Vec2 tip, Vec2 dir, float size, Color color);

    UiDrawList list_;
    std::vector<float> opacity_;  // each vertex's own, before the fade
    Ref<Disassemble> part_;
    float alpha_ = 0;
    float fadeFrom_ = -1;  // real time the part came off; < 0 while it is on
};

}  // namespace tf

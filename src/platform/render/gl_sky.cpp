// The sky behind everything: a gradient with the sun's glow, drawn full screen.
#include "platform/render/gl_backend.h"

namespace tf {

using namespace gl;

void Renderer::Backend::DrawSky(const Camera& camera, const RenderSettings& settings) {
    glUseProgram(sky.id);
    sky.Set("uInverseViewProj", glm::inverse(camera.ViewProjectionMatrix()));
    sky.Set("uCameraPos", camera.GetTransform().Position());
    auto rgb = [](Color c) { return Vec3(c.r, c.g, c.b); };
    sky.Set("uTop", rgb(settings.skyTopColor));
    sky.Set("uHorizon", rgb(settings.skyHorizonColor));
    sky.Set("uGround", rgb(settings.skyGroundColor));
    sky.Set("uSunDirection", lights.sunDirection);
    sky.Set("uSunColor", lights.sunColor);
    // With the depth test and depth writes off, the sky paints over whatever is already there and
    // hides nothing drawn later, so it belongs before the scene's objects.
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // One triangle covers the screen. Core profile GL wants a vertex array bound even when no
    // vertex buffer is read.
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats->drawCalls;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

}  // namespace tf

// Image effects on the finished picture, each a fragment program run full screen.
#include "platform/render/gl_backend.h"

#include "platform/render/gl_shaders.h"

namespace tf {

using namespace gl;

void Renderer::Backend::RunPostEffects(std::vector<PostEffect>& effects, float time) {
    std::vector<PostEffect*> active;
    for (PostEffect& e : effects) {
        if (e.enabled) active.push_back(&e);
    }
    if (active.empty()) return;
    for (Target& p : post) {
        if (!p.Ensure(frame.width, frame.height, 1, false)) return;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, post[0].fbo);
    glBlitFramebuffer(0, 0, frame.width, frame.height, 0, 0, frame.width, frame.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    int source = 0;
    for (PostEffect* e : active) {
        auto [it, made] = postPrograms.try_emplace(e->fragmentSource);
        Program& p = it->second;
        if (made) {
            std::string fs =
                std::string(gl_shaders::kPostHeader) + e->fragmentSource + gl_shaders::kPostMain;
            if (!p.Build(gl_shaders::kFullScreenVertex, fs, "post effect " + e->name)) {
                e->enabled = false;  // reported once; the picture passes through unchanged
                continue;
            }
        }
        if (!p.id) continue;
        glBindFramebuffer(GL_FRAMEBUFFER, post[1 - source].fbo);
        glViewport(0, 0, frame.width, frame.height);
        glUseProgram(p.id);
        p.Set("_MainTex", 0);
        p.Set("_TexelSize", Vec2(1.0f / frame.width, 1.0f / frame.height));
        p.Set("_Time", time);
        // Every colour and float of the effect's properties, by name.
        for (const auto& [name, c] : e->properties.Colors()) {
            if (GLint loc = p.Loc(name); loc >= 0) glUniform4f(loc, c.r, c.g, c.b, c.a);
        }
        for (const auto& [name, f] : e->properties.Floats()) {
            if (GLint loc = p.Loc(name); loc >= 0) glUniform1f(loc, f);
        }
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, post[source].color);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats->drawCalls;
        source = 1 - source;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, post[source].fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame.fbo);
    glBlitFramebuffer(0, 0, frame.width, frame.height, 0, 0, frame.width, frame.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_DEPTH_TEST);
}

void Renderer::Backend::SmoothEdges() {
    if (!fxaa.id) {
        std::string fs =
            std::string(gl_shaders::kPostHeader) + gl_shaders::kFxaaEffect + gl_shaders::kPostMain;
        if (!fxaa.Build(gl_shaders::kFullScreenVertex, fs, "edge smoothing")) return;
    }
    if (!post[0].Ensure(frame.width, frame.height, 1, false)) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, post[0].fbo);
    glBlitFramebuffer(0, 0, frame.width, frame.height, 0, 0, frame.width, frame.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, frame.fbo);
    glViewport(0, 0, frame.width, frame.height);
    glUseProgram(fxaa.id);
    fxaa.Set("_MainTex", 0);
    fxaa.Set("_TexelSize", Vec2(1.0f / frame.width, 1.0f / frame.height));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, post[0].color);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats->drawCalls;
    glEnable(GL_DEPTH_TEST);
}

void Renderer::Backend::OccludeAmbient(const Camera& camera) {
    if (!ambientOcclusion.id) {
        if (!ambientOcclusion.Build(gl_shaders::kFullScreenVertex,
                                    gl_shaders::kAmbientOcclusionFragment, "ambient occlusion"))
            return;
        glUseProgram(ambientOcclusion.id);
        ambientOcclusion.Set("uColor", 0);
        ambientOcclusion.Set("uDepth", 1);
    }
    for (Target& p : post) {
        if (!p.Ensure(frame.width, frame.height, 1, false)) return;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, post[0].fbo);
    glBlitFramebuffer(0, 0, frame.width, frame.height, 0, 0, frame.width, frame.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Drawn into post[1] and copied back: the frame's depth is read, so it cannot be drawn to.
    glBindFramebuffer(GL_FRAMEBUFFER, post[1].fbo);
    glViewport(0, 0, frame.width, frame.height);
    glUseProgram(ambientOcclusion.id);
    ambientOcclusion.Set("uTexel", Vec2(1.0f / frame.width, 1.0f / frame.height));
    ambientOcclusion.Set("uNearFar", Vec2(camera.nearClipPlane, camera.farClipPlane));
    float pixelsPerMetre = camera.ProjectionMatrix()[1][1] * 0.5f * camera.PixelRect().w;
    ambientOcclusion.Set("uPixelsPerMetre", pixelsPerMetre);
    ambientOcclusion.Set("uRadius", 0.04f);
    ambientOcclusion.Set("uStrength", 0.8f);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, frame.depth);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, post[0].color);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats->drawCalls;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, post[1].fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame.fbo);
    glBlitFramebuffer(0, 0, frame.width, frame.height, 0, 0, frame.width, frame.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_DEPTH_TEST);
}

}  // namespace tf

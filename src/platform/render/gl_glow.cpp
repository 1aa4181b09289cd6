// The selection glow: flat-colour pre-pass, half-size blur, and the halo added over the
// main camera's picture.
#include <cstring>

#include "platform/render/gl_backend.h"
#include "platform/render/gl_shaders.h"

namespace tf {

using namespace gl;

// Draws a halo around chosen renderers in three steps over glowPre, glowBlurred and glowTemp, then
// adds it to the finished frame. DrawGlow makes the targets when there is something to draw, and
// ReleaseGlow frees them when the frame is too small, a target cannot be made, or Renderer::Draw
// has no glow to show. The instance list is shared with DrawItems, so the glow must run after the
// cameras have drawn.
void Renderer::Backend::ReleaseGlow() {
    glowPre.Release();
    glowBlurred.Release();
    glowTemp.Release();
}

// Expects the resolved picture in frame. Each early return comes before frame is touched, so a
// failure costs the halo and not the picture.
void Renderer::Backend::DrawGlow(const GlowLayer& glow, const Camera& camera) {
    const int w = frame.width, h = frame.height;
    // A frame under two pixels has no half-size picture to blur.
    if (w < 2 || h < 2) {
        ReleaseGlow();
        return;
    }
    if (!glowFlat.id) {
        if (!glowFlat.Build(gl_shaders::kGlowFlatVertex, gl_shaders::kGlowFlatFragment,
                            "glow pre-pass") ||
            !glowBlur.Build(gl_shaders::kFullScreenVertex, gl_shaders::kGlowBlurFragment,
                            "glow blur") ||
            !glowComposite.Build(gl_shaders::kFullScreenVertex, gl_shaders::kGlowCompositeFragment,
                                 "glow composite"))
            return;
        glUseProgram(glowBlur.id);
        glowBlur.Set("_MainTex", 0);
        glUseProgram(glowComposite.id);
        glowComposite.Set("_GlowPrePassTex", 0);
        glowComposite.Set("_GlowBlurredTex", 1);
    }
    // When glowFlat was built but a later program failed, the next call skips the block above, and
    // this test stops it.
    if (!glowFlat.id || !glowBlur.id || !glowComposite.id) return;
    instances.clear();
    struct Draw {
        GpuMesh* mesh;
        GpuMesh::Range range;
        Color color;
    };
    std::vector<Draw> draws;
    for (const GlowDraw& d : glow.draws) {
        const MeshRenderer* r = d.renderer.Get();
        if (!r || !r->IsActiveAndEnabled()) continue;
        const std::shared_ptr<const Mesh>& m = r->Owner().SharedMesh();
        if (!m) continue;
        GpuMesh* g = MeshFor(m);
        if (!g) continue;
        Instance in;
        const Mat4& model = r->GetTransform().LocalToWorld();
        std::memcpy(in.model, glm::value_ptr(model), sizeof in.model);
        // The flat pass has no use for normals; zeroing them keeps uninitialised bytes out of the
        // upload.
        std::memset(in.normal, 0, sizeof in.normal);
        // Once per material slot; a slot past the mesh's submeshes has nothing to draw.
        const std::size_t slots = std::max<std::size_t>(r->MaterialCount(), 1);
        // Three slots on two submeshes give two draws, and one slot on three submeshes gives one.
        // draws and instances grow together, so entry i of one belongs to entry i of the other.
        for (std::size_t s = 0; s < slots && s < g->submeshes.size(); ++s) {
            draws.push_back({g, g->submeshes[s], d.color});
            instances.push_back(in);
        }
    }
    // Nothing glowing: the halo would be black everywhere, so the picture stays as it is.
    if (draws.empty()) return;
    const int hw = w / 2, hh = h / 2;
    if (!glowPre.Ensure(w, h, 1, false) || !glowBlurred.Ensure(hw, hh, 1, false) ||
        !glowTemp.Ensure(hw, hh, 1, false)) {
        ReleaseGlow();
        return;
    }
    stats->glowWidth = w;
    stats->glowHeight = h;

    // 1. The glowing renderers in their flat colours.
    glBindFramebuffer(GL_FRAMEBUFFER, glowPre.fbo);
    glViewport(0, 0, w, h);
    // glClear obeys the scissor box but not the viewport, so a leftover scissor would keep part of
    // the old picture.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Without a depth test, glowing parts that stand behind other things are drawn too.
    glDisable(GL_DEPTH_TEST);
    // With culling off, mirrored models need no change of front face.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    {
        UploadInstances();
        glUseProgram(glowFlat.id);
        glowFlat.Set("uViewProj", camera.ViewProjectionMatrix());
        Vec4 r = camera.PixelRect();
        // The clear covered the whole target; drawing is confined to the camera's rectangle so
        // that the shapes line up with the picture.
        glViewport(static_cast<GLint>(r.x), static_cast<GLint>(r.y), static_cast<GLsizei>(r.z),
                   static_cast<GLsizei>(r.w));
        for (std::size_t i = 0; i < draws.size(); ++i) {
            const Draw& d = draws[i];
            glowFlat.Set("_GlowColor", Vec4(d.color.r, d.color.g, d.color.b, 1));
            glBindVertexArray(d.mesh->vao);
            // Attribute pointers are stored in the bound vertex array, so this must follow
            // glBindVertexArray.
            BindInstances(i);
            glDrawElementsInstanced(
                GL_TRIANGLES, d.range.count, GL_UNSIGNED_INT,
                reinterpret_cast<const void*>(d.range.first * sizeof(std::uint32_t)), 1);
            ++stats->drawCalls;
            ++stats->glowDraws;
        }
    }

    // 2. A half-size copy, blurred back and forth.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, glowPre.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, glowBlurred.fbo);
    glBlitFramebuffer(0, 0, w, h, 0, 0, hw, hh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glUseProgram(glowBlur.id);
    glBindVertexArray(emptyVao);
    glActiveTexture(GL_TEXTURE0);
    glViewport(0, 0, hw, hh);
    const Vec2 texel(1.0f / hw, 1.0f / hh);
    // Each pass goes across into glowTemp and down into glowBlurred, since a texture cannot be
    // read while it is drawn to. The result ends in glowBlurred for any count, zero included.
    for (int pass = 0; pass < glow.blurPasses; ++pass) {
        glBindFramebuffer(GL_FRAMEBUFFER, glowTemp.fbo);
        glowBlur.Set("_BlurSize", Vec2(texel.x, 0));
        glBindTexture(GL_TEXTURE_2D, glowBlurred.color);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindFramebuffer(GL_FRAMEBUFFER, glowBlurred.fbo);
        glowBlur.Set("_BlurSize", Vec2(0, texel.y));
        glBindTexture(GL_TEXTURE_2D, glowTemp.color);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        stats->drawCalls += 2;
    }

    // 3. The halo added over the picture.
    glBindFramebuffer(GL_FRAMEBUFFER, frame.fbo);
    glViewport(0, 0, w, h);
    glEnable(GL_BLEND);
    // Both factors are one, so black in the halo leaves the picture as it was.
    glBlendFunc(GL_ONE, GL_ONE);
    glUseProgram(glowComposite.id);
    glowComposite.Set("_Intensity", glow.intensity);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, glowBlurred.color);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, glowPre.color);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats->drawCalls;
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

}  // namespace tf

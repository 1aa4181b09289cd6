// Image effects on the finished picture, each a fragment program run full screen.
#include "platform/render/gl_backend.h"

#include <cmath>

#include "platform/render/gl_shaders.h"
#include "platform/render/light.h"

namespace tf {

using namespace gl;

namespace {

// The colour of one frame-sized target into another.
void CopyColor(const Target& from, const Target& to) {
    // Leaves the read and draw bindings on different targets, so callers bind their own target
    // again before drawing.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.fbo);
    // Only colour is copied, so the frame keeps its depth for the effects that read it. Both
    // targets have the same size, so nearest filtering takes each pixel as it is.
    glBlitFramebuffer(0, 0, from.width, from.height, 0, 0, to.width, to.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
}

}  // namespace

// Runs the enabled effects in list order, each reading one of the two post targets and writing the
// other. The list is not const because an effect that does not build is switched off in it.
void Renderer::Backend::RunPostEffects(std::vector<PostEffect>& effects, float time) {
    std::vector<PostEffect*> active;
    for (PostEffect& e : effects) {
        if (e.enabled) active.push_back(&e);
    }
    if (active.empty()) return;
    for (Target& p : post) {
        // Giving up here, before the first copy, leaves the frame as it was.
        if (!p.Ensure(frame.width, frame.height, 1, false)) return;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    CopyColor(frame, post[0]);
    // source names the target that holds the newest picture. With two effects it goes 0, 1, 0, and
    // post[0] is copied back at the end.
    int source = 0;
    for (PostEffect* e : active) {
        // Programs are kept by their source text, so effects with the same text share one and
        // differ in their properties alone.
        auto [it, made] = postPrograms.try_emplace(e->fragmentSource);
        Program& p = it->second;
        if (made) {
            std::string fs =
                std::string(gl_shaders::kPostHeader) + e->fragmentSource + gl_shaders::kPostMain;
            if (!p.Build(gl_shaders::kFullScreenVertex, fs, "post effect " + e->name)) {
                e->enabled = false;  // reported once; the picture passes through unchanged
                // source has not been switched yet, so the next effect reads the last good
                // picture.
                continue;
            }
        }
        // A program that failed stays in the map and is not built again; another effect with the
        // same text is skipped here.
        if (!p.id) continue;
        glBindFramebuffer(GL_FRAMEBUFFER, post[1 - source].fbo);
        glViewport(0, 0, frame.width, frame.height);
        glUseProgram(p.id);
        p.Set("_MainTex", 0);
        p.Set("_TexelSize", Vec2(1.0f / frame.width, 1.0f / frame.height));
        p.Set("_Time", time);
        // Every colour and float of the effect's properties, by name.
        for (const auto& [name, c] : e->properties.Colors()) {
            // A location is negative when the program has no such uniform in use, so an effect may
            // carry properties its shader does not read.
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
    CopyColor(post[source], frame);
    // Culling is left off; DrawCamera turns it on for itself.
    glEnable(GL_DEPTH_TEST);
}

// Used when the frame has one sample per pixel. The picture is copied to post[0] and smoothed from
// there straight into frame, so no copy back is needed. If the program or the target cannot be
// made, the frame stays as it was.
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
    CopyColor(frame, post[0]);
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

// Needs the scene's depth in frame.depth, which holds when the cameras drew straight into frame;
// Renderer::Draw therefore calls this without multisampling.
void Renderer::Backend::OccludeAmbient(const Camera& camera) {
    if (!ambientOcclusion.id) {
        if (!ambientOcclusion.Build(gl_shaders::kFullScreenVertex,
                                    gl_shaders::kAmbientOcclusionFragment, "ambient occlusion"))
            return;
        glUseProgram(ambientOcclusion.id);
        // Sampler uniforms are kept by the program, so setting them once after the build is
        // enough. The numbers must match the texture units used below.
        ambientOcclusion.Set("uColor", 0);
        ambientOcclusion.Set("uDepth", 1);
    }
    for (Target& p : post) {
        if (!p.Ensure(frame.width, frame.height, 1, false)) return;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    CopyColor(frame, post[0]);
    // Drawn into post[1] and copied back: the frame's depth is read, so it cannot be drawn to.
    glBindFramebuffer(GL_FRAMEBUFFER, post[1].fbo);
    glViewport(0, 0, frame.width, frame.height);
    glUseProgram(ambientOcclusion.id);
    ambientOcclusion.Set("uTexel", Vec2(1.0f / frame.width, 1.0f / frame.height));
    ambientOcclusion.Set("uNearFar", Vec2(camera.nearClipPlane, camera.farClipPlane));
    // Gives the height in pixels of one unit at distance 1 for a perspective camera: 60 degrees
    // over 1080 rows gives 1.732 * 0.5 * 1080, about 935.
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
    CopyColor(post[1], frame);
    glEnable(GL_DEPTH_TEST);
}

// Builds all flares on the CPU as one list of triangles and draws them in a single call. Needs
// frame.depth filled, which Renderer::Draw sees to when the scene was multisampled.
void Renderer::Backend::DrawLensFlares(Scene& scene, const Camera& camera) {
    struct FlareVertex {
        float cx, cy, cz, x, y, along, radius, strength, r, g, b, a;
    };
    std::vector<FlareVertex> vertices;
    const Mat4 viewProj = camera.ViewProjectionMatrix();
    const RenderSettings& settings = scene.Service<RenderSettings>();
    for (LensFlare* f : scene.FindAll<LensFlare>()) {
        if (!f->Enabled() || f->brightness <= 0) continue;
        Vec4 clip = viewProj * Vec4(f->GetTransform().Position(), 1);
        // The limit also keeps the division below away from zero.
        if (clip.w <= 1e-4f) continue;  // behind the camera
        Vec3 ndc = Vec3(clip) / clip.w;
        // The margin of 0.2 lets a flare go on past the edge of the picture before it drops out; a
        // depth above 1 lies beyond the far plane.
        if (std::abs(ndc.x) > 1.2f || std::abs(ndc.y) > 1.2f || ndc.z > 1) continue;
        Vec3 c = Linear(f->color);
        // The glow on the light, then ghosts along the line through the middle.
        const float shapes[][3] = {{0, 1, 1},
                                   {0.45f, 0.25f, 0.18f},
                                   {0.8f, 0.12f, 0.25f},
                                   {1.2f, 0.4f, 0.1f},
                                   {1.6f, 0.18f, 0.15f}};
        for (const auto& s : shapes) {
            // With size 0.5 the glow gets radius 1 and the first ghost 0.25.
            float radius = f->size * 2 * s[1];
            float strength =
                f->brightness * s[2] * (s[0] == 0 ? settings.haloStrength : settings.flareStrength);
            const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
            // Two triangles per shape, so a flare takes 5 * 6 = 30 vertices. The six share one
            // centre and differ in their corner.
            for (const auto& k : corners) {
                vertices.push_back(
                    {ndc.x, ndc.y, ndc.z, k[0], k[1], s[0], radius, strength, c.x, c.y, c.z, 1});
            }
        }
    }
    if (vertices.empty()) return;
    if (!flare.id) {
        if (!flare.Build(gl_shaders::kFlareVertex, gl_shaders::kFlareFragment, "lens flare"))
            return;
        glGenVertexArrays(1, &flareVao);
        glGenBuffers(1, &flareVbo);
        glBindVertexArray(flareVao);
        glBindBuffer(GL_ARRAY_BUFFER, flareVbo);
        const GLsizei stride = sizeof(FlareVertex);
        // Must follow the field order of FlareVertex: centre, corner, then along, radius and
        // strength, then colour. The parts start at floats 0, 3, 5 and 8 and add up to 12.
        const int sizes[4] = {3, 2, 3, 4};
        std::size_t offset = 0;
        for (int a = 0; a < 4; ++a) {
            glEnableVertexAttribArray(a);
            // Records the buffer bound at this moment, so flareVbo has to be bound first.
            glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offset * sizeof(float)));
            offset += sizes[a];
        }
        glUseProgram(flare.id);
        flare.Set("uDepth", 1);
    }
    if (!post[0].Ensure(frame.width, frame.height, 1, false)) return;
    glBindVertexArray(flareVao);
    glBindBuffer(GL_ARRAY_BUFFER, flareVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(FlareVertex)),
                 vertices.data(), GL_STREAM_DRAW);
    // Drawn through post[0] and copied back, since the frame's depth is read.
    CopyColor(frame, post[0]);
    glBindFramebuffer(GL_FRAMEBUFFER, post[0].fbo);
    glViewport(0, 0, frame.width, frame.height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Flares add light, so overlapping ones need no sorting.
    glBlendFunc(GL_ONE, GL_ONE);
    glUseProgram(flare.id);
    flare.Set("uAspect", static_cast<float>(frame.width) / static_cast<float>(frame.height));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, frame.depth);
    glActiveTexture(GL_TEXTURE0);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    ++stats->drawCalls;
    glDisable(GL_BLEND);
    // Puts back the usual alpha blending for whoever enables blending next.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    CopyColor(post[0], frame);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

}  // namespace tf

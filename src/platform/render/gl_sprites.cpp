// Sprites: interface lists drawn on the screen or in the world, and particles facing the
// camera.
#include "platform/render/gl_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "platform/render/particles.h"
#include "platform/render/texture.h"

namespace tf {

using namespace gl;

// All vertices and indices go up once, then each command draws its own index range with its own
// texture. With `world` set the clip rectangles are ignored, since a scissor is in window pixels
// and the matrix may place the list anywhere.
void Renderer::Backend::DrawUiList(const UiDrawList& list, const Mat4& matrix, int screenHeight,
                                   bool world) {
    if (list.indices.empty() || list.vertices.empty()) return;
    spriteVertices.clear();
    // Interface uv count rows from the picture's top; the card's from its bottom.
    for (const UiVertex& u : list.vertices) {
        spriteVertices.push_back({u.position.x, u.position.y, 0, u.uv.x, 1 - u.uv.y, u.color.r,
                                  u.color.g, u.color.b, u.color.a});
    }
    UploadSprites(list.indices, matrix);
    glActiveTexture(GL_TEXTURE0);
    for (const UiDrawCommand& c : list.commands) {
        // The sum is made in size_t so that a narrower type cannot wrap. In a list of 12 indices,
        // first 6 with count 6 is drawn and first 6 with count 7 is skipped.
        if (c.indexCount == 0 ||
            static_cast<std::size_t>(c.firstIndex) + c.indexCount > list.indices.size())
            continue;
        if (c.clipped && !world) {
            glEnable(GL_SCISSOR_TEST);
            // The clip is x, y, width, height from the top, while GL counts from the bottom: on a
            // screen 1080 high, y 100 and height 200 give 1080 - 100 - 200 = 780. A negative size
            // is a GL error, so it becomes 0, which draws nothing.
            glScissor(static_cast<GLint>(c.clip.x),
                      static_cast<GLint>(screenHeight - c.clip.y - c.clip.w),
                      static_cast<GLsizei>(std::max(c.clip.z, 0.0f)),
                      static_cast<GLsizei>(std::max(c.clip.w, 0.0f)));
        } else if (!world) {
            // An earlier command may have left its scissor on, which would cut this one too.
            glDisable(GL_SCISSOR_TEST);
        }
        glBindTexture(GL_TEXTURE_2D, TextureFor(c.texture));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(c.firstIndex * sizeof(std::uint32_t)));
        ++stats->drawCalls;
    }
    if (!world) glDisable(GL_SCISSOR_TEST);
}

// Sends spriteVertices, which the caller must have filled, with the given indices. The vertex
// array, buffers and program stay bound, so the caller has only to bind a texture and draw.
void Renderer::Backend::UploadSprites(const std::vector<std::uint32_t>& indices,
                                      const Mat4& matrix) {
    // The vertex array comes first because it records the index buffer binding and the attribute
    // layout set below.
    glBindVertexArray(spriteVao);
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(spriteVertices.size() * sizeof(SpriteVertex)),
                 spriteVertices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, spriteIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STREAM_DRAW);
    const GLsizei stride = sizeof(SpriteVertex);
    // Nine floats to a vertex: position at 0, uv at 3, colour at 5. The order must match the lists
    // pushed in DrawUiList and DrawParticles.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(5 * sizeof(float)));
    glUseProgram(sprite.id);
    sprite.Set("uMatrix", matrix);
}

namespace {

// A white disc whose alpha fades from the centre to nothing at the rim, for particle systems
// without a texture.
std::shared_ptr<const Texture> SoftParticleTexture() {
    constexpr int kSize = 64;
    auto t = std::make_shared<Texture>();
    t->width = t->height = kSize;
    t->pixels.resize(static_cast<std::size_t>(kSize * kSize * 4));
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Pixel centres mapped to -1 to 1: x = 0 gives about -0.984 and x = 63 about 0.984, so
            // the disc is symmetric.
            const float dx = (x + 0.5f) / kSize * 2 - 1, dy = (y + 0.5f) / kSize * 2 - 1;
            const float fall = std::max(0.0f, 1 - (dx * dx + dy * dy));
            std::uint8_t* p = &t->pixels[static_cast<std::size_t>((y * kSize + x) * 4)];
            p[0] = p[1] = p[2] = 255;
            // Squaring softens the rim: at dx * dx + dy * dy = 0.5, fall is 0.5 and alpha is 255 *
            // 0.25, rounded to 64.
            p[3] = static_cast<std::uint8_t>(std::lround(255 * fall * fall));
        }
    }
    return t;
}

}  // namespace

// Sorts and draws with blending, one draw call for each system that has a particle in view.
// Sorting is by whole system, then inside it, so particles of two overlapping systems are not
// interleaved.
void Renderer::Backend::DrawParticles(Scene& scene, const Camera& camera) {
    std::vector<ParticleSystem*> systems = scene.FindAll<ParticleSystem>();
    if (systems.empty()) return;
    const Transform& view = camera.GetTransform();
    Vec3 right = view.Right(), up = view.Up(), eye = view.Position();
    Frustum frustum(camera.ViewProjectionMatrix());
    // Systems far from the camera first; within a system, far particles first.
    std::vector<std::pair<float, ParticleSystem*>> order;
    for (ParticleSystem* ps : systems) {
        if (!ps->Enabled() || ps->Particles().empty()) continue;
        int layer = ps->Owner().Layer();
        // The mask has 32 bits, and a shift outside 0 to 31 is undefined; a system on such a layer
        // skips the test and is drawn.
        if (layer >= 0 && layer < 32 && !(camera.cullingMask & (1u << layer))) continue;
        order.emplace_back(glm::length(ps->GetTransform().Position() - eye), ps);
    }
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    glEnable(GL_BLEND);
    // The depth test still hides particles behind solid things, but without depth writes they
    // cannot cut holes in each other.
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    std::vector<std::pair<float, const Particle*>> sorted;
    for (const auto& [distance, ps] : order) {
        sorted.clear();
        for (const Particle& p : ps->Particles()) {
            // A corner lies at most about 0.71 * size from the centre at any rotation, so a box
            // reaching a full size each way holds the whole quad.
            Vec3 reach(p.size);
            if (!frustum.Sees(p.position - reach, p.position + reach)) continue;
            // Depth along the view direction, not straight distance, since the quads all lie
            // parallel to the screen.
            sorted.emplace_back(glm::dot(p.position - eye, view.Forward()), &p);
        }
        if (sorted.empty()) continue;
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        spriteVertices.clear();
        spriteIndices.clear();
        for (const auto& [depth, p] : sorted) {
            // The camera's axes turned by the rotation in degrees: at 90, r points along up and u
            // along minus right. They are halved because the corners run from -1 to 1.
            float c = std::cos(p->rotation * kDegToRad), s = std::sin(p->rotation * kDegToRad);
            Vec3 r = (right * c + up * s) * (p->size * 0.5f);
            Vec3 u = (up * c - right * s) * (p->size * 0.5f);
            auto base = static_cast<std::uint32_t>(spriteVertices.size());
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& k : corners) {
                Vec3 v = p->position + r * k[0] + u * k[1];
                spriteVertices.push_back({v.x, v.y, v.z, k[0] * 0.5f + 0.5f, k[1] * 0.5f + 0.5f,
                                          p->color.r, p->color.g, p->color.b, p->color.a});
            }
            // Two triangles share the diagonal from corner 0 to corner 2; the second quad, with
            // base 4, gets 4, 5, 6 and 4, 6, 7.
            for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
                spriteIndices.push_back(base + i);
        }
        // Additive particles only brighten what is behind them; the others mix with it by their
        // alpha.
        glBlendFunc(GL_SRC_ALPHA, ps->additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        UploadSprites(spriteIndices, camera.ViewProjectionMatrix());
        glActiveTexture(GL_TEXTURE0);
        // Made at the first need and kept, so later systems and frames use the same picture.
        if (!ps->texture && !softParticle) softParticle = SoftParticleTexture();
        glBindTexture(GL_TEXTURE_2D, TextureFor(ps->texture ? ps->texture : softParticle));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(spriteIndices.size()), GL_UNSIGNED_INT,
                       nullptr);
        ++stats->drawCalls;
    }
    // The usual alpha mix, depth writes and culling are set again so that later passes do not
    // inherit the particle state.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
}

}  // namespace tf

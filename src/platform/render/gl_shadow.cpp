// The sun's shadow: one shadow map fitted to the casters in the shadowed part of the view.
#include "platform/render/gl_backend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

namespace tf {

using namespace gl;

// Does nothing when the size already matches; otherwise the texture and framebuffer are rebuilt
// and shadowFbo stays bound. DrawShadowMap divides by shadowSize and draws into shadowFbo, so this
// has to run before it.
void Renderer::Backend::EnsureShadowMap(int wantShadow) {
    if (shadowSize == wantShadow) return;
    if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
    if (shadowTexture) glDeleteTextures(1, &shadowTexture);
    shadowSize = wantShadow;
    glGenTextures(1, &shadowTexture);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, wantShadow, wantShadow, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    // With compare mode on, a lookup returns the result of the depth test instead of the depth: 1
    // where the reference is at most the stored value. Linear filtering can then blend
    // neighbouring results into softer edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture, 0);
    // There is no colour attachment, so colour drawing and reading are turned off; some GL
    // versions count the framebuffer as incomplete otherwise.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
}
void Renderer::Backend::DrawShadowMap(const RenderSettings& settings, Camera* mainCamera) {
    if (lights.shadowLight < 0) return;
    // Used as a direction, not a place: the eye below stands at center + toLight * radius.
    Vec3 toLight = Vec3(lights.pos[lights.shadowLight]);
    // The casters' box, cut down to the part of the view where shadows are drawn.
    Vec3 lo(1e30f), hi(-1e30f);
    bool any = false;
    for (const Item& it : items) {
        if (!it.renderer->castShadows) continue;
        lo = glm::min(lo, it.lo);
        hi = glm::max(hi, it.hi);
        any = true;
    }
    if (!any) {
        // Nothing casts, so the index goes back to the negative value that the first line of this
        // method takes as "no shadow light".
        lights.shadowLight = -1;
        return;
    }
    Vec3 castersLo = lo, castersHi = hi;
    if (mainCamera) {
        // A shadowDistance of 60 with a far plane at 500 reaches 60; a distance of 0 is raised to
        // 1 so that the slice keeps some depth.
        float reach = std::min(mainCamera->farClipPlane, std::max(settings.shadowDistance, 1.0f));
        Vec3 vlo(1e30f), vhi(-1e30f);
        for (float z : {mainCamera->nearClipPlane, reach}) {
            for (float x : {0.0f, 1.0f}) {
                for (float y : {0.0f, 1.0f}) {
                    Vec3 p = mainCamera->ViewportToWorldPoint(Vec3(x, y, z));
                    vlo = glm::min(vlo, p);
                    vhi = glm::max(vhi, p);
                }
            }
        }
        lo = glm::max(lo, vlo);
        hi = glm::min(hi, vhi);
        // The view slice and the casters do not meet, so the cut box would be inside out; the
        // whole casters' box is used instead.
        if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) {
            lo = castersLo;
            hi = castersHi;
        }
    }
    Vec3 center = (lo + hi) * 0.5f;
    // Half the diagonal, so the square map covers the box from any light direction: a 6 by 8 by 0
    // box gives 5. The floor keeps the projection from having zero width.
    float radius = std::max(glm::length(hi - lo) * 0.5f, 0.01f);
    // lookAt cannot build its axes when up runs along the view direction, so a light almost
    // overhead or underfoot takes z as up.
    Vec3 up = std::abs(toLight.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    Mat4 view = glm::lookAt(center + toLight * radius, center, up);
    // Depth covers every caster, also those outside the shadowed box that throw into it.
    float zNear = 1e30f, zFar = -1e30f;
    // The low three bits of i pick the corner: i = 5 takes high x, low y and high z.
    for (int i = 0; i < 8; ++i) {
        Vec3 corner((i & 1) ? castersHi.x : castersLo.x, (i & 2) ? castersHi.y : castersLo.y,
                    (i & 4) ? castersHi.z : castersLo.z);
        // View space looks down negative z, so the sign is turned to get the distance ahead of the
        // eye; casters behind the eye come out negative.
        float d = -(view * Vec4(corner, 1)).z;
        zNear = std::min(zNear, d);
        zFar = std::max(zFar, d);
    }
    // An orthographic near plane may lie behind the eye. With d from -12 to 30 and a radius of 10,
    // the range becomes -12.5 to 30.5.
    zNear = std::min(zNear, 0.0f) - 0.5f;
    zFar = std::max(zFar, 2 * radius) + 0.5f;
    // Snapped to whole shadow-map texels so that the edges do not crawl as the view moves.
    float texel = 2 * radius / static_cast<float>(shadowSize);
    Vec4 origin = view * Vec4(0, 0, 0, 1);
    Vec2 shift(std::fmod(origin.x, texel), std::fmod(origin.y, texel));
    Mat4 proj = glm::ortho(-radius - shift.x, radius - shift.x, -radius - shift.y, radius - shift.y,
                           zNear, zFar);
    lights.shadowMatrix = proj * view;
    lights.shadowTexelWorld = texel;

    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glViewport(0, 0, shadowSize, shadowSize);
    // glClear obeys both the scissor rectangle and the depth mask, so both are set before it;
    // otherwise old depths could stay in the map.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depths away from the light, more on steep slopes, so that lit surfaces do
    // not shadow themselves.
    glPolygonOffset(1.5f, 2.0f);
    glUseProgram(depth.id);
    depth.Set("uViewProj", lights.shadowMatrix);
    Frustum frustum(lights.shadowMatrix);
    // Batched by mesh and submesh; the material does not matter for depth.
    refs.clear();
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        if (!it.renderer->castShadows || !frustum.Sees(it.lo, it.hi)) continue;
        for (std::uint32_t s = 0; s < it.mesh->submeshes.size(); ++s) {
            // Submesh s uses the material slot firstMaterial + s. An empty slot still casts; a
            // transparent material does not.
            const Material* m = materials[it.firstMaterial + s];
            if (m && LookOf(*m).transparent) continue;
            refs.push_back({nullptr, i, s, 0});
        }
    }
    // Pointer order means nothing in itself; it only brings equal meshes and submeshes together
    // for the batches below.
    std::sort(refs.begin(), refs.end(), [&](const DrawRef& a, const DrawRef& b) {
        const GpuMesh* ma = items[a.item].mesh;
        const GpuMesh* mb = items[b.item].mesh;
        return ma != mb ? ma < mb : a.submesh < b.submesh;
    });
    instances.clear();
    for (const DrawRef& r : refs) {
        // Built after the sort, so instances[i] belongs to refs[i]; BindInstances(i) below relies
        // on that.
        Instance in{};
        std::memcpy(in.model, glm::value_ptr(items[r.item].model), sizeof in.model);
        instances.push_back(in);
    }
    UploadInstances();
    // Each pass draws one run of equal mesh and submesh: for A, A, A, B the first pass has i = 0
    // and j = 3 and draws three instances.
    for (std::size_t i = 0; i < refs.size();) {
        std::size_t j = i + 1;
        const GpuMesh* m = items[refs[i].item].mesh;
        while (j < refs.size() && items[refs[j].item].mesh == m &&
               refs[j].submesh == refs[i].submesh)
            ++j;
        const GpuMesh::Range& range = m->submeshes[refs[i].submesh];
        glBindVertexArray(m->vao);
        BindInstances(i);
        glDrawElementsInstanced(GL_TRIANGLES, range.count, GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(range.first * sizeof(std::uint32_t)),
                                static_cast<GLsizei>(j - i));
        ++stats->drawCalls;
        ++stats->shadowDrawCalls;
        i = j;
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_CULL_FACE);
}

}  // namespace tf

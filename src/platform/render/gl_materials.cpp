// Meshes drawn with their materials: the material's look, its uniforms, and the
// batches of one pass.
#include "platform/render/gl_backend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace tf {

using namespace gl;

// Turns the gathered items into batched draws of the mesh program. For each camera and pass,
// DrawItems filters items by layer, frustum and look, sorts the references, uploads one instance
// per reference, and then draws each run of equal keys with a single call. LookOf maps a
// material's shader name to switches that decide both the pass and the uniforms, and SetMaterial
// writes those uniforms when the material changes. The program must be in use before SetMaterial
// runs.
Vec3 gl::Linear(Color c) {
    // Negative channels are cut to zero because pow gives NaN for a negative base with this
    // exponent. Values above 1 pass through and grow; 0.5 becomes about 0.218. Alpha is dropped,
    // so callers that need it carry it over themselves.
    return Vec3(std::pow(std::max(c.r, 0.0f), 2.2f), std::pow(std::max(c.g, 0.0f), 2.2f),
                std::pow(std::max(c.b, 0.0f), 2.2f));
}

// Names are matched exactly, and one not listed here keeps the defaults of ShaderLook.
ShaderLook gl::LookOf(const Material& m) {
    const std::string& s = m.Shader();
    ShaderLook l;
    if (s == "LitTransparent") l.transparent = true;
    if (s == "Unlit") l.lit = false;
    if (s == "UI") {
        l.lit = false;
        l.fog = false;
        l.transparent = true;
    }
    if (s == "Emissive") l.emissive = true;
    if (s == "Water") {
        l.transparent = true;
        l.water = true;
    }
    return l;
}

void Renderer::Backend::SetMaterial(const Material& m, const ShaderLook& look) {
    Program& mesh = *meshProgram;
    Color c = m.MainColor();
    Vec3 lc = Linear(c);
    // Alpha is coverage and not light, so it stays as given.
    mesh.Set("uColor", Vec4(lc, c.a));
    const TextureSlot* main = m.GetTexture(material_props::kMainTex);
    // Without a texture slot, scale 1 and offset 0 leave the coordinates unchanged.
    Vec2 scale = main ? main->scale : Vec2(1);
    Vec2 offset = main ? main->offset : Vec2(0);
    mesh.Set("uMainTexST", Vec4(scale, offset));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, TextureOf(main));
    Vec3 emission(0);
    if (look.emissive) {
        // An emissive look glows in its main colour unless an emission colour is set; the keyword
        // branch falls back to black instead.
        emission = Linear(m.GetColor(material_props::kEmissionColor, c));
    } else if (m.IsKeywordEnabled(material_props::kEmissionKeyword)) {
        emission = Linear(m.GetColor(material_props::kEmissionColor, Color{0, 0, 0, 1}));
    }
    mesh.Set("uEmission", emission);
    mesh.Set("uSmoothness", m.GetFloat(material_props::kGlossiness, 0.5f));
    mesh.Set("uMetallic", Clamp01(m.GetFloat(material_props::kMetallic, 0)));
    mesh.Set("uLit", look.lit ? 1 : 0);
    mesh.Set("uFog", look.fog ? 1 : 0);
    mesh.Set("uWater", look.water ? 1 : 0);
    // For other looks uWave keeps its last value, and uWater at 0 marks it as not in use.
    if (look.water) {
        mesh.Set("uWave", Vec3(m.GetFloat("_WaveStrength", 0.5f), m.GetFloat("_WaveLength", 0.6f),
                               m.GetFloat("_WaveSpeed", 0.4f)));
    }
}

void Renderer::Backend::DrawItems(Pass pass, const Camera& camera, const RenderSettings& settings,
                                  const Frustum& frustum) {
    refs.clear();
    Vec3 eye = camera.GetTransform().Position();
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        // Layers outside 0 to 31 have no bit in the mask, and shifting by them would be undefined,
        // so they skip the test and count as visible.
        if (it.layer >= 0 && it.layer < 32 && !(camera.cullingMask & (1u << it.layer))) continue;
        if (!frustum.Sees(it.lo, it.hi)) {
            // Both passes walk the same items, so culled ones are counted in one pass and not
            // twice.
            if (pass == Pass::Opaque) ++stats->culled;
            continue;
        }
        for (std::uint32_t s = 0; s < it.mesh->submeshes.size(); ++s) {
            const Material* m = materials[it.firstMaterial + s];
            if (!m) continue;
            if (LookOf(*m).transparent != (pass == Pass::Transparent)) continue;
            float d = glm::length((it.lo + it.hi) * 0.5f - eye);
            refs.push_back({m, i, s, d});
        }
    }
    if (refs.empty()) return;
    // The key holds what must be the same across one instanced call: material, mesh, submesh,
    // winding and the shadow switch. A new per-draw state has to join it, or unlike items would be
    // merged.
    auto key = [&](const DrawRef& r) {
        const Item& it = items[r.item];
        return std::make_tuple(r.material, it.mesh, r.submesh, it.mirrored,
                               it.renderer->receiveShadows);
    };
    if (pass == Pass::Opaque) {
        // Ordering by pointer has no meaning for the picture; it just brings equal keys together
        // so that they batch.
        std::sort(refs.begin(), refs.end(),
                  [&](const DrawRef& a, const DrawRef& b) { return key(a) < key(b); });
    } else {
        // Blending depends on order, so the queue comes first and then the farthest item. Equal
        // keys batch here when they happen to be neighbours.
        std::stable_sort(refs.begin(), refs.end(), [](const DrawRef& a, const DrawRef& b) {
            if (a.material->renderQueue != b.material->renderQueue)
                return a.material->renderQueue < b.material->renderQueue;
            return a.distance > b.distance;
        });
    }
    instances.clear();
    for (const DrawRef& r : refs) {
        const Item& it = items[r.item];
        Instance in;
        std::memcpy(in.model, glm::value_ptr(it.model), sizeof in.model);
        // The inverse transpose keeps normals upright under uneven scale: with (2, 1, 1), normal
        // (1, 1, 0) becomes (0.5, 1, 0), still at right angles to the stretched surface direction
        // (2, -1, 0).
        glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(it.model)));
        std::memcpy(in.normal, glm::value_ptr(n), sizeof in.normal);
        instances.push_back(in);
    }
    // Instance i belongs to refs[i], so refs must not be reordered from here on.
    UploadInstances();

    Program& mesh = *meshProgram;
    glUseProgram(mesh.id);
    mesh.Set("uViewProj", camera.ViewProjectionMatrix());
    mesh.Set("uCameraPos", eye);
    mesh.Set("uLightCount", lights.count);
    glUniform4fv(mesh.Loc("uLightPos"), kMaxLights, glm::value_ptr(lights.pos[0]));
    glUniform4fv(mesh.Loc("uLightColor"), kMaxLights, glm::value_ptr(lights.color[0]));
    glUniform4fv(mesh.Loc("uLightSpot"), kMaxLights, glm::value_ptr(lights.spot[0]));
    glUniform2fv(mesh.Loc("uLightCone"), kMaxLights, glm::value_ptr(lights.cone[0]));
    mesh.Set("uAmbientSky", Linear(settings.ambientSkyColor) * settings.ambientIntensity);
    mesh.Set("uAmbientGround", Linear(settings.ambientGroundColor) * settings.ambientIntensity);
    mesh.Set("uShadowLight", lights.shadowLight);
    mesh.Set("uShadowMatrix", lights.shadowMatrix);
    mesh.Set("uShadowStrength", lights.strength);
    mesh.Set("uShadowSoft", lights.soft ? 1 : 0);
    mesh.Set("uShadowTexel", 1.0f / static_cast<float>(std::max(shadowSize, 1)));
    // Pushing the looked-up point out by two shadow-map texels keeps lit surfaces from
    // shadowing themselves.
    mesh.Set("uShadowNormalOffset", 2 * lights.shadowTexelWorld);
    // Zero means no fog, so the modes are moved up by one.
    int fogMode = settings.fog ? static_cast<int>(settings.fogMode) + 1 : 0;
    mesh.Set("uExposure", quality.exposure);
    mesh.Set("uFogMode", fogMode);
    mesh.Set("uFogColor", Linear(settings.fogColor));
    mesh.Set("uFogParams",
             Vec3(settings.fogDensity, settings.fogStartDistance, settings.fogEndDistance));
    mesh.Set("uTime", time);
    mesh.Set("uProjector", projector.on ? 1 : 0);
    if (projector.on) {
        mesh.Set("uProjectorMatrix", projector.worldToBox);
        mesh.Set("uProjectorST", projector.st);
        mesh.Set("uProjectorColor", projector.color);
        mesh.Set("uProjectorDir", projector.direction);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, TextureFor(projector.texture));
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glActiveTexture(GL_TEXTURE0);

    if (pass == Pass::Transparent) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Transparent surfaces are still tested against depth but do not write it, so they cannot
        // hide one another.
        glDepthMask(GL_FALSE);
    }
    const Material* boundMaterial = nullptr;
    // Neither 0 nor 1, so the first batch has to set the uniform.
    int boundReceive = -1;
    for (std::size_t i = 0; i < refs.size();) {
        // Finds the end of the run: keys A, A, A, B give a call with three instances and then one
        // with a single instance. j starts past i, so the loop moves on each time.
        std::size_t j = i + 1;
        while (j < refs.size() && key(refs[j]) == key(refs[i]))
            ++j;
        const DrawRef& r = refs[i];
        const Item& it = items[r.item];
        if (r.material != boundMaterial) {
            SetMaterial(*r.material, LookOf(*r.material));
            boundMaterial = r.material;
        }
        int receive = it.renderer->receiveShadows ? 1 : 0;
        if (receive != boundReceive) {
            mesh.Set("uReceiveShadows", receive);
            boundReceive = receive;
        }
        // Clockwise is the usual front; mirroring reverses it.
        glFrontFace(it.mirrored ? GL_CCW : GL_CW);
        if (pass == Pass::Transparent) glDisable(GL_CULL_FACE);
        const GpuMesh::Range& range = it.mesh->submeshes[r.submesh];
        glBindVertexArray(it.mesh->vao);
        BindInstances(i);
        GLsizei count = static_cast<GLsizei>(j - i);
        glDrawElementsInstanced(GL_TRIANGLES, range.count, GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(range.first * sizeof(std::uint32_t)),
                                count);
        ++stats->drawCalls;
        ++stats->batches;
        stats->instances += count;
        // 36 indices drawn for 10 instances count as 120 triangles.
        stats->triangles += range.count / 3 * count;
        i = j;
    }
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    if (pass == Pass::Transparent) {
        glDisable(GL_BLEND);
        // With depth writes left off, the next depth clear would do nothing.
        glDepthMask(GL_TRUE);
    }
}

}  // namespace tf

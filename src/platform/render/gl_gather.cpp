// Gathering what the frame draws: the mesh renderers with their materials and bounds,
// and the lights nearest the camera.
#include "platform/render/gl_backend.h"

#include <algorithm>

#include "platform/render/light.h"
#include "platform/render/projector.h"

namespace tf {

using namespace gl;

// Rebuilds the lists the frame's passes read: Gather fills items with world-space boxes,
// GatherLights ranks and packs the lights, and GatherProjector takes one projector and the frame's
// time. Submesh s of an item finds its material at materials[firstMaterial + s]. That list holds
// bare pointers; materialHolds owns the materials until Renderer::Draw clears it at the end of the
// frame, so the gathered items are good for one frame.
void Renderer::Backend::Gather(Scene& scene) {
    items.clear();
    materials.clear();
    materialHolds.clear();
    for (MeshRenderer* r : scene.FindAll<MeshRenderer>()) {
        if (!r->Enabled()) continue;
        const std::shared_ptr<const Mesh>& m = r->Owner().SharedMesh();
        if (!m || m->submeshes.empty()) continue;
        GpuMesh* g = MeshFor(m);
        if (!g) continue;
        const Mat4& model = r->GetTransform().LocalToWorld();
        Item it{};
        it.renderer = r;
        it.mesh = g;
        it.model = model;
        Vec3 c = (g->boundsMin + g->boundsMax) * 0.5f;
        Vec3 e = (g->boundsMax - g->boundsMin) * 0.5f;
        Vec3 wc = Vec3(model * Vec4(c, 1));
        Vec3 we(0);
        // Half-extents taken through the absolute matrix entries give the upright box around the
        // turned one: (1, 2, 3) turned 90 degrees about y becomes (3, 2, 1).
        for (int a = 0; a < 3; ++a) {
            we[a] = std::abs(model[0][a]) * e.x + std::abs(model[1][a]) * e.y +
                    std::abs(model[2][a]) * e.z;
        }
        it.lo = wc - we;
        it.hi = wc + we;
        it.layer = r->Owner().Layer();
        // A negative determinant, as from scale (-1, 1, 1), reverses the triangles' winding;
        // DrawItems then swaps the front face.
        it.mirrored = glm::determinant(glm::mat3(model)) < 0;
        it.firstMaterial = static_cast<std::uint32_t>(materials.size());
        std::size_t count = r->MaterialCount();
        for (std::size_t s = 0; s < g->submeshes.size(); ++s) {
            // The last material serves the remaining submeshes: two materials over four submeshes
            // are taken as 0, 1, 1, 1. A null one still fills its place, which keeps the indices
            // in step.
            std::shared_ptr<const Material> mat =
                r->SharedMaterial(std::min(s, count > 0 ? count - 1 : 0));
            materials.push_back(mat.get());
            materialHolds.push_back(std::move(mat));
        }
        items.push_back(it);
    }
}

void Renderer::Backend::GatherProjector(Scene& scene) {
    projector = ProjectorSet{};
    time = static_cast<float>(scene.GetTime().time);
    for (Projector* p : scene.FindAll<Projector>()) {
        if (!p->Enabled() || p->intensity <= 0) continue;
        const Material& m = p->GetMaterial();
        std::shared_ptr<const Texture> picture = m.MainTexture();
        if (!picture) continue;
        projector.on = true;
        projector.worldToBox = p->WorldToProjector();
        projector.st = Vec4(m.MainTextureScale(), m.MainTextureOffset());
        projector.color = Linear(p->color) * p->intensity;
        projector.direction = p->GetTransform().Forward();
        projector.texture = std::move(picture);
        // The first usable projector wins; the rest are ignored.
        return;
    }
}

void Renderer::Backend::GatherLights(Scene& scene, const RenderSettings& settings,
                                     Camera* mainCamera) {
    lights = LightSet{};
    std::vector<Light*> all = scene.FindAll<Light>();
    std::erase_if(all, [](Light* l) { return !l->Enabled() || l->intensity <= 0; });
    // Directional lights first: they light everything.
    std::stable_sort(all.begin(), all.end(), [](const Light* a, const Light* b) {
        // True sorts ahead of false, and the stable sort keeps the found order, which decides the
        // sun and the shadow light below.
        return (a->type == LightType::Directional) > (b->type == LightType::Directional);
    });
    // Among the rest, those nearest the main camera.
    if (mainCamera) {
        Vec3 eye = mainCamera->GetTransform().Position();
        auto firstLocal = std::find_if(all.begin(), all.end(), [](const Light* l) {
            return l->type != LightType::Directional;
        });
        // Ranked by distance to the edge of each light's reach: one 10 away with range 8 scores 2
        // and beats one 5 away with range 1, which scores 4.
        std::stable_sort(firstLocal, all.end(), [&](const Light* a, const Light* b) {
            return glm::length(a->GetTransform().Position() - eye) - a->range <
                   glm::length(b->GetTransform().Position() - eye) - b->range;
        });
    }
    for (Light* l : all) {
        if (lights.count == kMaxLights) break;
        int i = lights.count++;
        const Transform& t = l->GetTransform();
        Vec3 forward = t.Forward();
        Vec3 color = Linear(l->color) * l->intensity;
        if (l->type == LightType::Directional) {
            lights.pos[i] = Vec4(-forward, 0);
            // A black directional light leaves sunColor at zero, so a later one can still become
            // the sun.
            if (lights.sunColor == Vec3(0)) {
                lights.sunDirection = -forward;
                lights.sunColor = Vec3(l->color.r, l->color.g, l->color.b) * l->intensity;
            }
            if (lights.shadowLight < 0 && l->shadows != LightShadows::None) {
                lights.shadowLight = i;
                lights.soft = l->shadows == LightShadows::Soft;
                lights.strength = Clamp01(l->shadowStrength);
            }
        } else {
            // The w component tells the kinds apart: 0 directional, 1 point, 2 for the others.
            lights.pos[i] = Vec4(t.Position(), l->type == LightType::Point ? 1 : 2);
        }
        lights.color[i] = Vec4(color, std::max(l->range, 0.001f));
        lights.spot[i] = Vec4(forward, 0);
        // For a 60 degree spot, half is 30 degrees: the outer cosine is 0.866 and the inner one,
        // at 24 degrees, 0.914.
        float half = Clamp(l->spotAngle, 1, 179) * 0.5f * kDegToRad;
        lights.cone[i] = Vec2(std::cos(half), std::cos(half * 0.8f));
    }
    (void)settings;
}

}  // namespace tf

/*
 * Resolves what a mesh renderer draws with, and defines the built-in effects and quality presets.
 * The public material methods all go through EnsureMaterials first, so an empty list is filled
 * from the model or the shortcut fields before a slot is read or replaced. Slots start out shared;
 * MutableMaterial swaps in a private copy, remembered in `own_`, and SetSharedMaterial may
 * displace it again.
 */
#include "platform/render/renderer.h"

#include <algorithm>
#include <cmath>

#include "platform/render/gltf.h"
#include "platform/scene/log.h"

namespace tf {

void MeshRenderer::Reflect(TypeBuilder& t) {
    t.Field<&MeshRenderer::materials>("materials");
    t.Field<&MeshRenderer::shader>("shader");
    t.Field<&MeshRenderer::color>("color");
    t.Field<&MeshRenderer::texture>("texture");
    t.Field<&MeshRenderer::smoothness>("smoothness");
    t.Field<&MeshRenderer::metallic>("metallic");
    t.Field<&MeshRenderer::emission>("emission");
    t.Field<&MeshRenderer::castShadows>("castShadows");
    t.Field<&MeshRenderer::receiveShadows>("receiveShadows");
    t.Field<&MeshRenderer::modelMaterials>("modelMaterials");
}
TF_BEHAVIOUR(MeshRenderer);

namespace {

// glTF colours are linear; a shortcut's colour is as a person picks it (sRGB).
Color ToPicked(Color c) {
    // A negative base with a fractional exponent would give NaN, hence the floor at 0. A linear
    // 0.5 becomes about 0.73; alpha is not a light level and passes through.
    auto f = [](float v) { return std::pow(std::max(v, 0.0f), 1 / 2.2f); };
    return {f(c.r), f(c.g), f(c.b), c.a};
}

}  // namespace

void MeshRenderer::EnsureMaterials() const {
    // Once the list holds anything, later changes to `color`, `shader` and the other shortcut
    // fields no longer reach it.
    if (!materials.empty()) return;
    auto& slots = const_cast<std::vector<AssetRef<Material>>&>(materials);
    const ModelMaterial* model = modelMaterials ? Owner().GetBehaviour<ModelMaterial>() : nullptr;
    // A model without base colours falls through to the single shortcut material below.
    if (model && !model->baseColors.empty()) {
        for (std::size_t i = 0; i < model->baseColors.size(); ++i) {
            MaterialShortcut s;
            s.shader = IsBuiltInShader(shader) ? shader : "Lit";
            s.color = ToPicked(model->baseColors[i]);
            // Only plain Lit switches to blending for a see-through colour; another built-in
            // shader named by the level is kept.
            if (s.color.a < 0.999f && s.shader == "Lit") s.shader = "LitTransparent";
            s.metallic = i < model->metallics.size() ? Clamp01(model->metallics[i]) : 0;
            // Smoothness is the reverse of roughness: 0.8 gives 0.2, and a missing entry counts as
            // 0.5.
            s.smoothness =
                1 - (i < model->roughnesses.size() ? Clamp01(model->roughnesses[i]) : 0.5f);
            s.emission = i < model->emissiveColors.size() ? ToPicked(model->emissiveColors[i])
                                                          : Color{0, 0, 0, 1};
            // The renderer's emission replaces the model's as soon as one channel is above zero;
            // the default black leaves the model's glow in place.
            if (emission.r > 0 || emission.g > 0 || emission.b > 0) s.emission = emission;
            slots.push_back({"", GetScene().Service<MaterialLibrary>().Shortcut(s)});
        }
        return;
    }
    MaterialShortcut s;
    s.shader = shader;
    s.color = color;
    s.texture = texture.data;
    s.smoothness = smoothness;
    s.metallic = metallic;
    s.emission = emission;
    if (!IsBuiltInShader(s.shader)) {
        Log::Error(Owner().Path() + ": MeshRenderer: unknown shader \"" + shader +
                   "\", drawing with Lit");
        s.shader = "Lit";
    }
    // The slot list is a cache of the shortcuts until someone sets a material.
    slots.push_back({"", GetScene().Service<MaterialLibrary>().Shortcut(s)});
}

// At least 1, since EnsureMaterials never leaves the list empty.
std::size_t MeshRenderer::MaterialCount() const {
    EnsureMaterials();
    return materials.size();
}

std::shared_ptr<const Material> MeshRenderer::SharedMaterial(std::size_t slot) const {
    EnsureMaterials();
    return slot < materials.size() ? materials[slot].data : nullptr;
}

void MeshRenderer::SetSharedMaterial(std::shared_ptr<const Material> material, std::size_t slot) {
    // Filling the list first means that setting slot 1 on an untouched renderer with one shortcut
    // material appends, and slot 0 keeps that material.
    EnsureMaterials();
    if (slot > materials.size()) {
        Log::Error(Owner().Path() + ": MeshRenderer: no material slot " + std::to_string(slot));
        return;
    }
    // The name is read before the pointer is moved from; a null material gets an empty one.
    std::string name = material ? material->name : std::string();
    if (slot == materials.size()) {
        materials.push_back({name, std::move(material)});
    } else {
        materials[slot] = {name, std::move(material)};
    }
}

Material* MeshRenderer::MutableMaterial(std::size_t slot) {
    EnsureMaterials();
    if (slot >= materials.size()) {
        Log::Error(Owner().Path() + ": MeshRenderer: no material slot " + std::to_string(slot));
        return nullptr;
    }
    if (own_.size() < materials.size()) own_.resize(materials.size());
    // Still ours only if nobody replaced the slot since the copy was made.
    if (own_[slot] && own_[slot] == materials[slot].data) return own_[slot].get();
    const std::shared_ptr<const Material>& shared = materials[slot].data;
    // A slot holding null gets a default material, so the caller has something to write to.
    own_[slot] = shared ? std::make_shared<Material>(*shared) : std::make_shared<Material>();
    // The slot now points at the copy, so SharedMaterial returns it and the ownership test above
    // succeeds next time.
    materials[slot].data = own_[slot];
    return own_[slot].get();
}

Bounds MeshRenderer::WorldBounds() const {
    const Transform& t = GetTransform();
    const std::shared_ptr<const Mesh>& mesh = Owner().SharedMesh();
    if (!mesh) return Bounds{t.Position(), Vec3(0)};
    Bounds local = mesh->Bounds();
    const Mat4& m = t.LocalToWorld();
    Vec3 center = Vec3(m * Vec4(local.center, 1));
    Vec3 extents(0);
    for (int axis = 0; axis < 3; ++axis) {
        // Each world axis sums how far the local half-sizes reach along it; absolute values stop
        // mirrored or turned axes from cancelling out. Half-sizes (2, 1, 0) turned 90 degrees
        // about z become (1, 2, 0).
        extents[axis] = std::abs(m[0][axis]) * local.extents.x +
                        std::abs(m[1][axis]) * local.extents.y +
                        std::abs(m[2][axis]) * local.extents.z;
    }
    return Bounds{center, extents};
}

std::optional<PostEffect> PostEffect::BuiltIn(std::string_view name) {
    PostEffect e;
    e.name = std::string(name);
    if (name == "Grayscale") {
        // The luminance weights add up to 1, so white stays white at any amount.
        e.fragmentSource = R"(
uniform float _Amount;
vec4 Effect(vec2 uv) {
    vec4 c = texture(_MainTex, uv);
    float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    return vec4(mix(c.rgb, vec3(y), _Amount), c.a);
})";
        e.properties.SetFloat("_Amount", 1);
    } else if (name == "Vignette") {
        // The darkening starts a little away from the centre and is full in the corners, where the
        // scaled distance is about 0.85. With the default amount of 0.6, a corner is mixed 60
        // percent towards black.
        e.fragmentSource = R"(
uniform float _Amount;
uniform vec4 _Color;
vec4 Effect(vec2 uv) {
    vec4 c = texture(_MainTex, uv);
    vec2 d = uv - 0.5;
    float k = smoothstep(0.25, 0.75, length(d) * 1.2) * _Amount;
    return vec4(mix(c.rgb, _Color.rgb, k), c.a);
})";
        // Property names must match the uniforms in the source above, as that is how the values
        // reach it.
        e.properties.SetFloat("_Amount", 0.6f);
        e.properties.SetColor("_Color", Color{0, 0, 0, 1});
    } else if (name == "Invert") {
        e.fragmentSource = R"(
vec4 Effect(vec2 uv) {
    vec4 c = texture(_MainTex, uv);
    return vec4(1.0 - c.rgb, c.a);
})";
    } else {
        Log::Error("PostEffect: no built-in effect \"" + std::string(name) +
                   "\" (built-in: Grayscale, Vignette, Invert)");
        return std::nullopt;
    }
    return e;
}

// Out-of-range levels act as the nearest end: -1 as 0, 5 as 2. Level 1 is the struct's defaults
// unchanged.
RenderQuality RenderQuality::Level(int level) {
    RenderQuality q;
    if (level <= 0) {
        q.perPixelLights = false;
        q.shadows = false;
        q.lensFlares = false;
    } else if (level >= 2) {
        q.wideShadowFilter = true;
        q.physicalSpecular = true;
        q.toneMapping = true;
        q.exposure = 1.35f;
        q.edgeSmoothing = true;
        q.ambientOcclusion = true;
    }
    return q;
}

unsigned RenderQuality::ShaderKey() const {
    // The simple variant has a key of its own and ignores the other switches, so they cannot
    // create needless variants of it.
    if (!perPixelLights) return 1;
    // One bit per switch keeps combinations distinct: Level(1) gives 2 and Level(2) gives 2 + 4 +
    // 8 + 16 = 30. Shadows, exposure and the screen effects do not change the key.
    return 2 | (wideShadowFilter ? 4 : 0) | (physicalSpecular ? 8 : 0) | (toneMapping ? 16 : 0);
}

}  // namespace tf

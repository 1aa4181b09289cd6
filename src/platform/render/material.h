// Materials: a built-in shader by name, named properties and keywords. Materials are
// shared between renderers as std::shared_ptr<const Material>; a renderer that wants to
// change its own look takes a private copy (MeshRenderer::MutableMaterial).
//
// Built-in shaders and the properties they read (anything else is kept but unused):
//   "Lit"            lit by the scene's lights, shadows, fog: _Color, _MainTex, _Glossiness
//                    (0 rough to 1 polished, default 0.5), _Metallic (0 to 1), and
//                    _EmissionColor while the keyword "_EMISSION" is on.
//   "LitTransparent" the same, blended by the alpha of _Color times _MainTex.
//   "Unlit"          _Color times _MainTex, with fog; no lights.
//   "Emissive"       lit, and glowing with _EmissionColor (or _Color when that is unset).
//   "UI"             _Color times _MainTex, no lights and no fog (interface in the world).
//   "Water"          like "LitTransparent", with waves that run over the surface's light
//                    (_WaveStrength 0 to 1, _WaveLength and _WaveSpeed in metres and
//                    metres per second) and edges that turn opaque at grazing angles.
// Colours are written as seen on screen (sRGB); the renderer lights in linear space.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/render/render_texture.h"
#include "platform/render/texture.h"
#include "platform/scene/math.h"
#include "platform/scene/reflect.h"
#include "platform/scene/scene.h"

namespace tf {

// Property names the built-in shaders read.
namespace material_props {
inline constexpr std::string_view kColor = "_Color";
inline constexpr std::string_view kMainTex = "_MainTex";
inline constexpr std::string_view kEmissionColor = "_EmissionColor";
inline constexpr std::string_view kGlossiness = "_Glossiness";
inline constexpr std::string_view kMetallic = "_Metallic";
inline constexpr std::string_view kEmissionKeyword = "_EMISSION";
}  // namespace material_props

// The built-in shader names, in a fixed order.
inline constexpr std::string_view kBuiltInShaders[] = {"Lit", "LitTransparent", "Unlit", "Emissive",
                                                       "UI",  "Water"};
bool IsBuiltInShader(std::string_view name);

// One texture property: a picture or a render texture (the render texture wins when both
// are set), and how its coordinates are shifted and stretched.
struct TextureSlot {
    std::shared_ptr<const Texture> texture;
    std::shared_ptr<RenderTexture> renderTexture;
    Vec2 offset{0};
    Vec2 scale{1};
};

class Material {
public:
    explicit Material(std::string_view shader = "Lit");

    std::string name;

    const std::string& Shader() const { return shader_; }
    // An unknown name is refused with an error line; the shader stays as it was.
    bool SetShader(std::string_view shader);

    void SetColor(std::string_view property, Color value);
    // `fallback` when the material has no such colour.
    Color GetColor(std::string_view property, Color fallback = {1, 1, 1, 1}) const;
    bool HasColor(std::string_view property) const;

    void SetFloat(std::string_view property, float value);
    float GetFloat(std::string_view property, float fallback = 0) const;
    bool HasFloat(std::string_view property) const;

    // Setting a picture keeps the slot's offset and scale.
    void SetTexture(std::string_view property, std::shared_ptr<const Texture> texture);
    void SetTexture(std::string_view property, std::shared_ptr<RenderTexture> texture);
    // Null when the material has no such texture property.
    const TextureSlot* GetTexture(std::string_view property) const;
    bool HasTexture(std::string_view property) const { return GetTexture(property) != nullptr; }
    // Offsets and scales make the slot when it does not exist yet (without a picture).
    void SetTextureOffset(std::string_view property, Vec2 offset);
    void SetTextureScale(std::string_view property, Vec2 scale);
    Vec2 GetTextureOffset(std::string_view property) const;  // (0, 0) when absent
    Vec2 GetTextureScale(std::string_view property) const;   // (1, 1) when absent

    // The main colour and texture: "_Color" and "_MainTex".
    Color MainColor() const { return GetColor(material_props::kColor); }
    void SetMainColor(Color c) { SetColor(material_props::kColor, c); }
    std::shared_ptr<const Texture> MainTexture() const;
    void SetMainTexture(std::shared_ptr<const Texture> t) {
        SetTexture(material_props::kMainTex, std::move(t));
    }
    Vec2 MainTextureOffset() const { return GetTextureOffset(material_props::kMainTex); }
    void SetMainTextureOffset(Vec2 o) { SetTextureOffset(material_props::kMainTex, o); }
    Vec2 MainTextureScale() const { return GetTextureScale(material_props::kMainTex); }
    void SetMainTextureScale(Vec2 s) { SetTextureScale(material_props::kMainTex, s); }

    void EnableKeyword(std::string_view keyword);
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;
    const std::vector<std::string>& Keywords() const { return keywords_; }
    // Every colour and float property, in the order they were first set.
    const std::vector<std::pair<std::string, Color>>& Colors() const { return colors_; }
    const std::vector<std::pair<std::string, float>>& Floats() const { return floats_; }

    // Drawing order among transparent materials; higher draws later. Opaque shaders draw
    // before transparent ones whatever their queue.
    int renderQueue = 0;

private:
    template <class T>
    using Props = std::vector<std::pair<std::string, T>>;
    template <class T>
    static const T* FindIn(const Props<T>& props, std::string_view name);
    template <class T>
    static T& Slot(Props<T>& props, std::string_view name, T init);

    std::string shader_;
    Props<Color> colors_;
    Props<float> floats_;
    Props<TextureSlot> textures_;
    std::vector<std::string> keywords_;
};

// What a MeshRenderer's level shortcuts ask for; renderers that ask for the same share
// one material.
struct MaterialShortcut {
    std::string shader = "Lit";
    Color color{1, 1, 1, 1};
    std::shared_ptr<const Texture> texture;
    float smoothness = 0.5f;
    float metallic = 0;
    Color emission{0, 0, 0, 1};
    auto Key() const {
        return std::make_tuple(shader, color.r, color.g, color.b, color.a, texture.get(),
                               smoothness, metallic, emission.r, emission.g, emission.b);
    }
};

// The materials made from shortcuts in one scene, so that renderers asking for the same
// look share one material (and draw together).
class MaterialLibrary : public SceneService {
public:
    explicit MaterialLibrary(Scene&) {}
    std::shared_ptr<const Material> Shortcut(const MaterialShortcut& shortcut);
    // A picture file, decoded once per scene; null (with an error line) when unreadable.
    std::shared_ptr<const Texture> TextureFile(const std::filesystem::path& file);
    // A material file, read once per scene; problems go to `context`.
    std::shared_ptr<const Material> MaterialFile(const std::filesystem::path& file,
                                                 LoadContext& context);

private:
    std::map<decltype(MaterialShortcut{}.Key()), std::shared_ptr<const Material>> made_;
    std::map<std::string, std::shared_ptr<const Texture>> textures_;
    std::map<std::string, std::shared_ptr<const Material>> files_;
};

// A material named in level data: a file "<name>.material" in the level's folder (see
// docs/level-format.md). A missing or broken file is reported and loads nothing.
template <>
struct AssetLoader<Material> {
    static std::shared_ptr<const Material> Load(std::string_view name, LoadContext& context);
};

}  // namespace tf

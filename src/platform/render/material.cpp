/*
 * Keeps a material's properties in small name and value lists, and loads and shares materials and
 * pictures per scene. A name from level data goes to an AssetLoader, which checks it, builds a
 * path in the level's folder and asks the scene's MaterialLibrary; without a scene it loads
 * directly and shares nothing. The library looks in its maps first and stores successes only, so a
 * failed file is tried again at the next request. Entries of a material file are independent: a
 * bad one is reported and the rest still apply.
 */
#include "platform/render/material.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/render/image_io.h"
#include "platform/render/texture_loader.h"
#include "platform/scene/log.h"
#include "platform/storage/storage.h"

namespace tf {

namespace fs = std::filesystem;

// The match is exact, including case: "lit" is not a built-in shader.
bool IsBuiltInShader(std::string_view name) {
    return std::find(std::begin(kBuiltInShaders), std::end(kBuiltInShaders), name) !=
           std::end(kBuiltInShaders);
}

// Starting from Lit means that a refused name still leaves a built-in shader. `name` is empty at
// this point, so the error line shows it as "".
Material::Material(std::string_view shader) : shader_("Lit") {
    SetShader(shader);
}

bool Material::SetShader(std::string_view shader) {
    if (!IsBuiltInShader(shader)) {
        Log::Error("Material \"" + name + "\": unknown shader \"" + std::string(shader) +
                   "\" (built-in: Lit, LitTransparent, Unlit, Emissive, UI, Water)");
        return false;
    }
    shader_ = std::string(shader);
    return true;
}

// Linear search by exact name. The pointer goes into the vector, so adding another property of the
// same kind can leave it dangling.
template <class T>
const T* Material::FindIn(const Props<T>& props, std::string_view name) {
    for (const auto& [key, value] : props) {
        if (key == name) return &value;
    }
    return nullptr;
}

// Finds the entry or appends one holding `init`, which is ignored when the name exists. Appending
// is what keeps the lists in first-set order. Use the reference at once: the next append may move
// the entries.
template <class T>
T& Material::Slot(Props<T>& props, std::string_view name, T init) {
    for (auto& [key, value] : props) {
        if (key == name) return value;
    }
    props.emplace_back(std::string(name), std::move(init));
    return props.back().second;
}

void Material::SetColor(std::string_view property, Color value) {
    Slot(colors_, property, value) = value;
}
Color Material::GetColor(std::string_view property, Color fallback) const {
    const Color* c = FindIn(colors_, property);
    return c ? *c : fallback;
}
bool Material::HasColor(std::string_view property) const {
    return FindIn(colors_, property) != nullptr;
}

void Material::SetFloat(std::string_view property, float value) {
    Slot(floats_, property, value) = value;
}
float Material::GetFloat(std::string_view property, float fallback) const {
    const float* f = FindIn(floats_, property);
    return f ? *f : fallback;
}
bool Material::HasFloat(std::string_view property) const {
    return FindIn(floats_, property) != nullptr;
}

void Material::SetTexture(std::string_view property, std::shared_ptr<const Texture> texture) {
    // Only the picture changes. A render texture already in the slot stays and goes on winning
    // until the other overload sets it to null.
    Slot(textures_, property, TextureSlot{}).texture = std::move(texture);
}
void Material::SetTexture(std::string_view property, std::shared_ptr<RenderTexture> texture) {
    Slot(textures_, property, TextureSlot{}).renderTexture = std::move(texture);
}
const TextureSlot* Material::GetTexture(std::string_view property) const {
    return FindIn(textures_, property);
}
void Material::SetTextureOffset(std::string_view property, Vec2 offset) {
    Slot(textures_, property, TextureSlot{}).offset = offset;
}
void Material::SetTextureScale(std::string_view property, Vec2 scale) {
    Slot(textures_, property, TextureSlot{}).scale = scale;
}
Vec2 Material::GetTextureOffset(std::string_view property) const {
    const TextureSlot* s = GetTexture(property);
    return s ? s->offset : Vec2(0);
}
Vec2 Material::GetTextureScale(std::string_view property) const {
    const TextureSlot* s = GetTexture(property);
    return s ? s->scale : Vec2(1);
}
// Also null when the slot exists without a picture, for instance after only an offset or a render
// texture was set.
std::shared_ptr<const Texture> Material::MainTexture() const {
    const TextureSlot* s = GetTexture(material_props::kMainTex);
    return s ? s->texture : nullptr;
}

void Material::EnableKeyword(std::string_view keyword) {
    // The check keeps each keyword listed once, however often it is enabled, so Keywords() holds
    // no duplicates.
    if (!IsKeywordEnabled(keyword)) keywords_.emplace_back(keyword);
}
void Material::DisableKeyword(std::string_view keyword) {
    std::erase(keywords_, std::string(keyword));
}
bool Material::IsKeywordEnabled(std::string_view keyword) const {
    return std::find(keywords_.begin(), keywords_.end(), keyword) != keywords_.end();
}

std::shared_ptr<const Material> MaterialLibrary::Shortcut(const MaterialShortcut& s) {
    // The key holds the texture's address, not its pixels, so equal pictures loaded separately
    // give separate materials. The stored material keeps its texture alive, so that address cannot
    // come to mean another picture while the entry exists.
    auto key = s.Key();
    auto it = made_.find(key);
    if (it != made_.end()) return it->second;
    auto m = std::make_shared<Material>();
    // The key keeps the shader name as it was asked for, so a bad name is logged once for each
    // distinct shortcut and not once for each renderer.
    if (!m->SetShader(s.shader)) m->SetShader("Lit");
    m->name = s.shader + " shortcut";
    m->SetMainColor(s.color);
    if (s.texture) m->SetMainTexture(s.texture);
    m->SetFloat(material_props::kGlossiness, s.smoothness);
    m->SetFloat(material_props::kMetallic, s.metallic);
    // One positive channel is enough: (0, 0.2, 0) turns emission on. Black sets neither the colour
    // nor the keyword, and alpha plays no part.
    if (s.emission.r > 0 || s.emission.g > 0 || s.emission.b > 0) {
        m->SetColor(material_props::kEmissionColor, s.emission);
        m->EnableKeyword(material_props::kEmissionKeyword);
    }
    made_.emplace(key, m);
    return m;
}

std::shared_ptr<const Texture> MaterialLibrary::TextureFile(const fs::path& file) {
    // Normalising works on the text alone: "a/../b/x.png" and "b/x.png" share an entry, but a
    // relative and an absolute path to one file do not.
    std::string key = file.lexically_normal().string();
    if (auto it = textures_.find(key); it != textures_.end()) return it->second;
    std::optional<Texture> t = LoadImageFile(file);
    if (!t) return nullptr;
    auto shared = std::make_shared<const Texture>(std::move(*t));
    textures_.emplace(key, shared);
    return shared;
}

namespace {

// The level folder of the file being loaded.
fs::path LevelFolderOf(const LoadContext& context) {
    // "levels/one/level.json" gives "levels/one"; a file name without a folder gives an empty
    // path, which leaves the asset's path relative to the working directory.
    return fs::path(context.File()).parent_path();
}

// A number a float holds; nothing for anything else (1e308, a string).
std::optional<float> FloatOf(const nlohmann::json& j) {
    if (!j.is_number()) return std::nullopt;
    const double d = j.get<double>();
    // The range is checked while the value is still a double, because converting one beyond a
    // float's range is undefined. The negated comparison also refuses NaN.
    if (!(std::fabs(d) <= FLT_MAX)) return std::nullopt;
    return static_cast<float>(d);
}

// `out` needs room for `maxCount` floats. Places past `count` keep what the caller put there,
// which is how optional numbers get defaults. A bad element leaves the earlier ones already
// written, so use `out` only after true.
bool ReadNumbers(const nlohmann::json& j, float* out, std::size_t minCount, std::size_t maxCount,
                 std::size_t& count) {
    if (!j.is_array() || j.size() < minCount || j.size() > maxCount) return false;
    count = j.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<float> f = FloatOf(j[i]);
        if (!f) return false;
        out[i] = *f;
    }
    return true;
}

// Fills `m` from a material file's JSON; every problem goes through `error`.
void ReadMaterial(Material& m, const nlohmann::json& j, const fs::path& folder, Scene* scene,
                  const std::function<void(const std::string&)>& error) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const nlohmann::json& v = it.value();
        float n[4] = {0, 0, 0, 1};
        std::size_t count = 0;
        if (key == "shader") {
            if (!v.is_string() || !IsBuiltInShader(v.get<std::string>())) {
                error("shader: expected a built-in shader name");
            } else {
                m.SetShader(v.get<std::string>());
            }
        } else if (key == "renderQueue") {
            // Only values an int holds: a huge one would wrap round to another queue.
            const bool fits = v.is_number_unsigned()
                                  ? v.get<std::uint64_t>() <= INT32_MAX
                                  : v.is_number_integer() && v.get<std::int64_t>() >= INT32_MIN &&
                                        v.get<std::int64_t>() <= INT32_MAX;
            // The parser holds non-negative whole numbers as unsigned and negative ones as signed,
            // hence the two checks. 3000000000 is refused, and so is 2.0, which is stored as a
            // float. What passes fits the int64 read and the cast.
            if (fits) {
                m.renderQueue = static_cast<int>(v.get<std::int64_t>());
            } else {
                error("renderQueue: expected a whole number");
            }
        } else if (key == "colors" && v.is_object()) {
            for (auto c = v.begin(); c != v.end(); ++c) {
                // `n` is shared by all the colours, so alpha is reset each time: after [1, 0, 0,
                // 0.2], a plain [0, 1, 0] must get alpha 1 and not 0.2.
                n[3] = 1;
                if (ReadNumbers(c.value(), n, 3, 4, count)) {
                    m.SetColor(c.key(), Color{n[0], n[1], n[2], n[3]});
                } else {
                    error("colors." + c.key() + ": expected [r, g, b] or [r, g, b, a]");
                }
            }
        } else if (key == "floats" && v.is_object()) {
            for (auto f = v.begin(); f != v.end(); ++f) {
                if (const std::optional<float> value = FloatOf(f.value())) {
                    m.SetFloat(f.key(), *value);
                } else {
                    error("floats." + f.key() + ": expected a number a float can hold");
                }
            }
        } else if (key == "textures" && v.is_object()) {
            for (auto t = v.begin(); t != v.end(); ++t) {
                const nlohmann::json& slot = t.value();
                std::string where = "textures." + t.key();
                if (!slot.is_object()) {
                    error(where + ": expected an object");
                    continue;
                }
                // Picture, offset and scale are handled separately, so a picture that fails to
                // load still leaves a slot with its offset and scale.
                if (auto file = slot.find("file"); file != slot.end()) {
                    std::optional<fs::path> path;
                    // A value that is not a string leaves `path` empty and ends in the same error
                    // as a picture that cannot be decoded.
                    if (file->is_string()) path = FileInFolder(folder, file->get<std::string>());
                    std::shared_ptr<const Texture> tex;
                    if (path && scene) {
                        // Going through the library lets several materials share one decoded
                        // picture; without a scene, each use decodes its own.
                        tex = scene->Service<MaterialLibrary>().TextureFile(*path);
                    } else if (path) {
                        if (auto loaded = LoadImageFile(*path))
                            tex = std::make_shared<const Texture>(std::move(*loaded));
                    }
                    if (tex) {
                        m.SetTexture(t.key(), tex);
                    } else {
                        error(where + ".file: no picture loaded");
                    }
                }
                if (auto o = slot.find("offset"); o != slot.end()) {
                    if (ReadNumbers(*o, n, 2, 2, count)) {
                        m.SetTextureOffset(t.key(), Vec2(n[0], n[1]));
                    } else {
                        error(where + ".offset: expected [u, v]");
                    }
                }
                if (auto s = slot.find("scale"); s != slot.end()) {
                    if (ReadNumbers(*s, n, 2, 2, count)) {
                        m.SetTextureScale(t.key(), Vec2(n[0], n[1]));
                    } else {
                        error(where + ".scale: expected [u, v]");
                    }
                }
            }
        } else if (key == "keywords" && v.is_array()) {
            for (const auto& k : v) {
                if (k.is_string()) {
                    m.EnableKeyword(k.get<std::string>());
                } else {
                    error("keywords: expected names");
                }
            }
        } else {
            // A known key with the wrong kind of container also lands here, such as "colors" given
            // as an array, since those branches test the kind in their condition.
            error(key + ": unknown key or wrong kind of value");
        }
    }
}

}  // namespace

namespace {

// Null means that the file could not be read or is not a JSON object. Problems with single entries
// are reported too, but the material still comes back with whatever did apply.
std::shared_ptr<const Material> ParseMaterialFile(const fs::path& file, LoadContext& context) {
    std::optional<std::string> text = ReadFile(file);
    if (!text) {
        context.Error("material file " + file.string() + " could not be read");
        return nullptr;
    }
    // The last argument turns exceptions off: broken text comes back as a discarded value, tested
    // next.
    nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        context.Error("material file " + file.string() + " is not a JSON object");
        return nullptr;
    }
    auto m = std::make_shared<Material>();
    m->name = file.stem().string();
    // Pictures are looked up beside the material file. The callback puts the file's path before
    // each problem, so ReadMaterial needs to name only the entry.
    ReadMaterial(*m, j, file.parent_path(), context.GetScene(), [&](const std::string& problem) {
        context.Error("material file " + file.string() + ": " + problem);
    });
    return m;
}

}  // namespace

std::shared_ptr<const Material> MaterialLibrary::MaterialFile(const fs::path& file,
                                                              LoadContext& context) {
    std::string key = file.lexically_normal().string();
    // A hit reports nothing: problems in the file went to the context of the call that first
    // loaded it.
    if (auto it = files_.find(key); it != files_.end()) return it->second;
    std::shared_ptr<const Material> m = ParseMaterialFile(file, context);
    if (m) files_.emplace(key, m);
    return m;
}

std::shared_ptr<const Material> AssetLoader<Material>::Load(std::string_view name,
                                                            LoadContext& context) {
    std::string file = std::string(name) + ".material";
    // Checked before the name becomes part of a path, so a refused name causes no file access.
    if (!IsBareFileName(name)) {
        context.Error("material \"" + std::string(name) + "\" is not a bare name");
        return nullptr;
    }
    // "wood" in "levels/one/level.json" becomes "levels/one/wood.material".
    fs::path path = LevelFolderOf(context) / file;
    if (Scene* scene = context.GetScene())
        return scene->Service<MaterialLibrary>().MaterialFile(path, context);
    return ParseMaterialFile(path, context);
}

std::shared_ptr<const Texture> AssetLoader<Texture>::Load(std::string_view name,
                                                          LoadContext& context) {
    if (!IsBareFileName(name)) {
        context.Error("picture \"" + std::string(name) + "\" is not a bare file name");
        return nullptr;
    }
    // Unlike a material's name, a picture's name gets no suffix here, so level data has to give it
    // whole, as in "brick.png".
    fs::path path = LevelFolderOf(context) / std::string(name);
    std::shared_ptr<const Texture> t;
    if (Scene* scene = context.GetScene()) {
        t = scene->Service<MaterialLibrary>().TextureFile(path);
    } else if (auto loaded = LoadImageFile(path)) {
        t = std::make_shared<const Texture>(std::move(*loaded));
    }
    // The image code only writes to the log; this line also reports the failure to the load
    // context, for both ways of loading.
    if (!t) context.Error("picture \"" + std::string(name) + "\" could not be loaded");
    return t;
}

}  // namespace tf

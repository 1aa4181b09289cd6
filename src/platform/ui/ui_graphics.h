// What interface elements show: pictures (Image, RawImage) and text (Text), plus text in
// the world (TextMesh). Pictures are named in level data (a file beside the level file) or
// set from code; without one a graphic is a plain coloured rectangle.
#pragma once

#include <memory>
#include <string>

#include "platform/render/texture_loader.h"
#include "platform/ui/font.h"
#include "platform/ui/ui.h"

namespace tf {

enum class ImageType { Simple, Sliced, Filled };
template <>
struct EnumNames<ImageType> {
    static constexpr std::string_view names[] = {"Simple", "Sliced", "Filled"};
};
enum class FillMethod { Horizontal, Vertical, Radial360 };
template <>
struct EnumNames<FillMethod> {
    static constexpr std::string_view names[] = {"Horizontal", "Vertical", "Radial360"};
};

// A sprite: a part of a texture (uvRect) drawn whole, nine-sliced or partly filled.
class Image : public UiGraphic {
public:
    AssetRef<Texture> sprite;  // none: white
    Vec4 uvRect{0, 0, 1, 1};   // x, y, width, height of the sprite in the texture, 0 to 1
    ImageType type = ImageType::Simple;
    bool preserveAspect = false;  // simple and filled: fit the sprite's aspect in the rect
    // Sliced: the sprite's border in texture pixels (left, top, right, bottom) keeps its
    // size; the middle stretches. One texture pixel is one unit.
    Vec4 border{0};
    FillMethod fillMethod = FillMethod::Horizontal;
    float fillAmount = 1;  // 0 to 1
    // Horizontal: 0 left, 1 right. Vertical: 0 bottom, 1 top. Radial: 0 bottom, 1 right,
    // 2 top, 3 left.
    int fillOrigin = 0;
    bool fillClockwise = true;

    void SetSprite(std::shared_ptr<const Texture> texture) { sprite = {{}, std::move(texture)}; }
    std::shared_ptr<const Texture> MainTexture() const override { return sprite.data; }
    void Build(UiMeshBuilder& out, const UiBox& rect, Color color) override;
    std::uint64_t Signature() const override;
    Vec2 PreferredSize(const UiBox& rect) const override;
    static void Reflect(TypeBuilder& t);

private:
    UiBox Drawn(const UiBox& rect) const;  // the rect, fitted to the aspect if asked
    void BuildFilled(UiMeshBuilder& out, const UiBox& r, Color color) const;
    void BuildSliced(UiMeshBuilder& out, const UiBox& r, Color color) const;
};

// Any texture (a render target, a screenshot) with a free uv rect.
class RawImage : public UiGraphic {
public:
    AssetRef<Texture> texture;
    Vec4 uvRect{0, 0, 1, 1};  // x, y, width, height, 0 to 1, top left

    void SetTexture(std::shared_ptr<const Texture> t) { texture = {{}, std::move(t)}; }
    std::shared_ptr<const Texture> MainTexture() const override { return texture.data; }
    void Build(UiMeshBuilder& out, const UiBox& rect, Color color) override;
    std::uint64_t Signature() const override;
    Vec2 PreferredSize(const UiBox& rect) const override;
    static void Reflect(TypeBuilder& t);
};

// A string in a rect, wrapped at its width unless `wrap` is off. Lines that do not fit
// below the rect still show. With bestFit the largest whole size from minSize to maxSize
// that fits the rect is used instead of fontSize.
class Text : public UiGraphic {
public:
    std::string text;
    std::string font;  // a font of levels/fonts/ without ".ttf"; empty: the bundled one
    float fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;
    float lineSpacing = 1;
    bool bestFit = false;
    float minSize = 10;
    float maxSize = 40;

    std::shared_ptr<const Texture> MainTexture() const override;
    void Build(UiMeshBuilder& out, const UiBox& rect, Color color) override;
    std::uint64_t Signature() const override;
    Vec2 PreferredSize(const UiBox& rect) const override;
    // The layout for a rect at a sharpness (atlas pixels per unit); cached.
    const TextLayout& LayoutFor(const UiBox& rect, float pixelsPerUnit);
    // The size used by the last layout (fontSize, or the best fit).
    float UsedFontSize() const { return usedSize_; }
    Font* GetFont() const;
    static void Reflect(TypeBuilder& t);

private:
    mutable std::shared_ptr<Font> fontData_;
    mutable std::string loadedFont_ = "\x01";
    TextLayout layout_;
    UiHash layoutKey_;
    bool haveLayout_ = false;
    float usedSize_ = 0;
};

// A string drawn in the world by its object's transform: it reads along the object's +x
// with its lines going down its -y, the right way round for a viewer looking along the
// object's +z. One world unit holds 10 font pixels at characterSize 1.
class TextMesh : public Behaviour {
public:
    std::string text;
    std::string font;
    float fontSize = 32;                        // atlas pixels per em, also the size in font pixels
    float characterSize = 1;                    // world units per 10 font pixels
    TextAnchor anchor = TextAnchor::UpperLeft;  // the block's point at the object's origin
    TextAnchor alignment = TextAnchor::UpperLeft;  // lines against each other (left, centre,
                                                   // right)
    Color color{1, 1, 1, 1};
    float lineSpacing = 1;

    // Rebuilt when the text or its placement changed; worldSpace, placed by the transform.
    const UiDrawList& DrawList();
    void Created() override;
    static void Reflect(TypeBuilder& t);

private:
    UiDrawList list_;
    std::uint64_t signature_ = 0;
    bool built_ = false;
    std::shared_ptr<Font> fontData_;
    std::string loadedFont_ = "\x01";
};

}  // namespace tf

// TrueType fonts for interface text and world text. Glyphs are baked on demand, at the
// pixel size they are drawn at, into one atlas texture per font (white, coverage in alpha,
// so that vertex colours tint them). Strings are UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/render/texture.h"
#include "platform/scene/math.h"
#include "platform/scene/reflect.h"

namespace tf {

// Decodes the code point at `pos` and moves `pos` past it. Malformed bytes decode as
// U+FFFD and advance by one byte, so any string can be walked to its end.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

// Where text sits in its box, and what a text's anchor point is.
enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};
template <>
struct EnumNames<TextAnchor> {
    static constexpr std::string_view names[] = {"UpperLeft",  "UpperCenter",  "UpperRight",
                                                 "MiddleLeft", "MiddleCenter", "MiddleRight",
                                                 "LowerLeft",  "LowerCenter",  "LowerRight"};
};
// 0, 0.5 or 1 across and down for an anchor.
Vec2 AnchorFraction(TextAnchor anchor);

// One glyph to draw: a rectangle in layout units (origin at the top left of the box, y
// down) and its part of the atlas.
struct GlyphQuad {
    Vec2 min{0};
    Vec2 max{0};
    Vec2 uvMin{0};
    Vec2 uvMax{0};
};

struct TextLayoutSettings {
    float fontSize = 14;      // the em size, in layout units
    float pixelsPerUnit = 1;  // atlas pixels per layout unit: glyphs are baked this sharp
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;       // break lines that are wider than the box
    Vec2 box{0};            // layout units; a width of 0 or less never wraps and aligns lines
                            // to the widest one; a height of 0 or less aligns to the text
    float lineSpacing = 1;  // times the font's line height
    bool quads = true;      // false: lines and size only, nothing baked
};

struct TextLine {
    std::size_t firstByte = 0;  // into the laid-out string
    std::size_t byteCount = 0;  // without the spaces a wrap swallowed
    float width = 0;            // layout units
};

struct TextLayout {
    std::vector<GlyphQuad> quads;
    std::vector<TextLine> lines;
    Vec2 size{0};                  // widest line, and the height of all lines, in layout units
    std::uint64_t generation = 0;  // the font atlas generation the quads belong to
};

class Font {
public:
    // Null, with an error line, when the bytes are not a TrueType font.
    static std::shared_ptr<Font> FromBytes(std::string bytes, std::string name);
    // Null, with an error line, when the file cannot be read or is not a font.
    static std::shared_ptr<Font> Load(const std::filesystem::path& file);
    // A font of levels/fonts/ by bare file name without ".ttf", loaded once and kept for
    // the life of the program; an empty name is the bundled "DejaVuSans". Null, with an
    // error line, when missing.
    static std::shared_ptr<Font> Named(std::string_view name);
    static std::shared_ptr<Font> Default() { return Named(""); }

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const std::string& Name() const { return name_; }
    // Vertical metrics for an em size, in the same units: ascent above the baseline,
    // descent below it (positive), and the distance between baselines.
    float Ascent(float fontSize) const;
    float Descent(float fontSize) const;
    float LineHeight(float fontSize) const;
    // Horizontal advance of one code point, with kerning against the one before (0: none).
    float Advance(char32_t c, char32_t previous, float fontSize) const;
    // Width of the widest line and the height of all lines, without wrapping.
    Vec2 Measure(std::string_view text, float fontSize);

    // Lines and glyph quads of a string; bakes missing glyphs into the atlas.
    TextLayout Layout(std::string_view text, const TextLayoutSettings& settings);

    // The atlas; its pixels change (and its version goes up) as glyphs are baked.
    std::shared_ptr<const Texture> Atlas() const { return atlas_; }
    // Goes up when a full atlas is emptied: quads of an older generation are stale.
    std::uint64_t Generation() const { return generation_; }

private:
    struct Impl;
    struct Glyph {
        int x = 0, y = 0, width = 0, height = 0;  // atlas pixels
        int offsetX = 0, offsetY = 0;             // from the pen on the baseline, pixels
    };
    Font(std::string bytes, std::string name);
    const Glyph* Bake(char32_t c, int pixelSize);  // null when the atlas is full
    void ClearAtlas();

    std::string bytes_;
    std::string name_;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<Texture> atlas_;
    std::unordered_map<std::uint64_t, Glyph> glyphs_;  // by code point and pixel size
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace tf

/*
 * Turns UTF-8 text into lines and textured quads for a TrueType font read with stb_truetype.
 * Layout decodes the text, breaks it into lines, then has each glyph drawn on demand into one
 * square atlas that the quads point into. glyphs_ remembers what the atlas holds, and the shelf
 * position says where the next glyph goes. A full atlas is emptied and generation_ goes up, so
 * quads from an earlier generation must be laid out again. Widths and heights are font units times
 * emScale times the font size, so measuring needs no atlas.
 */
#include "platform/ui/font.h"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/scene/log.h"
#include "platform/storage/storage.h"

namespace tf {

namespace {

constexpr int kAtlasSize = 1024;
constexpr int kMaxPixelSize = 256;  // larger text is drawn magnified from this size
constexpr char32_t kReplacement = 0xFFFD;

struct CodePoint {
    char32_t c;
    std::size_t byte;  // where it starts in the string
    std::size_t end;   // one past its last byte
};

// The byte positions kept here let Layout report lines as ranges of the original text.
std::vector<CodePoint> Decode(std::string_view text) {
    std::vector<CodePoint> out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        char32_t c = NextCodePoint(text, pos);
        out.push_back({c, start, pos});
    }
    return out;
}

bool IsSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000;
}

struct LineSpan {
    std::size_t begin, end;  // code point indices, end exclusive
    float width;
};

// Splits at newlines and, when `maxWidth` > 0, at the last space before a line gets too
// wide (inside a word when it has none). `advance(i)` is the width of code point i after
// code point i - 1 on the same line, `first(i)` its width at the start of a line.
template <class Advance, class First>
std::vector<LineSpan> BreakLines(const std::vector<CodePoint>& cps, float maxWidth, Advance advance,
                                 First first) {
    std::vector<LineSpan> lines;
    std::size_t lineStart = 0;
    float width = 0;
    // The latest run of spaces is the place to break. With a width of 1 per character and maxWidth
    // 5, "ab  cd" overflows at 'd': the run starts at 2 and ends at 3, so the first line is [0, 2)
    // with width 2 and the next starts at 4, both spaces dropped.
    bool haveSpace = false;
    std::size_t spaceRunStart = 0, lastSpace = 0;
    float widthAtSpaceRun = 0;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        char32_t c = cps[i].c;
        if (c == '\n') {
            lines.push_back({lineStart, i, width});
            lineStart = i + 1;
            width = 0;
            haveSpace = false;
            continue;
        }
        float w = i > lineStart ? advance(i) : first(i);
        // Spaces may hang past the limit without causing a break, and the first character of a
        // line stays however narrow the box is, so each line makes progress.
        if (maxWidth > 0 && i > lineStart && !IsSpace(c) && width + w > maxWidth) {
            if (haveSpace) {
                lines.push_back({lineStart, spaceRunStart, widthAtSpaceRun});
                lineStart = lastSpace + 1;
            } else {
                lines.push_back({lineStart, i, width});
                lineStart = i;
            }
            haveSpace = false;
            width = 0;
            // The part carried over is measured anew because its first character now starts a line
            // and loses the kerning to what stood before it.
            for (std::size_t k = lineStart; k < i; ++k)
                width += k > lineStart ? advance(k) : first(k);
            w = i > lineStart ? advance(i) : first(i);
        }
        if (IsSpace(c) && i > lineStart) {
            if (!haveSpace || lastSpace + 1 != i) {
                spaceRunStart = i;
                widthAtSpaceRun = width;
            }
            haveSpace = true;
            lastSpace = i;
        }
        width += w;
    }
    // Added unconditionally, so even empty text has one line.
    lines.push_back({lineStart, cps.size(), width});
    return lines;
}

}  // namespace

// Needs pos < text.size() and moves it by at least one byte. Malformed input costs one byte per
// U+FFFD, so decoding picks up again at the next valid lead byte. E2 82 AC builds up 0x02, then
// 0x82, then 0x20AC, and pos moves by 3.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b0 = byte(pos);
    int extra;
    char32_t c;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        ++pos;
        return kReplacement;
    }
    if (pos + extra >= text.size()) {  // cut short
        ++pos;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char b = byte(pos + k);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are malformed.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // kLeast holds the smallest value that needs each length: C0 80 decodes to 0, below 0x80, and
    // is refused.
    if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += extra + 1;
    return c;
}

// Relies on the anchors being numbered row by row, three to a row: value 5 is column 2 of row 1
// and gives (1, 0.5).
Vec2 AnchorFraction(TextAnchor anchor) {
    int i = static_cast<int>(anchor);
    return Vec2((i % 3) * 0.5f, (i / 3) * 0.5f);
}

// stbtt_fontinfo points into the font data instead of copying it, so bytes_ must stay unchanged
// while info is in use.
struct Font::Impl {
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, lineGap = 0;  // font units; descent is negative
    float emScale = 0;                         // em size 1 per font unit
};

Font::Font(std::string bytes, std::string name)
    : bytes_(std::move(bytes)), name_(std::move(name)), impl_(std::make_unique<Impl>()) {}

Font::~Font() = default;

std::shared_ptr<Font> Font::FromBytes(std::string bytes, std::string name) {
    std::shared_ptr<Font> font(new Font(std::move(bytes), std::move(name)));
    const auto* data = reinterpret_cast<const unsigned char*>(font->bytes_.data());
    int offset = font->bytes_.empty() ? -1 : stbtt_GetFontOffsetForIndex(data, 0);
    if (offset < 0 || !stbtt_InitFont(&font->impl_->info, data, offset)) {
        Log::Error("Font " + font->name_ + " is not a TrueType font");
        return nullptr;
    }
    Impl& im = *font->impl_;
    stbtt_GetFontVMetrics(&im.info, &im.ascent, &im.descent, &im.lineGap);
    im.emScale = stbtt_ScaleForMappingEmToPixels(&im.info, 1.0f);
    font->atlas_ = std::make_shared<Texture>();
    Texture& t = *font->atlas_;
    t.name = "font atlas " + font->name_;
    t.width = t.height = kAtlasSize;
    // Every texel is white and only alpha carries the glyph, so linear filtering at an edge blends
    // coverage without pulling in a dark colour.
    t.pixels.assign(static_cast<std::size_t>(kAtlasSize) * kAtlasSize * 4, 0);
    for (std::size_t i = 0; i < t.pixels.size(); i += 4)
        t.pixels[i] = t.pixels[i + 1] = t.pixels[i + 2] = 255;
    t.filter = Texture::Filter::Linear;
    t.repeat = false;
    t.mipmaps = false;
    font->shelfX_ = font->shelfY_ = 1;
    return font;
}

std::shared_ptr<Font> Font::Load(const std::filesystem::path& file) {
    std::optional<std::string> bytes = ReadFile(file);
    if (!bytes) {
        Log::Error("Font " + file.string() + " cannot be read");
        return nullptr;
    }
    return FromBytes(std::move(*bytes), file.stem().string());
}

std::shared_ptr<Font> Font::Named(std::string_view name) {
    // Fonts stay for the life of the program: every text of the game shares them.
    static std::map<std::string, std::shared_ptr<Font>, std::less<>> cache;
    std::string key(name.empty() ? std::string_view("DejaVuSans") : name);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::shared_ptr<Font> font;
    if (auto path = FileInFolder(LevelsFolder() / "fonts", key + ".ttf")) {
        std::error_code ec;
        // A levels folder of a level author's own may have no fonts: the bundled one is
        // also the system's (fonts-dejavu-core), where the game looks next.
        const std::filesystem::path system = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        if (!std::filesystem::exists(*path, ec) && key == "DejaVuSans" &&
            std::filesystem::exists(system, ec)) {
            path = system;
        }
        font = Load(*path);
    }
    // A null from a failed load is stored as well, so a missing font is looked for and logged
    // once, not for every text.
    cache.emplace(key, font);
    return font;
}

float Font::Ascent(float fontSize) const {
    return impl_->ascent * impl_->emScale * fontSize;
}
float Font::Descent(float fontSize) const {
    return -impl_->descent * impl_->emScale * fontSize;
}
// Descent is negative here, so subtracting it adds. With ascent 800, descent -200, gap 100 and
// 1000 units per em, size 20 gives 1100 / 1000 * 20 = 22.
float Font::LineHeight(float fontSize) const {
    return (impl_->ascent - impl_->descent + impl_->lineGap) * impl_->emScale * fontSize;
}

float Font::Advance(char32_t c, char32_t previous, float fontSize) const {
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&impl_->info, static_cast<int>(c), &advance, &bearing);
    int kern = previous ? stbtt_GetCodepointKernAdvance(&impl_->info, static_cast<int>(previous),
                                                        static_cast<int>(c))
                        : 0;
    return (advance + kern) * impl_->emScale * fontSize;
}

Vec2 Font::Measure(std::string_view text, float fontSize) {
    if (!(fontSize > 0)) return Vec2(0);
    std::vector<CodePoint> cps = Decode(text);
    auto lines = BreakLines(
        cps, 0, [&](std::size_t i) { return Advance(cps[i].c, cps[i - 1].c, fontSize); },
        [&](std::size_t i) { return Advance(cps[i].c, 0, fontSize); });
    float width = 0;
    for (const LineSpan& l : lines)
        width = std::max(width, l.width);
    return Vec2(width, lines.size() * LineHeight(fontSize));
}

// Quads made before this carry the old generation number, which marks their texture coordinates as
// stale. Colours stay white, so only alpha is reset.
void Font::ClearAtlas() {
    glyphs_.clear();
    for (std::size_t i = 3; i < atlas_->pixels.size(); i += 4)
        atlas_->pixels[i] = 0;
    shelfX_ = shelfY_ = 1;
    shelfHeight_ = 0;
    ++generation_;
    atlas_->Touch();
}

// Null means the atlas has no room, and the caller must clear it and start over. A glyph without
// ink, such as a space, takes no room but is cached too. The returned pointer is good until
// ClearAtlas. The key keeps the size in its low 16 bits, which fits because Layout limits it to
// 256.
const Font::Glyph* Font::Bake(char32_t c, int pixelSize) {
    std::uint64_t key =
        (static_cast<std::uint64_t>(c) << 16) | static_cast<std::uint64_t>(pixelSize);
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return &it->second;
    const stbtt_fontinfo* info = &impl_->info;
    int index = stbtt_FindGlyphIndex(info, static_cast<int>(c));
    float scale = impl_->emScale * pixelSize;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(info, index, scale, scale, &x0, &y0, &x1, &y1);
    Glyph g;
    g.width = std::max(0, x1 - x0);
    g.height = std::max(0, y1 - y0);
    g.offsetX = x0;
    g.offsetY = y0;
    if (g.width > 0 && g.height > 0) {
        // Glyphs fill a shelf from left to right with a texel between them, and a new shelf opens
        // below the tallest. At shelfX_ 1000 a glyph 30 wide needs 1031 > 1024, so it goes to x 1
        // of the next shelf.
        if (shelfX_ + g.width + 1 > kAtlasSize) {
            shelfY_ += shelfHeight_ + 1;
            shelfX_ = 1;
            shelfHeight_ = 0;
        }
        if (shelfY_ + g.height + 1 > kAtlasSize || g.width + 2 > kAtlasSize) return nullptr;
        g.x = shelfX_;
        g.y = shelfY_;
        shelfX_ += g.width + 1;
        shelfHeight_ = std::max(shelfHeight_, g.height);
        std::vector<unsigned char> coverage(static_cast<std::size_t>(g.width) * g.height);
        stbtt_MakeGlyphBitmap(info, coverage.data(), g.width, g.height, g.width, scale, scale,
                              index);
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                std::size_t dst = (static_cast<std::size_t>(g.y + y) * kAtlasSize + g.x + x) * 4;
                atlas_->pixels[dst + 3] = coverage[static_cast<std::size_t>(y) * g.width + x];
            }
        }
        atlas_->Touch();
    }
    return &glyphs_.emplace(key, g).first->second;
}

TextLayout Font::Layout(std::string_view text, const TextLayoutSettings& s) {
    TextLayout out;
    if (!(s.fontSize > 0) || !(s.pixelsPerUnit > 0)) return out;
    std::vector<CodePoint> cps = Decode(text);
    const float size = s.fontSize;
    auto lines = BreakLines(
        cps, s.wrap ? s.box.x : 0,
        [&](std::size_t i) { return Advance(cps[i].c, cps[i - 1].c, size); },
        [&](std::size_t i) { return Advance(cps[i].c, 0, size); });

    const float lineHeight = LineHeight(size) * s.lineSpacing;
    float widest = 0;
    for (const LineSpan& l : lines)
        widest = std::max(widest, l.width);
    out.size = Vec2(widest, lines.size() * lineHeight);
    const Vec2 fraction = AnchorFraction(s.alignment);
    const float boxW = s.box.x > 0 ? s.box.x : widest;
    const float boxH = s.box.y > 0 ? s.box.y : out.size.y;
    // Negative when the text is taller than the box: 14 high in 10 at fraction 0.5 starts at -2
    // and spills equally at both ends.
    const float top = (boxH - out.size.y) * fraction.y;
    for (const LineSpan& l : lines) {
        TextLine line;
        line.width = l.width;
        if (l.begin < l.end) {
            line.firstByte = cps[l.begin].byte;
            line.byteCount = cps[l.end - 1].end - line.firstByte;
        } else {
            line.firstByte = l.begin < cps.size() ? cps[l.begin].byte : text.size();
        }
        out.lines.push_back(line);
    }

    // Glyphs are baked at the size they show at; a full atlas is emptied and the quads
    // made again, so that every quad of the result belongs to the current generation.
    if (!s.quads) return out;
    // Size 0.5 at 64 pixels per unit is baked at 32, and each atlas pixel is then 1/64 unit. At
    // 1000 per unit the 500 wanted become 256, and the larger unitsPerPixel scales the quads back
    // to full size.
    const int pixelSize =
        std::clamp(static_cast<int>(std::lround(size * s.pixelsPerUnit)), 1, kMaxPixelSize);
    const float unitsPerPixel = size / pixelSize;
    const float ascent = Ascent(size);
    // The first pass may fail because of glyphs left by earlier texts; the second starts with an
    // empty atlas.
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.quads.clear();
        out.generation = generation_;
        bool full = false;
        for (std::size_t li = 0; li < lines.size() && !full; ++li) {
            const LineSpan& l = lines[li];
            float penX = (boxW - l.width) * fraction.x;
            float baseline = top + li * lineHeight + ascent;
            for (std::size_t i = l.begin; i < l.end; ++i) {
                char32_t c = cps[i].c;
                // The pen has already moved by the plain advance of the previous character, so
                // only the kerning of the pair is added here. The line thus ends at the width
                // BreakLines measured, which the alignment relies on.
                if (i > l.begin) penX += Advance(c, cps[i - 1].c, size) - Advance(c, 0, size);
                const Glyph* g = Bake(c, pixelSize);
                if (!g) {
                    full = true;
                    break;
                }
                if (g->width > 0) {
                    GlyphQuad q;
                    q.min = Vec2(penX + g->offsetX * unitsPerPixel,
                                 baseline + g->offsetY * unitsPerPixel);
                    q.max = q.min + Vec2(g->width, g->height) * unitsPerPixel;
                    q.uvMin = Vec2(g->x, g->y) / static_cast<float>(kAtlasSize);
                    q.uvMax =
                        Vec2(g->x + g->width, g->y + g->height) / static_cast<float>(kAtlasSize);
                    out.quads.push_back(q);
                }
                penX += Advance(c, 0, size);
            }
        }
        if (!full) break;
        ClearAtlas();
    }
    return out;
}

}  // namespace tf

/*
 * Turns pictures and strings into textured quads. Each Build works from a rect, a colour and the
 * graphic's fields and writes into the mesh builder it is given, while Signature hashes those
 * fields with the texture or font state, so a new value means an earlier mesh is out of date.
 * Image fits its rect through Drawn, then picks a plain, sliced or filled mesh; Text goes through
 * LayoutFor, which caches the last layout. TextMesh keeps its own draw list, rebuilt when its hash
 * changes, and refreshes its matrix on every call.
 */
#include "platform/ui/ui_graphics.h"

#include <algorithm>
#include <cmath>

namespace tf {

TF_BEHAVIOUR(Image);
TF_BEHAVIOUR(RawImage);
TF_BEHAVIOUR(Text);
TF_BEHAVIOUR(TextMesh);

namespace {

Vec2 UvMin(const Vec4& uv) {
    return Vec2(uv.x, uv.y);
}
// A uv rect holds a corner and a size, so the far corner is their sum: (0.25, 0, 0.5, 1) ends at
// (0.75, 1).
Vec2 UvMax(const Vec4& uv) {
    return Vec2(uv.x + uv.z, uv.y + uv.w);
}

// The uv of a point of `r`, spread linearly over the uv rect.
Vec2 UvAt(const UiBox& r, const Vec4& uv, Vec2 p) {
    // A rect with no width or height divides by 1 instead of 0, so its corner still maps to the
    // corner of the uv rect.
    Vec2 f((p.x - r.x) / (r.width != 0 ? r.width : 1),
           (p.y - r.y) / (r.height != 0 ? r.height : 1));
    return UvMin(uv) + f * Vec2(uv.z, uv.w);
}

// The address tells one texture from another, and the version changes the hash when the same
// object carries a new one. With no texture, null and 0 go in.
void HashTexture(UiHash& h, const std::shared_ptr<const Texture>& t) {
    h.Add(t.get());
    h.Add(t ? t->version : 0);
}

// Angle of a direction, clockwise from screen up (y is down), in [0, 360).
float ClockAngle(Vec2 d) {
    // Passing x first and negating y puts 0 at the top: right (1, 0) gives 90, down (0, 1) gives
    // 180 and left (-1, 0) gives 270.
    return Repeat360(std::atan2(d.x, -d.y) * kRad2Deg);
}

}  // namespace

// ---- Image -------------------------------------------------------------------------------

void Image::Reflect(TypeBuilder& t) {
    UiGraphic::Reflect(t);
    t.Field<&Image::sprite>("sprite");
    t.Field<&Image::uvRect>("uvRect");
    t.Field<&Image::type>("type");
    t.Field<&Image::preserveAspect>("preserveAspect");
    t.Field<&Image::border>("border");
    t.Field<&Image::fillMethod>("fillMethod");
    t.Field<&Image::fillAmount>("fillAmount");
    t.Field<&Image::fillOrigin>("fillOrigin");
    t.Field<&Image::fillClockwise>("fillClockwise");
}

// Starts from the base hash and adds the fields the mesh depends on. A new field that changes the
// mesh must be added here too, or the signature stays the same when that field changes.
std::uint64_t Image::Signature() const {
    UiHash h;
    h.value = UiGraphic::Signature();
    HashTexture(h, sprite.data);
    h.Add(uvRect);
    h.Add(type);
    h.Add(preserveAspect);
    h.Add(border);
    h.Add(fillMethod);
    h.Add(fillAmount);
    h.Add(fillOrigin);
    h.Add(fillClockwise);
    return h.value;
}

// The size in texture pixels of the part uvRect selects: half the width of a 64 by 32 texture
// gives 32 by 32. Without a sprite both values are -1.
Vec2 Image::PreferredSize(const UiBox&) const {
    if (!sprite) return Vec2(-1);
    return Vec2(sprite.data->width * uvRect.z, sprite.data->height * uvRect.w);
}

UiBox Image::Drawn(const UiBox& rect) const {
    if (!preserveAspect || !sprite || type == ImageType::Sliced) return rect;
    Vec2 s = PreferredSize(rect);
    // Written as !(x > 0) so that NaN is turned away along with zero and negative sizes before the
    // divisions below.
    if (!(s.x > 0) || !(s.y > 0) || !(rect.width > 0) || !(rect.height > 0)) return rect;
    float aspect = s.x / s.y;
    UiBox r = rect;
    // In a rect wider than the sprite the height limits the size and the spare width is split
    // between both sides; otherwise the width limits it. A 2:1 sprite in a 100 by 100 rect becomes
    // 100 by 50, moved down by 25.
    if (rect.width / rect.height > aspect) {
        r.width = rect.height * aspect;
        r.x += (rect.width - r.width) * 0.5f;
    } else {
        r.height = rect.width / aspect;
        r.y += (rect.height - r.height) * 0.5f;
    }
    return r;
}

void Image::Build(UiMeshBuilder& out, const UiBox& rect, Color c) {
    UiBox r = Drawn(rect);
    // Slicing needs the texture's size, so a sliced image without a sprite falls through to the
    // plain quad, as does a filled one at 1 or more.
    if (type == ImageType::Sliced && sprite) {
        BuildSliced(out, r, c);
    } else if (type == ImageType::Filled && fillAmount < 1) {
        BuildFilled(out, r, c);
    } else {
        out.Quad(r.Min(), r.Max(), UvMin(uvRect), UvMax(uvRect), c);
    }
}

void Image::BuildSliced(UiMeshBuilder& out, const UiBox& r, Color c) const {
    // Border lengths in units (one texture pixel each), shrunk when the rect is smaller.
    float left = std::max(0.0f, border.x), top = std::max(0.0f, border.y);
    float right = std::max(0.0f, border.z), bottom = std::max(0.0f, border.w);
    // Both borders of an axis shrink by the same factor so that they never cross. With left and
    // right at 20 in a rect 30 wide, sx is 0.75: each border takes 15 and the middle column has no
    // width.
    float sx = left + right > r.width && left + right > 0 ? r.width / (left + right) : 1;
    float sy = top + bottom > r.height && top + bottom > 0 ? r.height / (top + bottom) : 1;
    float xs[4] = {r.x, r.x + left * sx, r.x + r.width - right * sx, r.x + r.width};
    float ys[4] = {r.y, r.y + top * sy, r.y + r.height - bottom * sy, r.y + r.height};
    float tw = std::max(1, sprite.data->width), th = std::max(1, sprite.data->height);
    // The uv cuts use the unshrunk borders, so a narrow rect squeezes the border pixels instead of
    // cropping them. They divide by the size of the whole texture, because uvRect is measured in
    // fractions of that and not of the sprite.
    float us[4] = {uvRect.x, uvRect.x + left / tw, uvRect.x + uvRect.z - right / tw,
                   uvRect.x + uvRect.z};
    float vs[4] = {uvRect.y, uvRect.y + top / th, uvRect.y + uvRect.w - bottom / th,
                   uvRect.y + uvRect.w};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Skips cells without area, such as the outer columns when a border is 0 or the middle
            // one when the borders fill the rect.
            if (xs[x + 1] <= xs[x] || ys[y + 1] <= ys[y]) continue;
            out.Quad(Vec2(xs[x], ys[y]), Vec2(xs[x + 1], ys[y + 1]), Vec2(us[x], vs[y]),
                     Vec2(us[x + 1], vs[y + 1]), c);
        }
    }
}

// Cuts the picture rather than squeezing it: each vertex takes its uv from its place in the full
// rect, so the visible part looks the same at every fill amount.
void Image::BuildFilled(UiMeshBuilder& out, const UiBox& r, Color c) const {
    float f = Clamp01(fillAmount);
    if (f <= 0) return;
    if (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical) {
        UiBox part = r;
        if (fillMethod == FillMethod::Horizontal) {
            part.width = r.width * f;
            // An origin other than 1 counts as left here, and as bottom in the vertical case.
            if (fillOrigin == 1) part.x = r.x + r.width - part.width;
        } else {
            part.height = r.height * f;
            if (fillOrigin != 1) part.y = r.y + r.height - part.height;  // from the bottom
        }
        out.Quad(part.Min(), part.Max(), UvAt(r, uvRect, part.Min()), UvAt(r, uvRect, part.Max()),
                 c);
        return;
    }
    // Radial: a fan from the centre along the rect's edge, sweeping f of a full turn.
    static constexpr float kOriginAngle[] = {180, 90, 0, 270};  // bottom, right, top, left
    // Origins out of range take the nearest entry: 7 starts at the left, -1 at the bottom.
    const float start = kOriginAngle[std::clamp(fillOrigin, 0, 3)];
    const float sweep = 360 * f;
    const float sign = fillClockwise ? 1.0f : -1.0f;
    const Vec2 centre = r.Center();
    const Vec2 half = r.Size() * 0.5f;
    // Follows a ray from the centre to the rect's edge. Each axis gives the distance to its side
    // and the nearer one wins; an axis the ray hardly moves along is left out, which avoids
    // dividing by zero.
    auto edgePoint = [&](float angle) {
        float a = angle * kDegToRad;
        Vec2 d(std::sin(a), -std::cos(a));
        float t = 1e30f;
        if (std::abs(d.x) > 1e-6f) t = std::min(t, half.x / std::abs(d.x));
        if (std::abs(d.y) > 1e-6f) t = std::min(t, half.y / std::abs(d.y));
        return centre + d * t;
    };
    std::vector<std::pair<float, Vec2>> points;  // by how far into the sweep
    points.push_back({0.0f, edgePoint(start)});
    const Vec2 corners[4] = {r.Min(), Vec2(r.x + r.width, r.y), r.Max(), Vec2(r.x, r.y + r.height)};
    for (const Vec2& corner : corners) {
        // How far the sweep must turn from its start to reach the corner, in either direction. In
        // a square filled to 0.25 clockwise from the top, the top right corner is at 45 and lies
        // inside the sweep of 90; the others, at 135, 225 and 315, stay out.
        float into = Repeat360(sign * (ClockAngle(corner - centre) - start));
        if (into > 0 && into < sweep) points.push_back({into, corner});
    }
    // The corners come in rect order, but the fan needs them in sweep order. The start point stays
    // first and the end point is added after the sort.
    std::sort(points.begin() + 1, points.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    points.push_back({sweep, edgePoint(start + sign * sweep)});
    // One triangle joins the centre to each pair of neighbouring points. Corners are points of
    // their own so that the outline follows the rect instead of cutting across it.
    std::uint32_t middle = out.Vertex(centre, UvAt(r, uvRect, centre), c);
    std::uint32_t previous = out.Vertex(points[0].second, UvAt(r, uvRect, points[0].second), c);
    for (std::size_t i = 1; i < points.size(); ++i) {
        std::uint32_t next = out.Vertex(points[i].second, UvAt(r, uvRect, points[i].second), c);
        out.Triangle(middle, previous, next);
        previous = next;
    }
}

// ---- RawImage ----------------------------------------------------------------------------

void RawImage::Reflect(TypeBuilder& t) {
    UiGraphic::Reflect(t);
    t.Field<&RawImage::texture>("texture");
    t.Field<&RawImage::uvRect>("uvRect");
}

// Fills the whole rect with no aspect fitting, and emits the quad even when no texture is set.
void RawImage::Build(UiMeshBuilder& out, const UiBox& rect, Color c) {
    out.Quad(rect.Min(), rect.Max(), UvMin(uvRect), UvMax(uvRect), c);
}

std::uint64_t RawImage::Signature() const {
    UiHash h;
    h.value = UiGraphic::Signature();
    HashTexture(h, texture.data);
    h.Add(uvRect);
    return h.value;
}

Vec2 RawImage::PreferredSize(const UiBox&) const {
    if (!texture) return Vec2(-1);
    return Vec2(texture.data->width * uvRect.z, texture.data->height * uvRect.w);
}

// ---- Text ----------------------------------------------------------------------------------

void Text::Reflect(TypeBuilder& t) {
    UiGraphic::Reflect(t);
    t.Field<&Text::text>("text");
    t.Field<&Text::font>("font");
    t.Field<&Text::fontSize>("fontSize");
    t.Field<&Text::alignment>("alignment");
    t.Field<&Text::wrap>("wrap");
    t.Field<&Text::lineSpacing>("lineSpacing");
    t.Field<&Text::bestFit>("bestFit");
    t.Field<&Text::minSize>("minSize");
    t.Field<&Text::maxSize>("maxSize");
}

// Loads the font on first use and again when the name changes. The name is recorded whatever the
// lookup returned, so a null result is not looked up again until `font` changes. The cache is
// mutable because const methods such as Signature come through here; the returned pointer is owned
// by fontData_.
Font* Text::GetFont() const {
    if (loadedFont_ != font) {
        fontData_ = Font::Named(font);
        loadedFont_ = font;
    }
    return fontData_.get();
}

std::shared_ptr<const Texture> Text::MainTexture() const {
    Font* f = GetFont();
    return f ? f->Atlas() : nullptr;
}

std::uint64_t Text::Signature() const {
    UiHash h;
    h.value = UiGraphic::Signature();
    h.Add(text);
    h.Add(font);
    h.Add(fontSize);
    h.Add(alignment);
    h.Add(wrap);
    h.Add(lineSpacing);
    h.Add(bestFit);
    h.Add(minSize);
    h.Add(maxSize);
    Font* f = GetFont();
    // The font's generation can change while every field stays the same, and LayoutFor treats a
    // layout of another generation as stale.
    h.Add(f ? f->Generation() : 0);
    return h.value;
}

// The width comes from Measure, which is not given the rect, and the height from a layout at the
// rect's width. Both use fontSize, even with bestFit on. Quads are turned off because only the
// size is read.
Vec2 Text::PreferredSize(const UiBox& rect) const {
    Font* f = GetFont();
    if (!f) return Vec2(-1);
    float width = f->Measure(text, fontSize).x;
    TextLayoutSettings s;
    s.fontSize = fontSize;
    s.wrap = wrap;
    s.box = Vec2(rect.width, 0);
    s.lineSpacing = lineSpacing;
    s.quads = false;
    return Vec2(width, f->Layout(text, s).size.y);
}

// Returns a reference to the member layout_, so the next call may overwrite what an earlier caller
// still holds. Without a font the layout is empty and the cache is dropped.
const TextLayout& Text::LayoutFor(const UiBox& rect, float pixelsPerUnit) {
    Font* f = GetFont();
    if (!f) {
        layout_ = TextLayout{};
        haveLayout_ = false;
        return layout_;
    }
    UiHash key;
    key.Add(text);
    key.Add(f);
    key.Add(fontSize);
    key.Add(alignment);
    key.Add(wrap);
    key.Add(lineSpacing);
    key.Add(bestFit);
    key.Add(minSize);
    key.Add(maxSize);
    // Only the size goes into the key: glyph positions are relative to the rect, so moving it
    // keeps the cached layout.
    key.Add(rect.Size());
    key.Add(pixelsPerUnit);
    if (haveLayout_ && key.value == layoutKey_.value && layout_.generation == f->Generation())
        return layout_;
    TextLayoutSettings s;
    s.fontSize = fontSize;
    s.pixelsPerUnit = pixelsPerUnit;
    s.alignment = alignment;
    s.wrap = wrap;
    s.box = rect.Size();
    s.lineSpacing = lineSpacing;
    if (bestFit) {
        // The largest whole size that fits; the smallest one when none does.
        int lo = static_cast<int>(std::ceil(std::max(1.0f, minSize)));
        // The upper bound is never below the lower one, so at least one size is tried even when
        // maxSize is less than minSize. Limits of 10.5 and 40.7 search 11 to 40.
        int hi = static_cast<int>(std::floor(std::max(static_cast<float>(lo), maxSize)));
        int best = lo;
        // The probe copies the wrap, box and spacing of the final layout, so that its size can be
        // compared with the rect.
        TextLayoutSettings probe = s;
        probe.quads = false;
        // A binary search, which relies on smaller sizes fitting whenever a larger one does. From
        // 10 to 40 it tries 25; if that fits it goes on to 33, and if 33 is too big, to 29.
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            probe.fontSize = static_cast<float>(mid);
            Vec2 size = f->Layout(text, probe).size;
            // The small tolerance keeps rounding from rejecting a text that fills the rect
            // exactly.
            if (size.x <= rect.width + 1e-3f && size.y <= rect.height + 1e-3f) {
                best = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        s.fontSize = static_cast<float>(best);
    }
    usedSize_ = s.fontSize;
    layout_ = f->Layout(text, s);
    layoutKey_ = key;
    haveLayout_ = true;
    return layout_;
}

// Passing the builder's pixels per unit means a change of sharpness gives a new layout. Quads are
// relative to the rect's corner, which is added here.
void Text::Build(UiMeshBuilder& out, const UiBox& rect, Color c) {
    const TextLayout& layout = LayoutFor(rect, out.PixelsPerUnit());
    for (const GlyphQuad& q : layout.quads)
        out.Quad(rect.Min() + q.min, rect.Min() + q.max, q.uvMin, q.uvMax, c);
}

// ---- TextMesh --------------------------------------------------------------------------

void TextMesh::Reflect(TypeBuilder& t) {
    t.Field<&TextMesh::text>("text");
    t.Field<&TextMesh::font>("font");
    t.Field<&TextMesh::fontSize>("fontSize");
    t.Field<&TextMesh::characterSize>("characterSize");
    t.Field<&TextMesh::anchor>("anchor");
    t.Field<&TextMesh::alignment>("alignment");
    t.Field<&TextMesh::color>("color");
    t.Field<&TextMesh::lineSpacing>("lineSpacing");
}

void TextMesh::Created() {
    GetScene().Service<UiSystem>().Add(*this);
}

const UiDrawList& TextMesh::DrawList() {
    if (loadedFont_ != font) {
        fontData_ = Font::Named(font);
        loadedFont_ = font;
    }
    Font* f = fontData_.get();
    // Font pixels become world units: at characterSize 1 a length of 32 pixels is 3.2 units. The y
    // scale is negative because layouts run down and the world's y runs up.
    const float k = characterSize / 10;
    list_.worldSpace = true;
    // Set before the signature check, so moving the object or changing characterSize takes effect
    // without rebuilding the quads. That is why neither is part of the hash.
    list_.localToWorld = GetTransform().LocalToWorld() * glm::scale(Mat4(1), Vec3(k, -k, 1));
    UiHash h;
    h.Add(text);
    h.Add(f);
    h.Add(fontSize);
    h.Add(anchor);
    h.Add(alignment);
    h.Add(color);
    h.Add(lineSpacing);
    h.Add(f ? f->Generation() : 0);
    // built_ makes the first call build whatever the hash is, since signature_ holds no real
    // result yet.
    if (built_ && h.value == signature_) return list_;
    built_ = true;
    signature_ = h.value;
    // Cleared before the early return, so a text that becomes empty leaves no old glyphs behind.
    list_.Clear();
    if (!f || text.empty()) return list_;
    TextLayoutSettings s;
    s.fontSize = fontSize;
    s.alignment = alignment;
    s.wrap = false;
    s.lineSpacing = lineSpacing;
    TextLayout layout = f->Layout(text, s);
    // Shifts the block so that its anchor point lands on the object's origin: a fraction of (0.5,
    // 0.5) of an 80 by 20 block moves every quad by (-40, -10).
    const Vec2 origin = AnchorFraction(anchor) * layout.size;
    UiMeshBuilder out(list_, UiMatrix(1));
    for (const GlyphQuad& q : layout.quads)
        out.Quad(q.min - origin, q.max - origin, q.uvMin, q.uvMax, color);
    // All glyphs share the font's atlas, so one command covers every index. A layout without quads
    // gets no command.
    if (!list_.indices.empty()) {
        UiDrawCommand cmd;
        cmd.texture = f->Atlas();
        cmd.indexCount = static_cast<std::uint32_t>(list_.indices.size());
        list_.commands.push_back(std::move(cmd));
    }
    return list_;
}

}  // namespace tf

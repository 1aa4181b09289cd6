// The retained interface: widgets are behaviours on scene objects, and the widget tree is
// the object tree under a Canvas. Every object of the tree carries a UiRect with its
// layout data; graphics (Image, RawImage, Text in ui_graphics.h) draw into the canvas's
// draw list; controls (ui_controls.h) answer the event system (ui_events.h); layout groups
// (ui_layout.h) place children.
//
// All interface coordinates, layout data included, have their origin at the top left with
// y down: anchor (0, 0) is the parent's top-left corner, (1, 1) its bottom-right corner,
// and a positive anchoredPosition.y moves down. Lengths are interface units: a screen
// canvas shows `ScaleFactor()` pixels per unit; a world canvas is laid out in units of its
// object's plane (x right, y down, scaled by its transform).
//
// Once a frame, after the after-update hooks, the UiSystem service runs the event system,
// lays out every canvas, rebuilds the draw lists of canvases whose look changed and submits
// them (and every TextMesh) to the UiDrawQueue.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/render/ui_draw.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Canvas;
class UiGraphic;
class TextMesh;
class ScrollView;

// A rectangle; origin top left, y down.
struct UiBox {
    float x = 0, y = 0, width = 0, height = 0;
    Vec2 Min() const { return Vec2(x, y); }
    Vec2 Max() const { return Vec2(x + width, y + height); }
    Vec2 Size() const { return Vec2(width, height); }
    Vec2 Center() const { return Vec2(x + width * 0.5f, y + height * 0.5f); }
    // Edges included.
    bool Contains(Vec2 p) const {
        return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height;
    }
    // The overlap; empty (zero size) when there is none.
    UiBox Intersect(const UiBox& o) const;
    friend bool operator==(const UiBox&, const UiBox&) = default;
};

// A 2D affine map, homogeneous (column-major, as glm).
using UiMatrix = glm::mat3;
inline Vec2 Apply(const UiMatrix& m, Vec2 p) {
    return Vec2(m * glm::vec3(p, 1));
}

// The layout data of one interface element and what the last layout made of it.
class UiRect : public Behaviour {
public:
    Vec2 anchorMin{0.5f};  // fractions of the parent's rect
    Vec2 anchorMax{0.5f};
    Vec2 pivot{0.5f};          // fraction of the own rect: the point placed, scaled, turned
    Vec2 anchoredPosition{0};  // the pivot from its anchor reference point, units
    Vec2 sizeDelta{100, 100};  // own size minus the span of the anchors, units

    // Stretches over the whole parent (anchors 0 and 1, no offsets).
    void StretchToParent();

    // ---- results of the last layout (zero before the first)
    // Own rect in local units, relative to the pivot: (-pivot * size, size).
    const UiBox& Rect() const { return rect_; }
    // Local units to the canvas's list units (screen pixels for screen canvases).
    const UiMatrix& LocalToList() const { return matrix_; }
    // Corners in list units: top left, top right, bottom right, bottom left.
    std::array<Vec2, 4> ListCorners() const;
    // Screen canvases: the corners in screen pixels (z = 0); world canvases: in the world.
    std::array<Vec3, 4> WorldCorners() const;
    // The bounding box of the corners in screen pixels (screen canvases).
    UiBox ScreenRect() const;
    // A screen point (pixels, top left) in local units; false when it misses the plane of a
    // world canvas or the element is not laid out.
    bool ScreenPointToLocal(Vec2 screen, Vec2& local) const;
    bool ContainsScreenPoint(Vec2 screen) const;
    // Sizes for layout groups from the last layout: min, preferred, flexible.
    Vec2 MinSize() const { return minSize_; }
    Vec2 PreferredSize() const { return preferredSize_; }
    Vec2 FlexibleSize() const { return flexibleSize_; }
    // The root canvas the element was last laid out under, or null.
    Canvas* GetCanvas() const { return canvas_.Get(); }

    static void Reflect(TypeBuilder& t);

private:
    friend class UiSystem;
    friend struct UiLayoutPass;
    UiBox rect_;
    UiMatrix matrix_{1};
    Ref<Canvas> canvas_;
    // Set by a parent's layout group for this layout: top-left corner relative to the
    // parent rect's top-left corner, and size.
    bool driven_ = false;
    Vec2 drivenPosition_{0}, drivenSize_{0};
    // Layout sizes from the bottom-up pass: min, preferred, flexible per axis.
    Vec2 minSize_{0}, preferredSize_{0}, flexibleSize_{0};
};

enum class CanvasRenderMode { ScreenOverlay, WorldSpace };
template <>
struct EnumNames<CanvasRenderMode> {
    static constexpr std::string_view names[] = {"ScreenOverlay", "WorldSpace"};
};
enum class CanvasScaleMode { ConstantPixelSize, ScaleWithScreenSize };
template <>
struct EnumNames<CanvasScaleMode> {
    static constexpr std::string_view names[] = {"ConstantPixelSize", "ScaleWithScreenSize"};
};

// The root of a widget tree. A screen canvas covers the screen (its object's transform is
// not used); a world canvas is its UiRect's sizeDelta large, placed by its object's
// transform. A canvas below another canvas is drawn as part of it.
class Canvas : public Behaviour {
public:
    CanvasRenderMode renderMode = CanvasRenderMode::ScreenOverlay;
    int sortOrder = 0;  // screen canvases draw in increasing order, later ones on top
    CanvasScaleMode scaleMode = CanvasScaleMode::ConstantPixelSize;
    float scaleFactor = 1;  // constant pixel size: pixels per unit
    // Scale with screen size: the screen is laid out as if it had this resolution, its
    // width matched at 0, its height at 1, in between on a logarithmic scale.
    Vec2 referenceResolution{800, 600};
    float matchWidthOrHeight = 0;

    // Pixels per unit of the last layout (1 for world canvases).
    float ScaleFactor() const { return appliedScale_; }
    // Pixels per unit for a screen of this size.
    float ScaleFor(Vec2 screen) const;
    const UiDrawList& DrawList() const { return list_; }
    // Times the draw list was built, for tests and the inspector.
    int Rebuilds() const { return rebuilds_; }
    // World canvases: plane units (x right, y down, origin at the rect's top left) to world.
    Mat4 PlaneToWorld() const;

    void Created() override;
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

private:
    friend class UiSystem;
    friend class EventSystem;
    friend struct UiLayoutPass;
    UiDrawList list_;
    std::uint64_t signature_ = 0;
    bool built_ = false;
    int rebuilds_ = 0;
    float appliedScale_ = 1;
    // Graphics in draw order with their clip (list units), for ray casts.
    struct HitEntry {
        Ref<UiGraphic> graphic;
        bool clipped = false;
        UiBox clip;
    };
    std::vector<HitEntry> hits_;
};

// Fades, disables or lets clicks through a whole branch.
class CanvasGroup : public Behaviour {
public:
    float alpha = 1;             // multiplies the alpha of everything below
    bool interactable = true;    // controls below stop reacting when false
    bool blocksRaycasts = true;  // false: pointers pass through the branch
    static void Reflect(TypeBuilder& t);
};

// Clips the drawing and the ray casts of everything below it to its rect.
class UiRectMask : public Behaviour {
public:
    static void Reflect(TypeBuilder&) {}
};

// Appends triangles in an element's local units; the system maps them into list units.
class UiMeshBuilder {
public:
    UiMeshBuilder(UiDrawList& list, const UiMatrix& localToList, float pixelsPerUnit = 1)
        : list_(list), matrix_(localToList), pixelsPerUnit_(pixelsPerUnit) {}
    std::uint32_t Vertex(Vec2 local, Vec2 uv, Color color);
    void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    // uvMin belongs to the min (top-left) corner.
    void Quad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color color);
    // Atlas pixels per local unit, for text that wants to be baked sharp.
    float PixelsPerUnit() const { return pixelsPerUnit_; }

private:
    UiDrawList& list_;
    UiMatrix matrix_;
    float pixelsPerUnit_;
};

// Colour of each channel multiplied.
inline Color operator*(Color a, Color b) {
    return Color{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// Something an element shows: its geometry and texture, rebuilt when its look changes.
class UiGraphic : public Behaviour {
public:
    Color color{1, 1, 1, 1};
    bool raycastTarget = true;  // pointers hit it
    // Multiplies the colour; controls set it for their state (not level data).
    Color tint{1, 1, 1, 1};

    virtual std::shared_ptr<const Texture> MainTexture() const { return nullptr; }
    // Appends the geometry for `rect` (local units, relative to the pivot) with the colour
    // `color` (own colour, tint and group alpha).
    virtual void Build(UiMeshBuilder& out, const UiBox& rect, Color color) = 0;
    // Changes whenever what Build makes for the same rect changes.
    virtual std::uint64_t Signature() const;
    // The size it would like, for layout groups; negative: no opinion.
    virtual Vec2 PreferredSize(const UiBox& rect) const;

    static void Reflect(TypeBuilder& t);
};

// Hashing helper for graphic signatures.
struct UiHash {
    std::uint64_t value = 1469598103934665603ull;
    void Bytes(const void* data, std::size_t size);
    template <class T>
    void Add(const T& v) {
        Bytes(&v, sizeof v);
    }
    void Add(const std::string& s) { Bytes(s.data(), s.size()); }
};

// Lays out, draws and submits every canvas and 3D text once a frame.
class UiSystem : public SceneService {
public:
    explicit UiSystem(Scene& scene);

    // Lays out every canvas and rebuilds the draw lists whose look changed, now; the frame
    // pass does it too. For code that reads rects right after building a tree.
    void LayoutNow();
    // Screen pixels (top left) to a ray into the world, for pointers on world canvases;
    // the camera code sets it. Without it world canvases take no pointer events.
    std::function<std::optional<Ray>(Vec2)> screenRay;

    // The root canvases, alive and drawn, in submission order.
    std::vector<Canvas*> RootCanvases() const;
    // The point of a world canvas's plane (plane units) a screen point looks at.
    std::optional<Vec2> ScreenToPlane(const Canvas& canvas, Vec2 screen) const;
    Vec2 ScreenSize() const;

    // Canvases and 3D texts register themselves.
    void Add(Canvas& canvas);
    void Add(TextMesh& text);

private:
    void Frame();
    std::vector<ScrollView*> Layout(Canvas& canvas);  // returns the scroll views laid out
    void Build(Canvas& canvas, const std::vector<ScrollView*>& scrollViews);

    Scene& scene_;
    std::vector<Ref<Canvas>> canvases_;
    std::vector<Ref<TextMesh>> texts_;
};

}  // namespace tf

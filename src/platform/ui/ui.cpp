/*
 * Turns a scene's canvases into draw lists once per frame. Frame lets the event system run, lays
 * out and builds each root canvas, then queues the lists for drawing along with those of world
 * texts. Layout goes bottom-up for sizes, then top-down for rects and matrices, both stored in
 * UiRect and read later by drawing and by point tests. Building walks the laid-out tree in draw
 * order, hashes what it finds and makes a new mesh only when the hash differs, so rects have to be
 * current before a build.
 */
#include "platform/ui/ui.h"

#include <algorithm>
#include <cmath>

#include "platform/display/display.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_events.h"
#include "platform/ui/ui_graphics.h"
#include "platform/ui/ui_layout.h"

namespace tf {

TF_BEHAVIOUR(UiRect);
TF_BEHAVIOUR(Canvas);
TF_BEHAVIOUR(CanvasGroup);
TF_BEHAVIOUR(UiRectMask);

namespace {

UiMatrix Translate2(Vec2 t) {
    UiMatrix m(1);
    m[2] = glm::vec3(t, 1);
    return m;
}

UiMatrix Scale2(Vec2 s) {
    UiMatrix m(1);
    m[0][0] = s.x;
    m[1][1] = s.y;
    return m;
}

// A positive angle turns counter-clockwise on the screen (y is down).
UiMatrix Rotate2(float degrees) {
    // With y down, the minus sign sits in the first column: at 90 degrees the point (1, 0) becomes
    // (0, -1), which is up on the screen.
    float r = degrees * kDegToRad, c = std::cos(r), s = std::sin(r);
    UiMatrix m(1);
    m[0] = glm::vec3(c, -s, 0);
    m[1] = glm::vec3(s, c, 0);
    return m;
}

// The result is axis-aligned, so the bounds of a turned rect are larger than the rect itself.
UiBox BoundsOf(const std::array<Vec2, 4>& corners) {
    Vec2 lo = corners[0], hi = corners[0];
    for (const Vec2& c : corners) {
        lo = glm::min(lo, c);
        hi = glm::max(hi, c);
    }
    return UiBox{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

// The first switched-on behaviour of type T; allocates nothing (runs for every element in
// every frame).
template <class T>
T* Enabled(const SceneObject& o) {
    // The cast also matches derived types, so asking for UiGraphic or LayoutGroup finds whichever
    // concrete kind comes first in the behaviour list.
    for (const auto& b : o.Behaviours()) {
        if (!b->IsAlive() || !b->Enabled()) continue;
        if (T* t = dynamic_cast<T*>(b.get())) return t;
    }
    return nullptr;
}

// The search starts at the parent, so a canvas does not count itself. A canvas below another is no
// root: it is laid out and drawn as an ordinary element of the outer one.
bool HasCanvasAbove(const SceneObject& o) {
    for (SceneObject* p = o.Parent(); p; p = p->Parent())
        if (p->GetBehaviour<Canvas>()) return true;
    return false;
}

}  // namespace

// ---- UiBox, hashing, mesh building --------------------------------------------------

UiBox UiBox::Intersect(const UiBox& o) const {
    float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    float x1 = std::min(x + width, o.x + o.width), y1 = std::min(y + height, o.y + o.height);
    // Boxes that are apart or merely touch give a zero-size box instead of negative sizes: spans
    // 0..10 and 20..30 give x0 = 20, x1 = 10, hence width 0 at x = 20.
    if (x1 <= x0 || y1 <= y0) return UiBox{x0, y0, 0, 0};
    return UiBox{x0, y0, x1 - x0, y1 - y0};
}

void UiHash::Bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        // XOR comes before the multiply, as in FNV-1a. Each step depends on the value so far, so
        // the order in which fields are added matters, and zero bytes leave the value unchanged.
        value ^= p[i];
        value *= 1099511628211ull;
    }
}

std::uint32_t UiMeshBuilder::Vertex(Vec2 local, Vec2 uv, Color color) {
    // Positions are transformed here, once, and stored in list space. A changed element matrix
    // therefore needs a new mesh, which is why the canvas hash includes it. The returned index
    // counts from the start of the whole list, not of the current graphic.
    list_.vertices.push_back(UiVertex{Apply(matrix_, local), uv, color});
    return static_cast<std::uint32_t>(list_.vertices.size() - 1);
}

void UiMeshBuilder::Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    list_.indices.insert(list_.indices.end(), {a, b, c});
}

void UiMeshBuilder::Quad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color color) {
    // Corners run from the top left through top right and bottom right to bottom left; the two
    // triangles share the diagonal from min to max, so four vertices serve six indices.
    std::uint32_t a = Vertex(min, uvMin, color);
    std::uint32_t b = Vertex(Vec2(max.x, min.y), Vec2(uvMax.x, uvMin.y), color);
    std::uint32_t c = Vertex(max, uvMax, color);
    std::uint32_t d = Vertex(Vec2(min.x, max.y), Vec2(uvMin.x, uvMax.y), color);
    Triangle(a, b, c);
    Triangle(a, c, d);
}

// ---- UiRect ---------------------------------------------------------------------------

void UiRect::Reflect(TypeBuilder& t) {
    t.Field<&UiRect::anchorMin>("anchorMin");
    t.Field<&UiRect::anchorMax>("anchorMax");
    t.Field<&UiRect::pivot>("pivot");
    t.Field<&UiRect::anchoredPosition>("anchoredPosition");
    t.Field<&UiRect::sizeDelta>("sizeDelta");
}

void UiRect::StretchToParent() {
    // Anchors at the parent's corners with no size delta make the size equal to the parent's. The
    // pivot is left alone and only decides the point that turning and scaling work around.
    anchorMin = Vec2(0);
    anchorMax = Vec2(1);
    anchoredPosition = Vec2(0);
    sizeDelta = Vec2(0);
}

// The order is top left, top right, bottom right, bottom left of the unturned rect. The points are
// in list space: pixels on a screen canvas, plane units on a world-space one.
std::array<Vec2, 4> UiRect::ListCorners() const {
    const UiBox& r = rect_;
    return {Apply(matrix_, r.Min()), Apply(matrix_, Vec2(r.x + r.width, r.y)),
            Apply(matrix_, r.Max()), Apply(matrix_, Vec2(r.x, r.y + r.height))};
}

std::array<Vec3, 4> UiRect::WorldCorners() const {
    std::array<Vec2, 4> c = ListCorners();
    std::array<Vec3, 4> out;
    Canvas* canvas = GetCanvas();
    // Without a world-space canvas the list coordinates are returned as they are, with z = 0.
    bool world = canvas && canvas->renderMode == CanvasRenderMode::WorldSpace;
    Mat4 m = world ? canvas->PlaneToWorld() : Mat4(1);
    for (int i = 0; i < 4; ++i)
        out[i] = world ? Vec3(m * Vec4(c[i], 0, 1)) : Vec3(c[i], 0);
    return out;
}

UiBox UiRect::ScreenRect() const {
    return BoundsOf(ListCorners());
}

bool UiRect::ScreenPointToLocal(Vec2 screen, Vec2& local) const {
    Canvas* canvas = GetCanvas();
    if (!canvas) return false;
    Vec2 point = screen;
    // A world-space canvas has no fixed relation to screen pixels, so the point is first projected
    // onto its plane. Both branches leave the point in list space, which the inverse matrix below
    // expects.
    if (canvas->renderMode == CanvasRenderMode::WorldSpace) {
        auto* system = GetScene().FindService<UiSystem>();
        std::optional<Vec2> p = system ? system->ScreenToPlane(*canvas, screen) : std::nullopt;
        if (!p) return false;
        point = *p;
    }
    // An element scaled to zero on an axis has no inverse. Every failure returns before `local` is
    // written, so callers must check the result first.
    float det = glm::determinant(matrix_);
    if (std::abs(det) < 1e-12f) return false;
    local = Apply(glm::inverse(matrix_), point);
    return true;
}

bool UiRect::ContainsScreenPoint(Vec2 screen) const {
    Vec2 local;
    // The test is done in the element's own space, so turned and scaled elements are hit exactly
    // and not by their screen bounds. The call must stay on the left, since it fills `local`.
    return ScreenPointToLocal(screen, local) && rect_.Contains(local);
}

// ---- Canvas, CanvasGroup, UiGraphic ----------------------------------------------------

void Canvas::Reflect(TypeBuilder& t) {
    t.Field<&Canvas::renderMode>("renderMode");
    t.Field<&Canvas::sortOrder>("sortOrder");
    t.Field<&Canvas::scaleMode>("scaleMode");
    t.Field<&Canvas::scaleFactor>("scaleFactor");
    t.Field<&Canvas::referenceResolution>("referenceResolution");
    t.Field<&Canvas::matchWidthOrHeight>("matchWidthOrHeight");
}

void Canvas::Created() {
    // The layout pass skips a canvas whose object has no UiRect, so one is added when it is
    // absent.
    if (!Owner().GetBehaviour<UiRect>()) Owner().AddBehaviour<UiRect>();
    list_.worldSpace = false;
    GetScene().Service<UiSystem>().Add(*this);
}

void Canvas::Destroyed() {
    list_.Clear();
}

float Canvas::ScaleFor(Vec2 screen) const {
    if (renderMode == CanvasRenderMode::WorldSpace) return 1;
    if (scaleMode == CanvasScaleMode::ConstantPixelSize) return scaleFactor > 0 ? scaleFactor : 1;
    // Written as negated comparisons so that NaN also ends up at scale 1, and the logarithms below
    // get positive ratios.
    if (!(referenceResolution.x > 0) || !(referenceResolution.y > 0) || !(screen.x > 0) ||
        !(screen.y > 0))
        return 1;
    float match = Clamp01(matchWidthOrHeight);
    float logW = std::log2(screen.x / referenceResolution.x);
    float logH = std::log2(screen.y / referenceResolution.y);
    // Blending the logarithms gives a geometric mix of both ratios. With reference 800x600, screen
    // 1600x600 and match 0.5, the logs are 1 and 0, so the scale is 2^0.5, about 1.41, where a
    // plain average would give 1.5. Match 0 follows the width alone, 1 the height alone.
    return std::exp2(logW + (logH - logW) * match);
}

Mat4 Canvas::PlaneToWorld() const {
    const UiRect* r = GetBehaviour<UiRect>();
    // List space starts at the top-left corner with y down, while the transform sits at the pivot
    // with y up. For a 200x100 canvas with pivot 0.5 the offset is (100, 50), so list point (0, 0)
    // lands at (-100, 50) in the transform's space. It reads the rect of the last layout.
    Vec2 offset = r ? -r->Rect().Min() : Vec2(0);  // the pivot from the top-left corner
    Mat4 flip = glm::scale(Mat4(1), Vec3(1, -1, 1));
    return GetTransform().LocalToWorld() * flip *
           glm::translate(Mat4(1), Vec3(-offset.x, -offset.y, 0));
}

void CanvasGroup::Reflect(TypeBuilder& t) {
    t.Field<&CanvasGroup::alpha>("alpha");
    t.Field<&CanvasGroup::interactable>("interactable");
    t.Field<&CanvasGroup::blocksRaycasts>("blocksRaycasts");
}

void UiGraphic::Reflect(TypeBuilder& t) {
    t.Field<&UiGraphic::color>("color");
    t.Field<&UiGraphic::raycastTarget>("raycastTarget");
}

// The canvas keeps its old mesh while its hash is unchanged, so anything else a graphic's mesh
// depends on has to reach this value too.
std::uint64_t UiGraphic::Signature() const {
    UiHash h;
    h.Add(color);
    h.Add(tint);
    return h.value;
}

Vec2 UiGraphic::PreferredSize(const UiBox&) const {
    // Negative means no preference on that axis; the sizes pass then keeps its 0.
    return Vec2(-1);
}

// ---- layout ---------------------------------------------------------------------------

struct UiLayoutPass {
    // Filled by Sizes after it has visited the children, so inner scroll views come before the
    // ones around them.
    std::vector<ScrollView*> scrollViews;

    // Both sizing and arranging use this list, and the arranged boxes are matched to it by index,
    // so its filter and order must be the same for both. A child left out here is still placed, by
    // its own anchors.
    static void LayoutChildren(const SceneObject& o, std::vector<UiRect*>& out) {
        out.clear();
        for (SceneObject* c : o.Children()) {
            if (!c->ActiveInHierarchy()) continue;
            UiRect* r = c->GetBehaviour<UiRect>();
            if (!r) continue;
            LayoutElement* le = Enabled<LayoutElement>(*c);
            if (le && le->ignoreLayout) continue;
            out.push_back(r);
        }
    }

    // Bottom-up: min, preferred and flexible sizes.
    void Sizes(SceneObject& o) {
        // Children go first because a layout group computes its sizes from theirs.
        for (SceneObject* c : o.Children())
            if (c->ActiveInHierarchy()) Sizes(*c);
        if (ScrollView* sv = Enabled<ScrollView>(o)) scrollViews.push_back(sv);
        UiRect* r = o.GetBehaviour<UiRect>();
        if (!r) return;
        Vec2 min(0), preferred(0), flexible(0);
        if (LayoutGroup* g = Enabled<LayoutGroup>(o)) {
            std::vector<UiRect*> children;
            LayoutChildren(o, children);
            g->CalculateSizes(children, *r, min, preferred, flexible);
        } else if (UiGraphic* graphic = Enabled<UiGraphic>(o)) {
            // Placement has not run yet in this pass, so the rect passed in is still the one from
            // the previous placement.
            Vec2 p = graphic->PreferredSize(r->rect_);
            if (p.x >= 0) preferred.x = p.x;
            if (p.y >= 0) preferred.y = p.y;
        }
        // Explicit values override what the group or graphic reported, axis by axis. Negative
        // means unset, so 0 is a real value that can switch a size off.
        if (LayoutElement* le = Enabled<LayoutElement>(o)) {
            if (le->minWidth >= 0) min.x = le->minWidth;
            if (le->minHeight >= 0) min.y = le->minHeight;
            if (le->preferredWidth >= 0) preferred.x = le->preferredWidth;
            if (le->preferredHeight >= 0) preferred.y = le->preferredHeight;
            if (le->flexibleWidth >= 0) flexible.x = le->flexibleWidth;
            if (le->flexibleHeight >= 0) flexible.y = le->flexibleHeight;
        }
        r->minSize_ = min;
        // The preferred size never falls below the minimum: min 50 with preferred 30 is stored as
        // 50.
        r->preferredSize_ = glm::max(preferred, min);
        r->flexibleSize_ = flexible;
    }

    // Top-down: rects and matrices. `parent` is in the parent's local units.
    void Place(SceneObject& o, const UiBox& parent, const UiMatrix& parentMatrix, Canvas& canvas) {
        UiRect* r = o.GetBehaviour<UiRect>();
        if (!r) {  // an object without layout data passes its parent's rect through
            for (SceneObject* c : o.Children())
                if (c->ActiveInHierarchy()) Place(*c, parent, parentMatrix, canvas);
            return;
        }
        Vec2 size, pivotPos;
        // The driven position is the box's top-left corner measured from the parent's top-left;
        // adding pivot times size turns it into the pivot's position.
        if (r->driven_) {
            size = r->drivenSize_;
            pivotPos = parent.Min() + r->drivenPosition_ + r->pivot * size;
        } else {
            // In a 400 wide parent with pivot 0.5, the rect spans -200..200. Anchors 0 and 1 with
            // sizeDelta.x = -20 give width 380, and an element pivot of 0.5 puts its pivot at 0
            // plus anchoredPosition.x. With equal anchors the span is 0 and sizeDelta is the size
            // itself.
            Vec2 lo = parent.Min() + r->anchorMin * parent.Size();
            Vec2 hi = parent.Min() + r->anchorMax * parent.Size();
            size = (hi - lo) + r->sizeDelta;
            pivotPos = lo + r->pivot * (hi - lo) + r->anchoredPosition;
        }
        // The flag lasts for one placement and the parent's group sets it again each time, so an
        // element that leaves its group goes back to its anchors.
        r->driven_ = false;
        // The pivot position is already fixed here, so a fitted size grows or shrinks around the
        // pivot.
        if (ContentSizeFitter* f = Enabled<ContentSizeFitter>(o)) {
            if (f->horizontalFit != FitMode::Unconstrained)
                size.x = f->horizontalFit == FitMode::MinSize ? r->minSize_.x : r->preferredSize_.x;
            if (f->verticalFit != FitMode::Unconstrained)
                size.y = f->verticalFit == FitMode::MinSize ? r->minSize_.y : r->preferredSize_.y;
        }
        if (AspectRatioFitter* a = Enabled<AspectRatioFitter>(o); a && a->aspectRatio > 0) {
            float ratio = a->aspectRatio;
            switch (a->aspectMode) {
                case AspectMode::None:
                    break;
                case AspectMode::WidthControlsHeight:
                    size.y = size.x / ratio;
                    break;
                case AspectMode::HeightControlsWidth:
                    size.x = size.y * ratio;
                    break;
                case AspectMode::FitInParent:
                case AspectMode::EnvelopeParent: {
                    Vec2 p = parent.Size();
                    bool fit = a->aspectMode == AspectMode::FitInParent;
                    bool wide = p.y > 0 && p.x / p.y > ratio;  // the parent is wider
                    // For a 400x100 parent and ratio 2 the parent is wider (4 > 2): fitting takes
                    // the height and gives 200x100, enveloping takes the width and gives 400x200.
                    // The pivot then moves to the same fraction of the parent, which ignores the
                    // anchors.
                    size = (wide == fit) ? Vec2(p.y * ratio, p.y) : Vec2(p.x, p.x / ratio);
                    pivotPos = parent.Min() + r->pivot * p;
                    break;
                }
            }
        }
        // Local (0, 0) is the pivot, so the matrix below scales and turns the element around it.
        r->rect_ = UiBox{-r->pivot.x * size.x, -r->pivot.y * size.y, size.x, size.y};
        const Transform& t = o.GetTransform();
        Vec3 scale = t.LocalScale();
        float turn = t.LocalEulerAngles().z;
        // Applied to a point from right to left: scale, turn, move to the pivot position, then the
        // parent's matrix. Scale stays out of the rect, so it changes the drawn size but not the
        // layout size.
        r->matrix_ = parentMatrix * Translate2(pivotPos) *
                     (turn != 0 ? Rotate2(turn) : UiMatrix(1)) * Scale2(Vec2(scale));
        r->canvas_ = Ref<Canvas>(&canvas);
        PlaceChildren(o, *r, canvas);
    }

    void PlaceChildren(SceneObject& o, UiRect& r, Canvas& canvas) {
        if (LayoutGroup* g = Enabled<LayoutGroup>(o)) {
            std::vector<UiRect*> children;
            LayoutChildren(o, children);
            std::vector<UiBox> boxes;
            g->Arrange(children, r.rect_, boxes);
            // The driven values must be stored before the children are placed below, as placing
            // consumes them. A child without a box keeps its anchors.
            for (std::size_t i = 0; i < children.size() && i < boxes.size(); ++i) {
                children[i]->driven_ = true;
                children[i]->drivenPosition_ = boxes[i].Min();
                children[i]->drivenSize_ = boxes[i].Size();
            }
        }
        for (SceneObject* c : o.Children())
            if (c->ActiveInHierarchy()) Place(*c, r.rect_, r.matrix_, canvas);
    }

    void Root(Canvas& canvas, Vec2 screen) {
        SceneObject& o = canvas.Owner();
        UiRect* r = o.GetBehaviour<UiRect>();
        if (!r) return;
        bool world = canvas.renderMode == CanvasRenderMode::WorldSpace;
        float scale = canvas.ScaleFor(screen);
        canvas.appliedScale_ = scale;
        // A screen canvas is laid out in scaled units: 1920x1080 pixels at scale 1.5 become
        // 1280x720 units, and the root matrix multiplies them back to pixels. A world-space canvas
        // takes its size from sizeDelta.
        Vec2 size = world ? r->sizeDelta : screen / scale;
        r->driven_ = false;
        r->rect_ = UiBox{-r->pivot.x * size.x, -r->pivot.y * size.y, size.x, size.y};
        // Moving by pivot times size puts the root's top-left corner at list (0, 0). The object's
        // own transform is not used here; for a world-space canvas it comes in through
        // PlaneToWorld.
        r->matrix_ = (world ? UiMatrix(1) : Scale2(Vec2(scale))) * Translate2(r->pivot * size);
        r->canvas_ = Ref<Canvas>(&canvas);
        PlaceChildren(o, *r, canvas);
    }
};

// ---- the system -------------------------------------------------------------------------

UiSystem::UiSystem(Scene& scene) : scene_(scene) {
    // The callback holds a plain `this`, so the system must stay at the same address for as long
    // as the scene can run it.
    scene.AddStage(Scene::Stage::AfterUpdate, [this](float) { Frame(); });
}

void UiSystem::Add(Canvas& canvas) {
    canvases_.emplace_back(&canvas);
}

void UiSystem::Add(TextMesh& text) {
    texts_.emplace_back(&text);
}

Vec2 UiSystem::ScreenSize() const {
    const Display* d = scene_.FindService<Display>();
    // At least one pixel per axis keeps the layout size above zero; without a Display service a
    // fixed size stands in.
    return d ? Vec2(std::max(d->width, 1), std::max(d->height, 1)) : Vec2(1280, 720);
}

std::vector<Canvas*> UiSystem::RootCanvases() const {
    std::vector<Canvas*> out;
    for (const Ref<Canvas>& c : canvases_) {
        Canvas* canvas = c.Get();
        // The canvas may be gone while its entry is still in the list, so it is tested before use.
        // Results keep the order in which canvases were added.
        if (!canvas || !canvas->IsActiveAndEnabled() || canvas->Owner().IsTemplate()) continue;
        if (HasCanvasAbove(canvas->Owner())) continue;
        out.push_back(canvas);
    }
    return out;
}

std::optional<Vec2> UiSystem::ScreenToPlane(const Canvas& canvas, Vec2 screen) const {
    if (!screenRay) return std::nullopt;
    std::optional<Ray> ray = screenRay(screen);
    if (!ray) return std::nullopt;
    Mat4 m = canvas.PlaneToWorld();
    Vec3 origin = Vec3(m[3]);
    // The first two columns are the plane's x and y axes in world space, so their cross product is
    // its normal.
    Vec3 normal = Normalized(glm::cross(Vec3(m[0]), Vec3(m[1])));
    float along = glm::dot(ray->direction, normal);
    // A ray almost parallel to the plane has no usable crossing, and dividing by this value would
    // give a huge distance. A negative distance, tested below, means the plane lies behind the
    // ray's start.
    if (std::abs(along) < 1e-6f) return std::nullopt;
    float distance = glm::dot(origin - ray->origin, normal) / along;
    if (distance < 0) return std::nullopt;
    Vec4 local = glm::inverse(m) * Vec4(ray->GetPoint(distance), 1);
    return Vec2(local.x, local.y);
}

void UiSystem::LayoutNow() {
    std::erase_if(canvases_, [](const Ref<Canvas>& c) { return !c; });
    for (Canvas* c : RootCanvases())
        Build(*c, Layout(*c));
}

std::vector<ScrollView*> UiSystem::Layout(Canvas& canvas) {
    UiLayoutPass pass;
    pass.Sizes(canvas.Owner());
    pass.Root(canvas, ScreenSize());
    bool moved = false;
    // AfterLayout stands left of the `||` so that it runs for every scroll view, even once one has
    // already reported a move.
    for (ScrollView* sv : pass.scrollViews)
        moved = sv->AfterLayout() || moved;
    if (moved) {
        // Sizes stay valid after a scroll, so placing alone is repeated. The second round's
        // results are dropped, which limits a canvas to two placements per call.
        pass.Root(canvas, ScreenSize());
        for (ScrollView* sv : pass.scrollViews)
            sv->AfterLayout();
    }
    return pass.scrollViews;
}

namespace {

// State inherited from the ancestors, frozen for one graphic. `clip` is in list space and has a
// meaning only when `clipped` is true.
struct DrawItem {
    UiGraphic* graphic;
    UiRect* rect;
    float alpha;
    bool clipped;
    UiBox clip;
};

void Collect(SceneObject& o, float alpha, bool clipped, UiBox clip,
             const std::vector<SceneObject*>& clippers, std::vector<DrawItem>& items) {
    // Parents are listed before their children and siblings in order, so later items draw on top.
    // Alpha and clip are passed by value: they reach the whole subtree but not the siblings.
    // Nested groups of alpha 0.5 give 0.25.
    if (!o.ActiveInHierarchy()) return;
    if (CanvasGroup* g = Enabled<CanvasGroup>(o)) alpha *= Clamp01(g->alpha);
    UiRect* r = o.GetBehaviour<UiRect>();
    if (r) {
        // The item is stored before this object's own mask is applied, so a mask clips its
        // descendants but not its own graphic.
        if (UiGraphic* graphic = Enabled<UiGraphic>(o))
            items.push_back({graphic, r, alpha, clipped, clip});
        bool clips = Enabled<UiRectMask>(o) ||
                     std::find(clippers.begin(), clippers.end(), &o) != clippers.end();
        if (clips) {
            // The clip is an axis-aligned box, so a turned mask clips to its bounds. Nested masks
            // narrow it, and an empty overlap still counts as clipped.
            UiBox box = BoundsOf(r->ListCorners());
            clip = clipped ? clip.Intersect(box) : box;
            clipped = true;
        }
    }
    for (SceneObject* c : o.Children())
        Collect(*c, alpha, clipped, clip, clippers, items);
}

}  // namespace

void UiSystem::Build(Canvas& canvas, const std::vector<ScrollView*>& scrollViews) {
    std::vector<SceneObject*> clippers;  // scroll views clip below their viewports
    for (ScrollView* sv : scrollViews)
        if (UiRect* v = sv->Viewport()) clippers.push_back(&v->Owner());
    std::vector<DrawItem> items;
    Collect(canvas.Owner(), 1, false, UiBox{}, clippers, items);

    // Hit entries are renewed on every call, ahead of the early return below, so they match the
    // current layout even when the mesh is kept.
    canvas.hits_.clear();
    UiHash h;
    h.Add(canvas.renderMode);
    h.Add(canvas.sortOrder);
    h.Add(canvas.appliedScale_);
    for (const DrawItem& d : items) {
        canvas.hits_.push_back({Ref<UiGraphic>(d.graphic), d.clipped, d.clip});
        // The graphic's address is hashed as well, so swapping or reordering two graphics that
        // look alike still causes a rebuild.
        h.Add(d.graphic);
        h.Add(d.graphic->Signature());
        h.Add(d.rect->Rect());
        h.Add(d.rect->LocalToList());
        h.Add(d.alpha);
        h.Add(d.clipped);
        if (d.clipped) h.Add(d.clip);
    }
    UiDrawList& list = canvas.list_;
    bool world = canvas.renderMode == CanvasRenderMode::WorldSpace;
    list.worldSpace = world;
    list.sortOrder = canvas.sortOrder;
    // Set before the early return: a world-space canvas that just moves gets its new matrix
    // without a new mesh.
    if (world) list.localToWorld = canvas.PlaneToWorld();
    // `built_` forces the first build, since no signature value is reserved for "nothing built
    // yet".
    if (canvas.built_ && h.value == canvas.signature_) return;
    canvas.signature_ = h.value;
    canvas.built_ = true;
    ++canvas.rebuilds_;
    list.Clear();
    // On screen one layout unit covers `appliedScale_` pixels, and the builder passes this on to
    // graphics that depend on pixel density.
    float ppu = world ? 1 : canvas.appliedScale_;
    for (const DrawItem& d : items) {
        UiMeshBuilder builder(list, d.rect->LocalToList(), ppu);
        auto first = static_cast<std::uint32_t>(list.indices.size());
        Color c = d.graphic->color * d.graphic->tint * Color{1, 1, 1, d.alpha};
        d.graphic->Build(builder, d.rect->Rect(), c);
        auto count = static_cast<std::uint32_t>(list.indices.size()) - first;
        if (count == 0) continue;
        std::shared_ptr<const Texture> texture = d.graphic->MainTexture();
        // Only the directly preceding command can be extended, which keeps the draw order. With
        // equal clipping, textures A, A, B, A become three commands, not two. The index check
        // makes sure the joined range has no gap.
        if (!list.commands.empty()) {
            UiDrawCommand& last = list.commands.back();
            if (last.texture == texture && last.clipped == d.clipped &&
                (!d.clipped ||
                 last.clip == Vec4(d.clip.x, d.clip.y, d.clip.width, d.clip.height)) &&
                last.firstIndex + last.indexCount == first) {
                last.indexCount += count;
                continue;
            }
        }
        UiDrawCommand cmd;
        cmd.texture = std::move(texture);
        cmd.firstIndex = first;
        cmd.indexCount = count;
        cmd.clipped = d.clipped;
        if (d.clipped) cmd.clip = Vec4(d.clip.x, d.clip.y, d.clip.width, d.clip.height);
        list.commands.push_back(std::move(cmd));
    }
}

void UiSystem::Frame() {
    // Events run first and so see the rects of the previous layout; what their handlers change is
    // laid out and drawn in this same frame.
    if (EventSystem* events = scene_.FindService<EventSystem>()) events->Process();
    LayoutNow();
    UiDrawQueue& queue = scene_.Service<UiDrawQueue>();
    // The renderer clears the queue each frame; without one, lists are not queued twice.
    auto submit = [&queue](const UiDrawList& list) {
        if (list.commands.empty()) return;
        const auto& lists = queue.Lists();
        // Lists are compared by address and not by content, so a list has to stay in place while
        // it is queued.
        if (std::find(lists.begin(), lists.end(), &list) == lists.end()) queue.Submit(list);
    };
    for (Canvas* c : RootCanvases())
        submit(c->list_);
    // Dead entries are dropped before the loop, which uses the pointer from Get without testing
    // it.
    std::erase_if(texts_, [](const Ref<TextMesh>& t) { return !t; });
    for (const Ref<TextMesh>& t : texts_) {
        TextMesh* text = t.Get();
        if (!text->IsActiveAndEnabled() || text->Owner().IsTemplate()) continue;
        submit(text->DrawList());
    }
}

}  // namespace tf
